#include "formats/key_decoder.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "formats/cp437.hpp"
#include "formats/keys.hpp"

namespace ferrule::host {
namespace {

constexpr char esc = '\x1b';

// Modifier bits as xterm counts them (parameter - 1).
constexpr int mod_shift = 1, mod_alt = 2, mod_ctrl = 4, mod_meta = 8;

// Keys that take modifiers, with the PC scan code of each combination.
// The PC gives Alt precedence over Ctrl over Shift; a combination it lacks falls back that way.
struct KeyRow {
  int plain, shift, ctrl, alt;
};
enum Base : int { home, up, pg_up, left, right, end, down, pg_dn, ins, del, f1 };  // f1 + 0..11 = F1..F12
constexpr KeyRow f_row(int n) { return {scan::f1 + n, scan::shift_f1 + n, scan::ctrl_f1 + n, scan::alt_f1 + n}; }
constexpr std::array<KeyRow, 22> key_rows{{
    {scan::home, scan::home, scan::ctrl_home, scan::alt_home},
    {scan::up, scan::up, scan::ctrl_up, scan::alt_up},
    {scan::pg_up, scan::pg_up, scan::ctrl_pg_up, scan::alt_pg_up},
    {scan::left, scan::left, scan::ctrl_left, scan::alt_left},
    {scan::right, scan::right, scan::ctrl_right, scan::alt_right},
    {scan::end, scan::end, scan::ctrl_end, scan::alt_end},
    {scan::down, scan::down, scan::ctrl_down, scan::alt_down},
    {scan::pg_dn, scan::pg_dn, scan::ctrl_pg_dn, scan::alt_pg_dn},
    {scan::ins, scan::ins, scan::ctrl_ins, scan::alt_ins},
    {scan::del, scan::del, scan::ctrl_del, scan::alt_del},
    f_row(0),
    f_row(1),
    f_row(2),
    f_row(3),
    f_row(4),
    f_row(5),
    f_row(6),
    f_row(7),
    f_row(8),
    f_row(9),
    {scan::f11, scan::shift_f11, scan::ctrl_f11, scan::alt_f11},
    {scan::f12, scan::shift_f12, scan::ctrl_f12, scan::alt_f12},
}};

Key modified_key(int base, int mods) {
  if (base < 0 || base >= static_cast<int>(key_rows.size())) return {};
  const KeyRow& row = key_rows[static_cast<std::size_t>(base)];
  int code = row.plain;
  if (mods & (mod_alt | mod_meta)) {
    code = row.alt;
  } else if (mods & mod_ctrl) {
    code = row.ctrl;
  } else if (mods & mod_shift) {
    code = row.shift;
  }
  return Key::extended(code);
}

// Alt + a letter or digit, as the PC numbers them.
std::optional<int> alt_scan_code(char ch) {
  static constexpr std::string_view rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr int starts[] = {scan::alt_q, scan::alt_a, scan::alt_z};
  if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  for (std::size_t r = 0; r < 3; ++r) {
    auto at = rows[r].find(ch);
    if (at != std::string_view::npos) return starts[r] + static_cast<int>(at);
  }
  if (ch >= '1' && ch <= '9') return scan::alt_1 + (ch - '1');
  if (ch == '0') return scan::alt_0;
  return std::nullopt;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Parameters of a CSI/SS3 sequence: numbers separated by ';', sub-parameters after ':' ignored.
std::vector<int> parse_params(std::string_view text) {
  std::vector<int> out{0};
  bool in_sub = false;
  for (char c : text) {
    if (c == ';') {
      if (out.size() >= 8) break;
      out.push_back(0);
      in_sub = false;
    } else if (c == ':') {
      in_sub = true;
    } else if (is_digit(c) && !in_sub) {
      out.back() = std::min(out.back() * 10 + (c - '0'), 99999);
    }
  }
  return out;
}

int mods_from(const std::vector<int>& p, std::size_t index) {
  return index < p.size() && p[index] > 1 ? std::min(p[index] - 1, 15) : 0;
}

// A character with modifiers (modifyOtherKeys, CSI u).
// Only a typed control key gives a code below 32: a symbol whose glyph sits
// there (or at 127) is refused rather than sent as a control character.
Key typed_glyph(unsigned char c) {
  if (c < 32 || c == 127) return Key::extended(scan::refused);
  return Key::character(static_cast<char>(c));
}

Key char_key(int code, int mods) {
  if (code == 9 && (mods & mod_shift)) return Key::extended(scan::shift_tab);
  if (code > 0 && code < 128) {
    char ch = static_cast<char>(code);
    if (mods & (mod_alt | mod_meta)) {
      if (auto sc = alt_scan_code(ch)) return Key::extended(*sc);
    }
    if (mods & mod_ctrl) {
      if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) return Key::character(static_cast<char>(ch & 0x1f));
      if (ch == '2' || ch == '@' || ch == ' ') return Key::extended(scan::ctrl_2);
    }
    if (code == 127) return Key::character('\b');
    return Key::character(ch);
  }
  if (code >= 128 && code <= 0x10FFFF) {
    if (auto c = unicode_to_cp437(static_cast<char32_t>(code))) return typed_glyph(*c);
  }
  return {};
}

// CSI <code> ~ with its modifiers.
Key tilde_key(int code, int mods) {
  switch (code) {
    case 1:
    case 7:
      return modified_key(home, mods);
    case 2:
      return modified_key(ins, mods);
    case 3:
      return modified_key(del, mods);
    case 4:
    case 8:
      return modified_key(end, mods);
    case 5:
      return modified_key(pg_up, mods);
    case 6:
      return modified_key(pg_dn, mods);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return modified_key(f1 + code - 11, mods);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return modified_key(f1 + 5 + code - 17, mods);
    case 23:
    case 24:
      return modified_key(f1 + 10 + code - 23, mods);
    // rxvt and the Linux console send Shift-F3..F10 as F13..F20.
    case 25:
    case 26:
      return modified_key(f1 + 2 + code - 25, mods | mod_shift);
    case 28:
    case 29:
      return modified_key(f1 + 4 + code - 28, mods | mod_shift);
    case 31:
    case 32:
    case 33:
    case 34:
      return modified_key(f1 + 6 + code - 31, mods | mod_shift);
    default:
      return {};
  }
}

// The final letters shared by CSI and SS3.
std::optional<int> letter_base(char final_byte) {
  switch (final_byte) {
    case 'A':
      return up;
    case 'B':
      return down;
    case 'C':
      return right;
    case 'D':
      return left;
    case 'H':
      return home;
    case 'F':
      return end;
    case 'P':
      return f1;
    case 'Q':
      return f1 + 1;
    case 'R':
      return f1 + 2;
    case 'S':
      return f1 + 3;
    default:
      return std::nullopt;
  }
}

std::optional<int> rxvt_arrow(char final_byte) {
  switch (final_byte) {
    case 'a':
      return up;
    case 'b':
      return down;
    case 'c':
      return right;
    case 'd':
      return left;
    default:
      return std::nullopt;
  }
}

Classified complete(Key key) { return {Match::complete, std::move(key)}; }

Classified csi(std::string_view buf, int extra_mods) {
  if (buf.size() == 2) return {Match::partial, {}};
  if (buf[2] == '[') {  // Linux console F1-F5: ESC [ [ A..E
    if (buf.size() == 3) return {Match::partial, {}};
    if (buf[3] >= 'A' && buf[3] <= 'E') return complete(modified_key(f1 + (buf[3] - 'A'), extra_mods));
    return complete({});
  }
  for (std::size_t j = 2; j < buf.size(); ++j) {
    const auto c = static_cast<unsigned char>(buf[j]);
    const bool rxvt_final = c == '$' || c == '^' || c == '@';
    if (!rxvt_final && c >= 0x30 && c <= 0x3F) continue;
    if (!rxvt_final && c >= 0x20 && c <= 0x2F) continue;
    if (!rxvt_final && (c < 0x40 || c > 0x7E)) return {Match::not_mine, {}};
    std::string_view params = buf.substr(2, j - 2);
    // Private-marker reports (mouse, focus, device answers) are no keys.
    if (!params.empty() && (params[0] < '0' || params[0] > ';')) return complete({});
    if (params.find_first_of(" !\"#%&'()*+,-./") != std::string_view::npos) return complete({});
    const auto p = parse_params(params);
    const int mods = mods_from(p, 1) | extra_mods;
    const char fin = static_cast<char>(c);
    switch (fin) {
      case '~':
        if (p[0] == 27) return complete(char_key(p.size() > 2 ? p[2] : 0, mods_from(p, 1) | extra_mods));
        return complete(tilde_key(p[0], mods));
      case '$':
        return complete(tilde_key(p[0], mods | mod_shift));
      case '^':
        return complete(tilde_key(p[0], mods | mod_ctrl));
      case '@':
        return complete(tilde_key(p[0], mods | mod_ctrl | mod_shift));
      case 'u':
        return complete(char_key(p[0], mods));
      case 'Z':
        return complete(Key::extended(scan::shift_tab));
      default:
        if (auto b = letter_base(fin)) return complete(modified_key(*b, mods));
        if (auto b = rxvt_arrow(fin)) return complete(modified_key(*b, mods | mod_shift));
        return complete({});
    }
  }
  return {Match::partial, {}};
}

Key keypad_key(char final_byte) {
  if (final_byte >= 'p' && final_byte <= 'y') return Key::character(static_cast<char>('0' + (final_byte - 'p')));
  switch (final_byte) {
    case 'M':
      return Key::character('\r');
    case 'j':
      return Key::character('*');
    case 'k':
      return Key::character('+');
    case 'l':
      return Key::character(',');
    case 'm':
      return Key::character('-');
    case 'n':
      return Key::character('.');
    case 'o':
      return Key::character('/');
    case 'X':
      return Key::character('=');
    default:
      return {};
  }
}

Classified ss3(std::string_view buf, int extra_mods) {
  if (buf.size() == 2) return {Match::partial, {}};
  for (std::size_t j = 2; j < buf.size(); ++j) {
    const auto c = static_cast<unsigned char>(buf[j]);
    if (is_digit(static_cast<char>(c)) || c == ';') continue;
    if (c < 0x40 || c > 0x7E) return {Match::not_mine, {}};
    const auto p = parse_params(buf.substr(2, j - 2));
    // Old xterms put the modifier straight after SS3 (ESC O 5 P).
    const int mods = (p.size() > 1 ? mods_from(p, 1) : mods_from(p, 0)) | extra_mods;
    const char fin = static_cast<char>(c);
    if (auto b = letter_base(fin)) return complete(modified_key(*b, mods));
    if (auto b = rxvt_arrow(fin)) return complete(modified_key(*b, mods | mod_ctrl));
    return complete(keypad_key(fin));
  }
  return {Match::partial, {}};
}

Classified classify_escape(std::string_view buf, int extra_mods) {
  if (buf.size() <= 1) return {Match::partial, {}};
  const char second = buf[1];
  if (second == '[') return csi(buf, extra_mods);
  if (second == 'O') return ss3(buf, extra_mods);
  if (extra_mods) return {Match::not_mine, {}};
  if (second == esc) {  // rxvt's Alt + key: ESC then the key's own sequence
    if (buf.size() == 2) return {Match::partial, {}};
    if (buf[2] != '[' && buf[2] != 'O') return {Match::not_mine, {}};
    return classify_escape(buf.substr(1), mod_alt);
  }
  if (auto sc = alt_scan_code(second)) return complete(Key::extended(*sc));
  return {Match::not_mine, {}};
}

std::vector<PrefixEntry> build_prefix_table() {
  std::vector<PrefixEntry> t;
  for (char d : std::string_view("1234567890")) {
    t.push_back({d, PrefixAction::key, d == '0' ? scan::f10 : scan::f1 + (d - '1')});
  }
  const std::string_view shifted = "!@#$%^&*()";  // the shifted digits 1..0 of a US keyboard
  for (std::size_t i = 0; i < shifted.size(); ++i) {
    t.push_back({shifted[i], PrefixAction::key, scan::alt_1 + static_cast<int>(i)});
  }
  for (char c = 'a'; c <= 'z'; ++c) {
    if (auto sc = alt_scan_code(c)) {
      t.push_back({c, PrefixAction::key, *sc});
      t.push_back({static_cast<char>(c - 'a' + 'A'), PrefixAction::key, *sc});
    }
  }
  t.push_back({'+', PrefixAction::shift_f, 0});
  t.push_back({'-', PrefixAction::ctrl_f, 0});
  t.push_back({'=', PrefixAction::alt_f, 0});
  t.push_back({'?', PrefixAction::key, scan::home});
  t.push_back({'<', PrefixAction::key, scan::ctrl_home});
  t.push_back({'>', PrefixAction::key, scan::ctrl_end});
  t.push_back({'[', PrefixAction::key, scan::ctrl_pg_up});
  t.push_back({']', PrefixAction::key, scan::ctrl_pg_dn});
  t.push_back({'\t', PrefixAction::key, scan::shift_tab});
  return t;
}

// The prefix key before an extended key adds Ctrl, for terminals that swallow Ctrl-Home and the like.
std::optional<int> with_ctrl(int scan_code) {
  for (const KeyRow& row : key_rows) {
    if (row.plain == scan_code) return row.ctrl;
  }
  return std::nullopt;
}

std::array<std::string, 256> build_names() {
  std::array<std::string, 256> n{};
  n[scan::ctrl_2] = "Ctrl-2";
  n[scan::shift_tab] = "Shift-Tab";
  for (char c = 'a'; c <= 'z'; ++c) {
    if (auto sc = alt_scan_code(c)) n[static_cast<std::size_t>(*sc)] = std::string("Alt-") + static_cast<char>(c - 32);
  }
  for (int i = 0; i < 10; ++i) {
    const auto idx = static_cast<std::size_t>(i);
    const std::string f = std::string("F").append(std::to_string(i + 1));
    n[static_cast<std::size_t>(scan::f1) + idx] = f;
    n[static_cast<std::size_t>(scan::shift_f1) + idx] = std::string("Shift-").append(f);
    n[static_cast<std::size_t>(scan::ctrl_f1) + idx] = std::string("Ctrl-").append(f);
    n[static_cast<std::size_t>(scan::alt_f1) + idx] = std::string("Alt-").append(f);
    n[static_cast<std::size_t>(scan::alt_1) + idx] = std::string("Alt-").append(std::to_string((i + 1) % 10));
  }
  const char* base_names[] = {"Home", "Up", "PgUp", "Left", "Right", "End", "Down", "PgDn", "Ins", "Del", "F11", "F12"};
  for (std::size_t b = 0; b < 12; ++b) {
    const KeyRow& row = key_rows[b < 10 ? b : b + 10];
    const std::string name = base_names[b];
    n[static_cast<std::size_t>(row.plain)] = name;
    if (row.shift != row.plain) n[static_cast<std::size_t>(row.shift)] = std::string("Shift-").append(name);
    n[static_cast<std::size_t>(row.ctrl)] = std::string("Ctrl-").append(name);
    n[static_cast<std::size_t>(row.alt)] = std::string("Alt-").append(name);
  }
  n[scan::ctrl_prtsc] = "Ctrl-PrtSc";
  return n;
}

}  // namespace

const std::vector<PrefixEntry>& prefix_table() {
  static const std::vector<PrefixEntry> table = build_prefix_table();
  return table;
}

std::string_view scan_code_name(int scan_code) {
  static const std::array<std::string, 256> names = build_names();
  if (scan_code < 0 || scan_code > 255) return {};
  return names[static_cast<std::size_t>(scan_code)];
}

std::string describe_key(Key key) {
  if (key.is_extended()) {
    const int sc = key.scan();
    std::string line = "NUL " + std::to_string(sc);
    const auto name = scan_code_name(sc);
    if (!name.empty()) line.append(" ").append(name);
    return line;
  }
  if (!key.is_character()) return {};
  const auto c = static_cast<unsigned char>(key.ch());
  std::string line = std::to_string(c) + " ";
  switch (c) {
    case 0:
      return line + "NUL";
    case 8:
      return line + "Backspace";
    case 9:
      return line + "Tab";
    case 13:
      return line + "Enter";
    case 27:
      return line + "ESC";
    case 28:
      return line + "Ctrl-\\";
    case 29:
      return line + "Ctrl-]";
    case 30:
      return line + "Ctrl-^";
    case 31:
      return line + "Ctrl-_";
    case 32:
      return line + "Space";
    case 127:
      return line + "DEL";
    default:
      break;
  }
  if (c < 32) return line + "Ctrl-" + static_cast<char>('A' + c - 1);
  if (c < 127) return line + static_cast<char>(c);
  append_utf8(line, cp437_to_unicode(c));
  return line;
}

void KeyDecoder::add_sequence(std::string bytes, Key key) {
  if (bytes.size() < 2 || bytes.size() > max_sequence || bytes[0] != esc) return;
  for (auto& [seq, k] : extra_) {
    if (seq == bytes) {
      k = std::move(key);
      return;
    }
  }
  extra_.emplace_back(std::move(bytes), std::move(key));
}

Classified KeyDecoder::classify(std::string_view buffer) const { return classify_escape(buffer, 0); }

void KeyDecoder::feed(std::string_view bytes) {
  for (char b : bytes) feed(static_cast<std::uint8_t>(b));
}

void KeyDecoder::feed(std::uint8_t byte) {
  if (discarding_) {
    if (byte >= 0x20 && byte < 0x7f) {
      if (byte >= 0x40) discarding_ = false;  // its final byte
      return;
    }
    discarding_ = false;  // a control character ends it and counts
  }
  if (!utf8_.empty()) {
    utf8_byte(byte);
  } else if (!esc_.empty()) {
    escape_byte(byte);
  } else {
    ground(byte);
  }
}

void KeyDecoder::ground(std::uint8_t byte) {
  if (prefix_key_ != 0 && byte == prefix_key_) {
    if (stage_ == PrefixStage::prefix) {
      stage_ = PrefixStage::none;
      push(Key::character(static_cast<char>(byte)));
    } else {
      stage_ = PrefixStage::prefix;
    }
    return;
  }
  if (byte == 0) {
    emit(Key::extended(scan::ctrl_2));
  } else if (byte == 0x1b) {
    esc_.assign(1, esc);
  } else if (byte == 0x7f) {
    emit(Key::character('\b'));  // terminals send DEL for Backspace; the PC gives 8
  } else if (byte < 0x80) {
    emit(Key::character(static_cast<char>(byte)));
  } else if (byte >= 0xC2 && byte <= 0xF4) {
    utf8_.assign(1, static_cast<char>(byte));
    utf8_need_ = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
  }
  // Stray continuation bytes and invalid leads are dropped.
}

void KeyDecoder::utf8_byte(std::uint8_t byte) {
  if ((byte & 0xC0) != 0x80) {
    utf8_.clear();
    ground(byte);
    return;
  }
  utf8_.push_back(static_cast<char>(byte));
  if (utf8_.size() < utf8_need_) return;
  const auto lead = static_cast<unsigned char>(utf8_[0]);
  char32_t cp = lead & (utf8_need_ == 2 ? 0x1F : utf8_need_ == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < utf8_.size(); ++i) cp = (cp << 6) | (static_cast<unsigned char>(utf8_[i]) & 0x3F);
  utf8_.clear();
  const bool overlong = (utf8_need_ == 3 && cp < 0x800) || (utf8_need_ == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return;
  if (auto c = unicode_to_cp437(cp)) emit(typed_glyph(*c));
}

void KeyDecoder::escape_byte(std::uint8_t byte) {
  esc_.push_back(static_cast<char>(byte));
  bool table_prefix = false;
  for (const auto& [seq, key] : extra_) {
    if (seq == esc_) {
      const Key k = key;
      esc_.clear();
      emit(k);
      return;
    }
    if (seq.size() > esc_.size() && seq.compare(0, esc_.size(), esc_) == 0) table_prefix = true;
  }
  if (table_prefix && esc_.size() < max_sequence) return;
  Classified c = classify(esc_);
  switch (c.match) {
    case Match::complete:
      esc_.clear();
      if (!c.key.empty()) emit(c.key);
      break;
    case Match::partial:
      if (esc_.size() >= max_sequence) {  // runaway sequence: dropped whole
        esc_.clear();
        discarding_ = true;
      }
      break;
    case Match::not_mine:
      resolve_not_mine();
      break;
  }
}

// The ESC stands alone; what followed it is typed text of its own.
// ESC O that turns out not to start SS3 was Alt-Shift-O.
void KeyDecoder::resolve_not_mine() {
  const bool alt_o = esc_.size() >= 2 && esc_[1] == 'O';
  std::string rest = esc_.substr(alt_o ? 2 : 1);
  esc_.clear();
  emit(alt_o ? Key::extended(scan::alt_o) : Key::character(esc));
  feed(rest);
}

void KeyDecoder::flush_pending() {
  discarding_ = false;
  utf8_.clear();  // an unfinished character is no character
  while (!esc_.empty()) {
    resolve_not_mine();
    utf8_.clear();
  }
}

Key KeyDecoder::take() {
  if (keys_.empty()) return {};
  const Key k = keys_.front();
  keys_.pop_front();
  return k;
}

void KeyDecoder::push(Key key) {
  if (keys_.size() < max_queued) keys_.push_back(key);
}

void KeyDecoder::emit(Key key) {
  const PrefixStage stage = stage_;
  stage_ = PrefixStage::none;
  switch (stage) {
    case PrefixStage::none:
      push(key);
      return;
    case PrefixStage::prefix:
      if (key.is_extended()) {
        if (auto sc = with_ctrl(key.scan())) push(Key::extended(*sc));
        return;
      }
      if (!key.is_character()) return;
      for (const PrefixEntry& e : prefix_table()) {
        if (e.typed != key.ch()) continue;
        switch (e.action) {
          case PrefixAction::key:
            push(Key::extended(e.scan_code));
            break;
          case PrefixAction::shift_f:
            stage_ = PrefixStage::shift_f;
            break;
          case PrefixAction::ctrl_f:
            stage_ = PrefixStage::ctrl_f;
            break;
          case PrefixAction::alt_f:
            stage_ = PrefixStage::alt_f;
            break;
        }
        return;
      }
      return;  // nothing on this key: the prefix and the key are dropped
    case PrefixStage::shift_f:
    case PrefixStage::ctrl_f:
    case PrefixStage::alt_f: {
      if (!key.is_character() || !is_digit(key.ch())) return;
      const int n = key.ch() == '0' ? 9 : key.ch() - '1';
      const int first = stage == PrefixStage::shift_f  ? scan::shift_f1
                        : stage == PrefixStage::ctrl_f ? scan::ctrl_f1
                                                       : scan::alt_f1;
      push(Key::extended(first + n));
      return;
    }
  }
}

}  // namespace ferrule::host

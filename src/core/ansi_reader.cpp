/*
 * Turns received bytes into terminal actions with a state machine that keeps everything between
 * calls, so a sequence may be cut at any byte. feed() routes a byte by state: ground text becomes
 * glyphs or controls, while sequence bytes gather in seq_ and the parameter fields until a final
 * byte builds the action. plain_run() and parameter_run() are shortcuts over the same state and
 * must agree with feed() byte for byte. The tab stops at the end are separate and share nothing
 * with the reader.
 */
#include "core/ansi_reader.hpp"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ferrule {
namespace {

constexpr std::uint8_t nul = 0, bel = 7, bs = 8, ht = 9, lf = 10, ff = 12, cr = 13, so = 14, can = 24, sub = 26,
                       esc = 27, del = 127;

bool acts(std::uint8_t c) { return c == bel || c == bs || c == ht || c == lf || c == ff || c == cr; }

// The bytes a plain run holds in the normal font: all but those that act,
// NUL, ESC and DEL. The other control codes are the PC's glyphs.
constexpr std::array<bool, 256> make_plain(bool controls_as_glyphs) {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = true;
  for (std::uint8_t c : {nul, bs, lf, ff, cr, esc, del}) t[c] = false;
  // BEL and HT stop a run in the normal font because they act there; with font 11 they are glyphs
  // and stay in it.
  if (!controls_as_glyphs) t[bel] = t[ht] = false;
  return t;
}
constexpr std::array<bool, 256> plain_normal = make_plain(false);
constexpr std::array<bool, 256> plain_pc = make_plain(true);

AnsiAction action(AnsiKind kind, std::uint8_t ch = 0) {
  AnsiAction a;
  a.kind = kind;
  a.ch = ch;
  return a;
}

AnsiAction with_text(AnsiKind kind, std::string text) {
  AnsiAction a = action(kind);
  a.text = std::move(text);
  return a;
}

}  // namespace

bool music_byte(std::uint8_t c) {
  if (c >= '0' && c <= '9') return true;
  if (c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 'a' + 'A');
  return std::string_view("ABCDEFGLMNOPST#+-.<> ").find(static_cast<char>(c)) != std::string_view::npos;
}

// With font 12, 'A' (0x41) becomes 0xC1, and that changed byte is what a later repeat gets.
AnsiAction AnsiReader::glyph(std::uint8_t c) {
  if (font_ == 12) c = static_cast<std::uint8_t>(c | 0x80);
  last_glyph_ = c;
  return action(AnsiKind::glyph, c);
}

AnsiAction AnsiReader::ground(std::uint8_t c) {
  if (c == esc) return start_sequence(State::escape);
  if (c == nul || c == del) return {};
  // Tested before acts(), which would otherwise claim both bytes as controls in the PC fonts too.
  if ((c == bel || c == ht) && font_ != 10) return glyph(c);
  if (acts(c)) return action(AnsiKind::control, c);
  return glyph(c);
}

// Only a new ESC restarts seq_. On entering csi or osc it already holds ESC and the bracket, and
// later bytes are appended to them.
AnsiAction AnsiReader::start_sequence(State state) {
  state_ = state;
  if (state == State::escape) {
    seq_[0] = static_cast<char>(esc);
    seq_len_ = 1;
  }
  count_ = 0;  // params_ is read only up to count_
  param_open_ = false;
  too_many_ = false;
  marker_ = 0;
  intermediate_ = 0;
  return {};
}

bool AnsiReader::take(std::uint8_t c) {
  if (seq_len_ >= limit) return false;
  seq_[seq_len_++] = static_cast<char>(c);
  return true;
}

AnsiAction AnsiReader::end_csi(std::uint8_t final) {
  state_ = State::ground;
  if (too_many_) return {};
  if ((final == ']' || final == '|') && intermediate_ == 0) return with_text(AnsiKind::classic, std::string(seq()));
  // Only a bare ESC [ M can open music; with a parameter, as in ESC [ 2 M, it goes out as an
  // ordinary csi action.
  if (final == 'M' && count_ == 0 && marker_ == 0 && intermediate_ == 0) {
    state_ = State::music;  // "ESC [ M" stays in seq_
    return {};
  }
  AnsiAction a = action(AnsiKind::csi);
  a.final = static_cast<char>(final);
  a.marker = marker_;
  a.intermediate = intermediate_;
  a.count = count_;
  a.params = params_;
  return a;
}

AnsiAction AnsiReader::feed(std::uint8_t c) {
  if (state_ == State::ground) return ground(c);
  if (state_ == State::music) {
    if (c == so) {
      state_ = State::ground;
      // Dropping ESC and [ leaves the M at the head of the music text; the delete-line case below
      // drops the M as well.
      return with_text(AnsiKind::music, std::string(seq().substr(2)));
    }
    if (music_byte(c)) {
      if (take(c)) return {};
      state_ = State::ground;
      return ground(c);
    }
    state_ = State::ground;
    return with_text(AnsiKind::delete_line_then_text, std::string(seq().substr(3)));
  }
  // Controls inside a sequence.
  if (c == esc) {
    if (state_ == State::osc) {
      state_ = State::osc_escape;
      return {};
    }
    return start_sequence(State::escape);
  }
  if (c == can || c == sub) {
    state_ = State::ground;
    return {};
  }
  if (state_ == State::osc_escape) {
    if (c == '\\') {
      state_ = State::ground;
      return {};
    }
    // The ESC was not an ending after all: it opens a new sequence and this byte is read as its
    // second. The state is escape by then, so the call cannot recurse again.
    start_sequence(State::escape);
    return feed(c);
  }
  // Must come before the control test below, which would sound the BEL and leave the OSC open.
  if (state_ == State::osc && c == bel) {
    state_ = State::ground;
    return {};
  }
  // The control is not stored and the state stays, so the sequence goes on with the next byte.
  if (c < 32) return acts(c) ? action(AnsiKind::control, c) : AnsiAction{};
  if (c == del) return {};
  if (c > del) {  // no part of any sequence: it ends, and the byte shows
    state_ = State::ground;
    return ground(c);
  }
  if (!take(c)) {
    state_ = State::ground;
    return ground(c);
  }
  switch (state_) {
    case State::escape:
      if (c < 0x30) {
        if (intermediate_ == 0) intermediate_ = static_cast<char>(c);
        return {};
      }
      if (intermediate_ == 0 && c == '[') return start_sequence(State::csi);
      if (intermediate_ == 0 && c == ']') return start_sequence(State::osc);
      state_ = State::ground;
      {
        AnsiAction a = action(AnsiKind::escape);
        a.final = static_cast<char>(c);
        a.intermediate = intermediate_;
        return a;
      }
    case State::csi:
      if (c >= 0x40) return end_csi(c);
      if (c < 0x30) {
        if (intermediate_ == 0) intermediate_ = static_cast<char>(c);
        return {};
      }
      if (intermediate_ != 0) {  // a parameter after an intermediate: not a sequence we know
        state_ = State::csi_ignore;
        return {};
      }
      if (c >= '<') {
        // The byte is already stored, so length 3 means it came right after ESC [. In ESC [ ? 2 5
        // h the marker is '?'; in ESC [ 2 ? h it comes too late and the sequence is ignored.
        if (seq_len_ == 3) {
          marker_ = static_cast<char>(c);
        } else {
          state_ = State::csi_ignore;
        }
        return {};
      }
      parameter_byte(c);
      return {};
    case State::csi_ignore:
      if (c >= 0x40) state_ = State::ground;
      return {};
    default:  // osc: its text is read and ignored
      return {};
  }
}

// The first byte opens parameter 0 and each separator opens another at 0: "12;7" gives 12 and 7,
// ";5" gives 0 and 5, and "5;" gives 5 and 0.
void AnsiReader::parameter_byte(std::uint8_t c) {
  if (count_ == 0) {
    count_ = 1;
    params_[0] = 0;
  }
  if (c == ';' || c == ':') {
    if (count_ == max_params) {
      too_many_ = true;
    } else {
      params_[static_cast<std::size_t>(count_++)] = 0;
    }
    return;
  }
  if (!too_many_) {
    int& value = params_[static_cast<std::size_t>(count_ - 1)];
    // Holding the value at each digit keeps the product below 100000, so a long digit string
    // cannot overflow.
    value = std::min(value * 10 + (c - '0'), max_value);
  }
}

std::size_t AnsiReader::parameter_run(std::string_view text) {
  // Exactly what feed() does with each of these bytes, without an action for each.
  if (state_ != State::csi || intermediate_ != 0) return 0;
  std::size_t n = 0;
  // At the limit the run stops short, leaving feed() to end the sequence with the byte that does
  // not fit.
  while (n < text.size() && seq_len_ < limit) {
    const auto c = static_cast<std::uint8_t>(text[n]);
    if (c < '0' || c > ';') break;
    seq_[seq_len_++] = static_cast<char>(c);
    parameter_byte(c);
    ++n;
  }
  return n;
}

std::size_t AnsiReader::plain_run(std::string_view text) {
  // Font 12 changes every byte, so none can be written as it stands.
  if (state_ != State::ground || font_ == 12) return 0;
  const auto& plain = font_ == 10 ? plain_normal : plain_pc;
  std::size_t n = 0;
  // Many at a time while none is below 32 or DEL: every byte that stops a run is one of those.
#if defined(__SSE2__)
  const __m128i below = _mm_set1_epi8(31), del_bytes = _mm_set1_epi8(static_cast<char>(del));
  while (n + 16 <= text.size()) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + n));
    // The unsigned minimum with 31 equals the byte itself only when the byte is 31 or less.
    const __m128i stops = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, below), v), _mm_cmpeq_epi8(v, del_bytes));
    const int mask = _mm_movemask_epi8(stops);
    if (mask != 0) {
      // Mask bit i stands for byte i, so this skips to the first candidate. It may still be a
      // control shown as a glyph, which the table loop at the end settles.
      n += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
      break;
    }
    n += 16;
  }
#endif
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  while (n + 8 <= text.size()) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + n, 8);
    // 0x1F - 0x20 borrows and sets the top bit, 0x20 - 0x20 does not; & ~w drops bytes that had it
    // already. A borrow can mark a higher byte wrongly, but only after a true hit, and only zero
    // or nonzero is used.
    const std::uint64_t below_32 = (w - 32 * ones) & ~w;
    const std::uint64_t x = w ^ (del * ones);  // a DEL becomes a zero byte
    const std::uint64_t a_del = (x - ones) & ~x;
    if (((below_32 | a_del) & highs) != 0) break;
    n += 8;
  }
  while (n < text.size() && plain[static_cast<std::uint8_t>(text[n])]) ++n;
  if (n > 0) last_glyph_ = static_cast<std::uint8_t>(text[n - 1]);
  return n;
}

void TabStops::clear_to_default() {
  stops_.fill(false);
  // Sets 9, 17 and so on up to 73.
  for (int col = 9; col <= 80; col += 8) set(col);
}

// With the default stops, column 1 and n = 2 gives 17, and column 75 runs on to 80. An n of 0 or
// less does not move.
int TabStops::next(int col, int n) const {
  for (; n > 0 && col < 80; --n) {
    do ++col;
    while (col < 80 && !stops_[static_cast<std::size_t>(col - 1)]);
  }
  return std::min(col, 80);
}

int TabStops::previous(int col, int n) const {
  for (; n > 0 && col > 1; --n) {
    do --col;
    while (col > 1 && !stops_[static_cast<std::size_t>(col - 1)]);
  }
  return std::max(col, 1);
}

}  // namespace ferrule

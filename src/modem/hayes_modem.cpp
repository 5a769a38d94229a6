/*
 * Interprets AT command lines and moves a call through four states: command, dialing, online and
 * online_command. Public calls that take a time run advance first, so timers already due fire
 * before the new event is looked at. Replies and received data gather in to_terminal_, and
 * requests to the link in actions_, until the host takes them. Answering a call shares the dialing
 * state and its deadline with dialing out. Remote bytes that arrive during a pending escape or in
 * online_command wait in held_.
 */
#include "modem/hayes_modem.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

namespace ferrule {

namespace {

// Counts the "AT" too: the body of a line may hold 255 - 2 = 253 characters.
constexpr std::size_t kMaxLine = 255;
constexpr ModemTime kRingEvery = 6000;
constexpr std::size_t kMaxReason = 78;

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (upper(s[i]) != upper(prefix[i])) return false;
  }
  return true;
}

// At most five digits are read, so the sum cannot pass 99999 and overflow. "00023" gives 23; "0",
// "65536" and an empty text give nothing.
std::optional<int> port_of(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

std::string three_digits(int v) {
  std::string text = std::to_string(v);
  return std::string(3 - std::min<std::size_t>(3, text.size()), '0') + text;
}

}  // namespace

// Phonebook keys and dialed numbers both pass through here, so "555-0100" and "(555) 0100" both
// come out as "5550100" and match.
std::string dial_digits(std::string_view number) {
  std::string digits;
  for (char c : number) {
    if (is_digit(c) || c == '*' || c == '#') digits += c;
  }
  return digits;
}

// Strips from the outside in: one T or P, blanks, a final ";", then the scheme. What is left is a
// number if each character is a digit or dialing punctuation, otherwise a host with an optional
// port. "T555-0100;" gives number 5550100, and "Thost:2323" gives host "host" with port 2323.
DialTarget classify_dial_string(std::string_view after_d) {
  DialTarget target;
  std::string_view s = after_d;
  if (!s.empty() && (upper(s.front()) == 'T' || upper(s.front()) == 'P')) s.remove_prefix(1);
  s = trim(s);
  if (!s.empty() && s.back() == ';') s = trim(s.substr(0, s.size() - 1));
  if (starts_with_nocase(s, "telnet://")) {
    s.remove_prefix(9);
  } else if (starts_with_nocase(s, "tcp://")) {
    s.remove_prefix(6);
    target.mode = DialMode::raw;
  }
  if (s.empty()) return {};

  const bool number = std::all_of(s.begin(), s.end(), [](char c) {
    return is_digit(c) || std::string_view(" ()-,Ww@!*#").find(c) != std::string_view::npos;
  });
  if (number) {
    target.number = dial_digits(s);
    if (target.number.empty()) return {};
    target.kind = DialTarget::Kind::number;
    target.wait_for_answer = s.find('@') != std::string_view::npos;
    return target;
  }

  const DialTarget bad{.kind = DialTarget::Kind::bad};
  std::string_view host = s;
  std::string_view port_text;
  // A v6 address has to be in brackets, since without them its first colon is taken as the start
  // of the port.
  if (s.front() == '[') {
    const auto close = s.find(']');
    if (close == std::string_view::npos) return bad;
    host = s.substr(1, close - 1);
    const std::string_view rest = s.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return bad;
      port_text = rest.substr(1);
      if (port_text.empty()) return bad;
    }
  } else if (const auto colon = s.find(':'); colon != std::string_view::npos) {
    host = s.substr(0, colon);
    port_text = s.substr(colon + 1);
    if (port_text.empty()) return bad;
  }
  if (host.empty() || host.find_first_of(" \t[]") != std::string_view::npos) return bad;
  if (!port_text.empty()) {
    const auto port = port_of(port_text);
    if (!port) return bad;
    target.port = *port;
  }
  target.kind = DialTarget::Kind::host;
  target.host = std::string(host);
  return target;
}

// Keys that reduce to the same digits share one entry, and the last in map order wins. The
// phonebook is taken by value, so its entries can be moved from.
HayesModem::HayesModem(Phonebook phonebook) {
  for (auto& [number, entry] : phonebook) phonebook_[dial_digits(number)] = std::move(entry);
  reset_settings();
}

// Runs at construction and for Z, &F and a DTR drop with &D3. Registers not named here become 0,
// S0 included, so auto-answer is off. The rate, data bits, last line and last dialed string stay
// as they are.
void HayesModem::reset_settings() {
  s_.fill(0);
  s_[escape_char] = '+';
  s_[return_char] = 13;
  s_[line_feed_char] = 10;
  s_[backspace_char] = 8;
  s_[dial_tone_wait] = 2;
  s_[carrier_wait] = 50;
  s_[comma_pause] = 2;
  s_[carrier_loss_wait] = 14;
  s_[guard_time] = 50;
  echo_ = true;
  quiet_ = false;
  verbose_ = true;
  result_set_ = 4;
  dcd_mode_ = 1;
  dtr_mode_ = 2;
}

// 7 gives the mask 0x7F; 8 or a count out of range lets all eight bits through.
void HayesModem::set_data_bits(int bits) { data_mask_ = (bits >= 1 && bits < 8) ? ((1u << bits) - 1) : 0xFFu; }

std::string HayesModem::take_to_terminal() { return std::exchange(to_terminal_, {}); }

void HayesModem::take_to_terminal(std::string& into) {
  if (into.empty()) {
    into.swap(to_terminal_);
  } else {
    into += to_terminal_;
  }
  to_terminal_.clear();
}

std::vector<ModemAction> HayesModem::take_actions() { return std::exchange(actions_, {}); }

std::optional<ModemTime> HayesModem::next_deadline() const {
  std::optional<ModemTime> next;
  for (const auto& d : {escape_deadline_, dial_deadline_, ring_deadline_}) {
    if (d && (!next || *d < *next)) next = d;
  }
  return next;
}

bool HayesModem::wants_network_data() const { return state_ == State::online && !escape_deadline_; }

bool HayesModem::carrier() const {
  if (dcd_mode_ == 0) return true;
  return state_ == State::online || state_ == State::online_command;
}

void HayesModem::tick(ModemTime now) { advance(now); }

// now_ does not move back, even if a caller passes an earlier time. The loop ends when the next
// deadline lies after now_; on a tie the escape goes before the dial and the dial before the ring.
void HayesModem::advance(ModemTime now) {
  now_ = std::max(now_, now);
  // Fired in time order; each may start or stop the others.
  for (;;) {
    const auto next = next_deadline();
    if (!next || *next > now_) return;
    if (escape_deadline_ && *escape_deadline_ == *next) {
      escape_deadline_.reset();
      plus_count_ = 0;
      stage_ = LineStage::idle;
      line_.clear();
      if (state_ == State::online) state_ = State::online_command;
      result(Result::ok);
    } else if (dial_deadline_ && *dial_deadline_ == *next) {
      dial_deadline_.reset();
      actions_.push_back({.kind = ModemAction::Kind::hang_up});
      // NO ANSWER needs both "@" in the number and X3 or X4; other timeouts give NO CARRIER.
      const bool no_answer = dial_wait_answer_ && result_set_ >= 3;
      finish_dial_failure(
          no_answer ? Result::no_answer : Result::no_carrier,
          (answering_ ? std::string("no call set up") : "no answer from " + std::string(trim(dialed_))) + " within " +
              std::to_string(s_[carrier_wait]) + " s");
    } else {
      // Held at 255 so that the byte does not wrap to 0.
      s_[ring_count] = static_cast<std::uint8_t>(std::min(255, s_[ring_count] + 1));
      result(Result::ring);
      // Counted from now_, not from the missed deadline, so a late call gives one RING and no
      // burst of them.
      ring_deadline_ = now_ + kRingEvery;
      // With S0=2 the first RING comes at once and the second, 6000 ms later, makes the modem
      // answer.
      if (s_[rings_to_answer] > 0 && s_[ring_count] >= s_[rings_to_answer] && state_ == State::command) {
        ring_deadline_.reset();
        ringing_ = false;
        answering_ = true;
        state_ = State::dialing;
        dial_deadline_ = now_ + static_cast<ModemTime>(s_[carrier_wait]) * 1000;
        dial_wait_answer_ = false;
        actions_.push_back({.kind = ModemAction::Kind::answer});
      }
    }
  }
}

void HayesModem::from_terminal(std::string_view bytes, ModemTime now) {
  advance(now);
  // Bytes written while DTR is down are dropped, unless &D0 tells the modem to ignore DTR.
  if (!dtr_ && dtr_mode_ != 0) return;
  std::string online_out;
  for (char raw : bytes) {
    // Clears a parity bit at 7 data bits before the byte is compared with CR or the escape
    // character.
    const char c = mask(raw);
    terminal_byte(c, now_, online_out);
    if (state_ != State::online && !online_out.empty()) {
      actions_.push_back({.kind = ModemAction::Kind::send, .data = std::exchange(online_out, {})});
    }
  }
  if (!online_out.empty()) actions_.push_back({.kind = ModemAction::Kind::send, .data = std::move(online_out)});
}

void HayesModem::terminal_byte(char c, ModemTime now, std::string& online_out) {
  // While dialing, a byte aborts the attempt and is neither echoed nor read as a command. The
  // exception is one line feed right behind a dial command, since a CR LF line ending would
  // otherwise cancel its own call.
  if (state_ == State::dialing) {
    if (lf_may_follow_ && c == static_cast<char>(s_[line_feed_char])) {
      lf_may_follow_ = false;
      return;
    }
    dial_deadline_.reset();
    actions_.push_back({.kind = ModemAction::Kind::hang_up});
    finish_dial_failure(Result::no_carrier, "dial aborted from the keyboard");
    last_dte_ = now;
    return;
  }
  escape_track(c, now);
  if (state_ == State::online) {
    online_out += c;
  } else {
    command_byte(c);
  }
}

// An escape is three escape characters with a guard time of silence before the first and after the
// third, and shorter gaps between them. With S12=50 the guard is 50 * 20 = 1000 ms: characters at
// 5000, 5100 and 5200, after silence since 3900, set the deadline to 6200, and advance completes
// the escape then. Before the first byte ever, the silence counts as long enough.
void HayesModem::escape_track(char c, ModemTime now) {
  const bool guard_before = !last_dte_ || now - *last_dte_ >= guard_ms();
  last_dte_ = now;
  if (s_[escape_char] > 127 || c != static_cast<char>(s_[escape_char])) {
    cancel_escape();
    return;
  }
  // A fourth character in a row lands here and calls the escape off; a new sequence opens only
  // after a guard time of silence.
  if (plus_count_ == 0 || plus_count_ >= 3) {
    cancel_escape();
    plus_count_ = guard_before ? 1 : 0;
    return;
  }
  if (guard_before) {  // too slow for the same sequence; it may start a new one
    plus_count_ = 1;
    return;
  }
  if (++plus_count_ == 3) escape_deadline_ = now + guard_ms();
}

void HayesModem::cancel_escape() {
  plus_count_ = 0;
  if (escape_deadline_) {
    escape_deadline_.reset();
    // In online_command the held bytes stay where they are and wait for O.
    if (state_ == State::online) release_held();
  }
}

void HayesModem::release_held() {
  const std::string held = std::exchange(held_, {});
  deliver(held);
}

void HayesModem::deliver(std::string_view bytes) {
  // In bulk: a call streams whole network reads through here.
  const std::size_t at = to_terminal_.size();
  to_terminal_.append(bytes);
  if (data_mask_ == 0xff) return;
  // A local mask and a plain pointer: the loop vectorises (7 data bits is the default line).
  const auto m = static_cast<unsigned char>(data_mask_);
  char* p = to_terminal_.data() + at;
  for (std::size_t i = 0; i < bytes.size(); ++i) p[i] = static_cast<char>(static_cast<unsigned char>(p[i]) & m);
}

void HayesModem::command_byte(char c) {
  // Echoed before it is interpreted, so the echo of the CR comes ahead of the reply.
  if (echo_) to_terminal_ += c;
  const char cr = static_cast<char>(s_[return_char]);
  switch (stage_) {
    case LineStage::idle:
      if (upper(c) == 'A') stage_ = LineStage::saw_a;
      return;
    case LineStage::saw_a:
      if (upper(c) == 'T') {
        stage_ = LineStage::body;
        line_.clear();
        line_overflow_ = false;
      } else if (c == '/') {
        stage_ = LineStage::idle;
        execute(last_line_);
      } else if (upper(c) != 'A') {
        stage_ = LineStage::idle;
      }
      return;
    case LineStage::body:
      if (c == cr) {
        stage_ = LineStage::idle;
        // An overlong line is refused whole, and last_line_ keeps the line before it for "A/".
        // Backspaces do not lift the overflow mark.
        if (line_overflow_) {
          result(Result::error);
          return;
        }
        last_line_ = line_;
        execute(line_);
      } else if (c == static_cast<char>(s_[backspace_char])) {
        if (line_.empty()) {
          stage_ = LineStage::saw_a;
        } else {
          line_.pop_back();
        }
      } else if (c == static_cast<char>(s_[line_feed_char])) {
        // a line feed after the CR of the previous line is no part of this one
      } else if (line_.size() < kMaxLine - 2) {
        line_ += c;
      } else {
        line_overflow_ = true;
      }
      return;
  }
}

// body refers to line_ or last_line_ itself, so no command may change either while it runs.
void HayesModem::execute(const std::string& body) { run_commands(body); }

// Runs the commands of one line; the final result is sent here unless a
// command (D, A, O) leaves it to the call.
bool HayesModem::run_commands(const std::string& body) {
  std::size_t i = 0;
  // A missing number reads as 0, so "ATH" equals "ATH0". Values stop growing at 999, which avoids
  // overflow and still exceeds the maxima used here.
  auto digit = [&](int max) -> std::optional<int> {
    int v = 0;
    if (i < body.size() && is_digit(body[i])) {
      v = body[i++] - '0';
      while (i < body.size() && is_digit(body[i])) v = std::min(999, v * 10 + (body[i++] - '0'));
    }
    if (v > max) return std::nullopt;
    return v;
  };
  // Commands already carried out keep their effect: "ATE0X9" answers ERROR but leaves echo off.
  auto fail = [&] {
    result(Result::error);
    return false;
  };
  const bool call_up = state_ == State::online_command;
  while (i < body.size()) {
    const char c = upper(body[i++]);
    if (c == ' ') continue;
    switch (c) {
      case 'D': {
        if (call_up) return fail();
        // The rest of the line belongs to D. An L repeats the stored string, which is replaced by
        // each string start_dial accepts, even one whose number has no phonebook entry.
        const bool again = i < body.size() && upper(body[i]) == 'L';
        if (again && dialed_.empty()) return fail();
        const std::string dial_string = again ? dialed_ : body.substr(i);
        if (!start_dial(dial_string)) return fail();
        dialed_ = dial_string;
        return true;
      }
      case 'A': {
        if (ringing_ && !call_up) {
          ringing_ = false;
          ring_deadline_.reset();
          answering_ = true;
          state_ = State::dialing;
          dial_deadline_ = now_ + static_cast<ModemTime>(s_[carrier_wait]) * 1000;
          dial_wait_answer_ = false;
          actions_.push_back({.kind = ModemAction::Kind::answer});
        } else {
          result(Result::no_carrier);
        }
        return true;
      }
      case 'O': {
        if (!digit(1)) return fail();
        if (!call_up) return fail();
        state_ = State::online;
        // CONNECT is written first so that the held call data follows it.
        result(Result::connect);
        release_held();
        return true;
      }
      case 'H': {
        if (!digit(1)) return fail();
        if (call_up) hang_up_call();
        break;
      }
      case 'Z': {
        if (!digit(9)) return fail();
        if (call_up) hang_up_call();
        // The reset precedes the reply, so OK comes back in words even after Q1 or V0. What
        // follows Z on the line is ignored.
        reset_settings();
        result(Result::ok);
        return true;
      }
      case 'E':
      case 'Q':
      case 'V': {
        const auto v = digit(1);
        if (!v) return fail();
        (c == 'E' ? echo_ : c == 'Q' ? quiet_ : verbose_) = *v == 1;
        break;
      }
      case 'X': {
        const auto v = digit(4);
        if (!v) return fail();
        result_set_ = *v;
        break;
      }
      case 'L':
      case 'M':
      case 'B': {
        if (!digit(c == 'L' ? 3 : c == 'M' ? 2 : 1)) return fail();
        break;
      }
      case 'I': {
        const auto v = digit(9);
        if (!v) return fail();
        if (*v == 0) info_line("FERRULE III built-in modem");
        info_line(last_failure_.empty() ? "no call failed" : last_failure_);
        break;
      }
      case 'S': {
        const auto n = digit(255);
        if (!n || i >= body.size()) return fail();
        if (body[i] == '?') {
          ++i;
          info_line(three_digits(s_[static_cast<std::size_t>(*n)]));
        } else if (body[i] == '=') {
          ++i;
          const auto v = digit(255);
          if (!v) return fail();
          s_[static_cast<std::size_t>(*n)] = static_cast<std::uint8_t>(*v);
        } else {
          return fail();
        }
        break;
      }
      case '&': {
        if (i >= body.size()) return fail();
        const char what = upper(body[i++]);
        std::optional<int> v;
        switch (what) {
          case 'C':
            v = digit(1);
            if (v) dcd_mode_ = *v;
            break;
          case 'D':
            v = digit(3);
            if (v) dtr_mode_ = *v;
            break;
          case 'S':
            v = digit(0);
            break;
          case 'K':
            v = digit(4);
            break;
          case 'F':
            v = digit(0);
            if (v) {
              if (call_up) hang_up_call();
              // Unlike Z, &F goes on with the line: "AT&FE0" resets and then turns echo off.
              reset_settings();
            }
            break;
          case 'V': {
            v = digit(0);
            info_line("E" + std::to_string(echo_) + " Q" + std::to_string(quiet_) + " V" + std::to_string(verbose_) +
                      " X" + std::to_string(result_set_) + " &C" + std::to_string(dcd_mode_) + " &D" +
                      std::to_string(dtr_mode_));
            std::string regs;
            for (int r : {0, 1, 2, 3, 4, 5, 7, 12}) {
              regs += (regs.empty() ? "S" : " S") + std::string(r < 10 ? "0" : "") + std::to_string(r) + "=" +
                      three_digits(s_[static_cast<std::size_t>(r)]);
            }
            info_line(regs);
            break;
          }
          default:
            break;
        }
        if (!v) return fail();
        break;
      }
      default:
        return fail();
    }
  }
  result(Result::ok);
  return true;
}

// True means that the reply is already sent or left to the call. A number without an entry, for
// one, has sent NO CARRIER by then, and returning false would add an ERROR to it.
bool HayesModem::start_dial(std::string_view dial_string) {
  const DialTarget target = classify_dial_string(dial_string);
  if (target.kind == DialTarget::Kind::bad) {
    last_failure_ = "bad dial string \"" + std::string(trim(dial_string)) + "\"";
    if (last_failure_.size() > kMaxReason) last_failure_.resize(kMaxReason);
    return false;
  }
  std::string host;
  int port = 23;
  DialMode mode = target.mode;
  if (target.kind == DialTarget::Kind::number) {
    const auto entry = phonebook_.find(target.number);
    if (entry == phonebook_.end()) {
      finish_dial_failure(Result::no_carrier, "no phonebook entry for " + target.number);
      return true;
    }
    host = entry->second.host;
    port = entry->second.port;
    mode = entry->second.mode;
  } else if (target.kind == DialTarget::Kind::host) {
    host = target.host;
    port = target.port;
  } else {
    finish_dial_failure(Result::no_carrier, "nothing to dial in \"" + std::string(trim(dial_string)) + "\"");
    return true;
  }
  ringing_ = false;
  ring_deadline_.reset();
  answering_ = false;
  state_ = State::dialing;
  lf_may_follow_ = true;
  dial_wait_answer_ = target.wait_for_answer;
  dial_deadline_ = now_ + static_cast<ModemTime>(s_[carrier_wait]) * 1000;
  actions_.push_back({.kind = ModemAction::Kind::dial, .host = host, .port = port, .mode = mode});
  return true;
}

// Sends no hang_up itself: callers queue it first where the link is still trying. The state is
// settled before the result is written.
void HayesModem::finish_dial_failure(Result r, std::string reason) {
  state_ = State::command;
  answering_ = false;
  lf_may_follow_ = false;
  dial_deadline_.reset();
  last_failure_ = std::move(reason);
  if (last_failure_.size() > kMaxReason) last_failure_.resize(kMaxReason);  // one line of ATI
  result(r);
}

void HayesModem::link_connected(ModemTime now) {
  advance(now);
  // A connection reported after the dial was aborted or timed out is ignored. At the exact
  // deadline, advance has already made it a timeout.
  if (state_ != State::dialing) return;
  dial_deadline_.reset();
  lf_may_follow_ = false;
  answering_ = false;
  state_ = State::online;
  s_[ring_count] = 0;
  result(Result::connect);
}

void HayesModem::link_failed(LinkFailure why, std::string_view reason, ModemTime now) {
  advance(now);
  if (state_ != State::dialing) return;
  // X decides how much is told: a refusal is BUSY with X3 or X4, a network that is down is NO
  // DIALTONE with X2 or X4, and the rest stays NO CARRIER.
  Result r = Result::no_carrier;
  if (why == LinkFailure::refused && result_set_ >= 3) r = Result::busy;
  if (why == LinkFailure::network_down && (result_set_ == 2 || result_set_ == 4)) r = Result::no_dialtone;
  finish_dial_failure(r, std::string(reason));
}

void HayesModem::link_closed(ModemTime now) {
  advance(now);
  if (state_ == State::dialing) {
    finish_dial_failure(Result::no_carrier, "closed by " + std::string(trim(dialed_)));
    return;
  }
  if (state_ != State::online && state_ != State::online_command) return;
  // Bytes held by an unfinished escape arrived before the close and go ahead of NO CARRIER; those
  // held in online_command are dropped.
  if (state_ == State::online) release_held();
  held_.clear();
  escape_deadline_.reset();
  plus_count_ = 0;
  state_ = State::command;
  result(Result::no_carrier);
}

void HayesModem::from_network(std::string_view bytes, ModemTime now) {
  advance(now);
  if (state_ == State::online && !escape_deadline_) {
    deliver(bytes);
  } else if (state_ == State::online || state_ == State::online_command) {
    held_.append(bytes);
  }
}

void HayesModem::inbound_call(ModemTime now) {
  advance(now);
  if (state_ != State::command || !dtr_ || ringing_) return;
  ringing_ = true;
  s_[ring_count] = 0;
  // Already due, so the second advance writes the first RING at once.
  ring_deadline_ = now_;
  advance(now_);
}

void HayesModem::inbound_gone(ModemTime now) {
  advance(now);
  ringing_ = false;
  ring_deadline_.reset();
  s_[ring_count] = 0;
  if (state_ == State::dialing && answering_) finish_dial_failure(Result::no_carrier, "the caller hung up");
}

void HayesModem::send_break(ModemTime now) {
  advance(now);
  if (state_ == State::online) actions_.push_back({.kind = ModemAction::Kind::send_break});
}

void HayesModem::set_dtr(bool up, ModemTime now) {
  advance(now);
  const bool was = dtr_;
  dtr_ = up;
  if (up || !was || dtr_mode_ == 0) return;
  if (dtr_mode_ == 1) {
    if (state_ == State::online) {
      // Has to come before the state changes, since cancel_escape releases held bytes only while
      // online.
      cancel_escape();
      state_ = State::online_command;
      result(Result::ok);
    }
    return;
  }
  if (state_ == State::dialing) {
    actions_.push_back({.kind = ModemAction::Kind::hang_up});
    finish_dial_failure(Result::no_carrier, "dial aborted by DTR");
  } else if (state_ == State::online || state_ == State::online_command) {
    hang_up_call();
  }
  ringing_ = false;
  ring_deadline_.reset();
  stage_ = LineStage::idle;
  line_.clear();
  if (dtr_mode_ == 3) reset_settings();
}

// Writes no result, so the reply is up to the caller; a DTR drop during a call gives none. Held
// remote bytes are lost.
void HayesModem::hang_up_call() {
  actions_.push_back({.kind = ModemAction::Kind::hang_up});
  state_ = State::command;
  held_.clear();
  escape_deadline_.reset();
  plus_count_ = 0;
}

void HayesModem::info_line(std::string_view text) {
  if (verbose_) to_terminal_ += "\r\n";
  to_terminal_ += text;
  to_terminal_ += "\r\n";
}

void HayesModem::result(Result r) {
  if (quiet_) return;
  if (r == Result::connect) {
    if (verbose_) {
      to_terminal_ += "\r\n" + connect_text() + "\r\n";
    } else {
      to_terminal_ += std::to_string(connect_code()) + "\r";
    }
    return;
  }
  // Both tables are indexed by Result and must follow its order. The codes skip 5, which
  // connect_code uses for 1200.
  static constexpr std::string_view texts[] = {"OK",    "CONNECT",     "RING", "NO CARRIER",
                                               "ERROR", "NO DIALTONE", "BUSY", "NO ANSWER"};
  static constexpr int codes[] = {0, 1, 2, 3, 4, 6, 7, 8};
  const auto n = static_cast<std::size_t>(r);
  if (verbose_) {
    to_terminal_ += "\r\n";
    to_terminal_ += texts[n];
    to_terminal_ += "\r\n";
  } else {
    to_terminal_ += std::to_string(codes[n]) + "\r";
  }
}

std::string HayesModem::connect_text() const {
  if (result_set_ == 0) return "CONNECT";
  return "CONNECT " + std::to_string(rate_);
}

int HayesModem::connect_code() const {
  if (result_set_ == 0) return 1;
  switch (rate_) {
    case 1200:
      return 5;
    case 2400:
      return 10;
    case 4800:
      return 11;
    case 9600:
      return 12;
    default:
      return 1;
  }
}

}  // namespace ferrule

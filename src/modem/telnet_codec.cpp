/*
 * Splits a telnet stream into terminal data and negotiation, and escapes terminal data for the way
 * back. receive() is a state machine with a fast path: data_run() finds stretches to append whole,
 * while IAC sequences step through command(), negotiate() and sub_done(), whose replies collect in
 * to_network. Two tables track the options of each side, and their binary entries feed back into
 * how receive() and send() treat a CR.
 */
#include "modem/telnet_codec.hpp"

#include <cstring>

namespace ferrule {

namespace {

using namespace telnet;

// What we agree to on a DO. Echo is not among them, so DO ECHO is met with WONT.
bool we_perform(unsigned char option) { return option == binary || option == sga || option == ttype || option == naws; }

// What we let the server turn on with WILL; anything else is met with DONT.
bool he_performs(unsigned char option) { return option == binary || option == echo || option == sga; }

void put(std::string& out, unsigned char a, unsigned char b, unsigned char c) {
  out += static_cast<char>(a);
  out += static_cast<char>(b);
  out += static_cast<char>(c);
}

constexpr unsigned char ttype_is = 0, ttype_send = 1;

}  // namespace

TelnetCodec::TelnetCodec(Mode mode) : mode_(mode) {
  us_.fill(Side::no);
  him_.fill(Side::no);
}

void TelnetCodec::open(std::string& to_network) {
  if (mode_ == Mode::raw) return;
  // want_yes records that a request is out, so negotiate() takes the reply as an answer and does
  // not answer it again. It also makes a second open() send nothing.
  if (us_[binary] == Side::no) {
    us_[binary] = Side::want_yes;
    put(to_network, iac, will, binary);
  }
  for (unsigned char option : {binary, sga}) {
    if (him_[option] != Side::no) continue;
    him_[option] = Side::want_yes;
    put(to_network, iac, do_, option);
  }
}

void TelnetCodec::receive(std::string_view from_network, std::string& to_terminal, std::string& to_network) {
  if (mode_ == Mode::raw) {
    to_terminal += from_network;
    return;
  }
  const char* in = from_network.data();
  const std::size_t size = from_network.size();
  for (std::size_t i = 0; i < size;) {
    // A CR is still waiting for its next byte. A NUL must be swallowed and an IAC leaves the
    // question open, so both go to the switch below; any other byte settles it and may start a
    // run.
    if (state_ == State::data && after_cr_ && in[i] != '\0' && static_cast<unsigned char>(in[i]) != iac)
      after_cr_ = false;  // CR and a byte of data: both as they are
    if (state_ == State::data && !after_cr_) {
      // A run of plain data goes in one append.
      const std::size_t end = data_run(in, i, size);
      // The run is empty when an IAC stands at i; the switch then handles it.
      if (end > i) {
        to_terminal.append(in + i, end - i);
        // For "abc", CR, NUL the run is four bytes ending in the CR, and this flag makes the next
        // step drop the NUL.
        after_cr_ = in[end - 1] == '\r' && !binary_in();
        i = end;
        continue;
      }
    }
    const char c = in[i++];
    const auto byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::data:
        if (byte == iac) {
          state_ = State::iac;
        } else if (after_cr_ && byte == 0) {
          after_cr_ = false;  // NVT CR NUL is a bare CR
        } else {
          to_terminal += c;
          after_cr_ = byte == '\r' && !binary_in();
        }
        break;
      case State::iac:
        if (byte == iac) {
          to_terminal += c;
          // The doubled IAC was a data byte, so a NUL after it no longer belongs to an earlier CR.
          after_cr_ = false;
          state_ = State::data;
        } else {
          command(byte);
        }
        break;
      case State::verb:
        negotiate(verb_, byte, to_network);
        state_ = State::data;
        break;
      case State::sub:
        if (byte == iac) {
          state_ = State::sub_iac;
        } else if (sub_size_ < sub_limit) {
          sub_[sub_size_++] = byte;
        } else {
          // Excess bytes are discarded, but the parser stays in the sub-negotiation until it ends,
          // so the rest does not spill onto the terminal.
          sub_overflow_ = true;
        }
        break;
      case State::sub_iac:
        if (byte == iac) {
          if (sub_size_ < sub_limit) {
            sub_[sub_size_++] = byte;
          } else {
            sub_overflow_ = true;
          }
          state_ = State::sub;
        } else if (byte == se) {
          sub_done(to_network);
          state_ = State::data;
        } else {
          // No IAC SE: the sub-negotiation is broken off and the byte read as a command.
          command(byte);
        }
        break;
    }
  }
}

std::size_t TelnetCodec::data_run(const char* in, std::size_t from, std::size_t size) const {
  // Searched with memchr: a stream has an IAC rarely and a CR every line.
  const void* found_iac = std::memchr(in + from, static_cast<int>(iac), size - from);
  // The CR search stops at the IAC, so a CR just before one ends the run there.
  const std::size_t limit = found_iac ? static_cast<std::size_t>(static_cast<const char*>(found_iac) - in) : size;
  if (binary_in()) return limit;  // a CR is data like any other
  for (std::size_t at = from;;) {
    const void* cr = std::memchr(in + at, '\r', limit - at);
    if (!cr) return limit;
    // A CR followed by an ordinary byte is stepped over, so "a", CR, LF, "b" is still one run.
    at = static_cast<std::size_t>(static_cast<const char*>(cr) - in) + 1;
    // NVT: CR NUL is a bare CR, and the byte after a CR at the run's end is not seen yet.
    if (at == limit || in[at] == '\0') return at;
  }
}

// Reached after an IAC, both in plain data and inside a sub-negotiation. Each branch sets state_,
// so the callers need not.
void TelnetCodec::command(unsigned char byte) {
  if (byte == will || byte == wont || byte == do_ || byte == dont) {
    verb_ = byte;
    state_ = State::verb;
  } else if (byte == sb) {
    sub_size_ = 0;
    sub_overflow_ = false;
    state_ = State::sub;
  } else {
    state_ = State::data;  // NOP, GA, DM, AYT, EOR, a stray SE...: nothing to show
  }
}

// Only a change of state is answered, which keeps two peers from acknowledging each other without
// end. A first WILL ECHO sets the server's side to yes and sends DO ECHO; a second one returns at
// the first test.
void TelnetCodec::negotiate(unsigned char verb, unsigned char option, std::string& to_network) {
  const bool about_us = verb == do_ || verb == dont;
  Side& side = about_us ? us_[option] : him_[option];
  const bool on = verb == will || verb == do_;
  const bool spent = (about_us ? us_answers_[option] : him_answers_[option]) >= answer_limit;
  const unsigned char yes = about_us ? will : do_;
  const unsigned char no = about_us ? wont : dont;
  if (on) {
    if (side == Side::yes) return;
    if (side == Side::want_yes) {
      side = Side::yes;  // the answer to our offer
    } else if (spent) {
      return;
    } else if (about_us ? we_perform(option) : he_performs(option)) {
      side = Side::yes;
      answer(yes, option, to_network);
    } else {
      // The side stays at no, so a repeated request is refused again until the answers for this
      // option run out.
      answer(no, option, to_network);
      return;
    }
    if (about_us) enabled_us(option, to_network);
  } else {
    if (side == Side::no) return;
    // From want_yes this is the server declining our offer, which needs no reply.
    const bool acknowledge = side == Side::yes && !spent;
    side = Side::no;
    if (acknowledge) answer(no, option, to_network);
  }
}

void TelnetCodec::answer(unsigned char verb, unsigned char option, std::string& to_network) {
  // WILL and WONT speak about our side, DO and DONT about the server's. As negotiate() stops at
  // answer_limit, the small counters cannot wrap.
  auto& count = (verb == will || verb == wont) ? us_answers_[option] : him_answers_[option];
  ++count;
  put(to_network, iac, verb, option);
}

void TelnetCodec::enabled_us(unsigned char option, std::string& to_network) {
  // Runs after negotiate() has queued WILL NAWS, so the size follows the agreement on the wire.
  if (option != naws) return;
  // 80 columns, 24 rows: no byte of the size is an IAC, so none is doubled.
  put(to_network, iac, sb, naws);
  // The length is given because the text holds NULs and would otherwise end at the first; 0x50 is
  // 80 and 0x18 is 24.
  to_network += std::string_view("\0\x50\0\x18", 4);
  to_network += static_cast<char>(iac);
  to_network += static_cast<char>(se);
}

void TelnetCodec::sub_done(std::string& to_network) {
  // The two bytes tested next must have been received, since sub_ keeps old contents between
  // sub-negotiations.
  if (sub_overflow_ || sub_size_ < 2) return;
  if (sub_[0] == ttype && sub_[1] == ttype_send && us_[ttype] == Side::yes) {
    put(to_network, iac, sb, ttype);
    to_network += static_cast<char>(ttype_is);
    to_network += "ANSI";
    to_network += static_cast<char>(iac);
    to_network += static_cast<char>(se);
  }
}

void TelnetCodec::send(std::string_view from_terminal, std::string& to_network) const {
  if (mode_ == Mode::raw) {
    to_network += from_terminal;
    return;
  }
  // No CR is remembered between calls: a CR ending one call gets its NUL at once, even if the next
  // call starts with LF.
  const bool nvt = !binary_out();
  for (std::size_t i = 0; i < from_terminal.size(); ++i) {
    const char c = from_terminal[i];
    to_network += c;
    if (static_cast<unsigned char>(c) == iac) {
      to_network += c;
    } else if (c == '\r' && nvt && (i + 1 == from_terminal.size() || from_terminal[i + 1] != '\n')) {
      to_network += '\0';
    }
  }
}

void TelnetCodec::send_break(std::string& to_network) const {
  if (mode_ == Mode::raw) return;
  to_network += static_cast<char>(iac);
  to_network += static_cast<char>(brk);
}

}  // namespace ferrule

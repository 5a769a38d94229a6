// The telnet side of the built-in modem: turns the bytes of a TCP connection
// into terminal data plus the answers the server expects, and terminal data
// into bytes for the connection. A pure codec: no sockets, no time; every
// call appends to the caller's strings, and its parser state carries over
// between calls, so how the bytes are chunked never changes the result.
//
// Options kept (each with its own state on both sides, so a request for the
// state already in force is never answered): BINARY, SGA, ECHO (the server
// echoes; we never do), TTYPE (always "ANSI"), NAWS (80x24: row 25 is the
// status line). Every other option is refused.
//
// Raw mode passes bytes through unchanged both ways and negotiates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ferrule {

namespace telnet {
inline constexpr unsigned char se = 240, nop = 241, dm = 242, brk = 243, sb = 250;
inline constexpr unsigned char will = 251, wont = 252, do_ = 253, dont = 254, iac = 255;
inline constexpr unsigned char binary = 0, echo = 1, sga = 3, ttype = 24, naws = 31;
}  // namespace telnet

class TelnetCodec {
 public:
  enum class Mode { telnet, raw };
  // Longest sub-negotiation kept; a longer one is dropped whole.
  static constexpr std::size_t sub_limit = 64;
  // Answers sent per option and side; beyond that a peer asking to turn the
  // option on gets no answer and one turning it off is obeyed silently, so a
  // peer that contradicts every answer cannot keep the exchange going.
  static constexpr int answer_limit = 8;

  explicit TelnetCodec(Mode mode = Mode::telnet);

  Mode mode() const { return mode_; }

  // What goes out first on a new connection: our offers (nothing in raw mode).
  void open(std::string& to_network);
  // Bytes from the network: data for the terminal, and answers to send back.
  void receive(std::string_view from_network, std::string& to_terminal, std::string& to_network);
  // Bytes from the terminal, ready for the network. A CR not followed by LF
  // in the same call goes out as CR NUL unless we send binary.
  void send(std::string_view from_terminal, std::string& to_network) const;
  // IAC BRK; nothing in raw mode.
  void send_break(std::string& to_network) const;

  // The server agreed to take binary from us / to send binary to us.
  bool binary_out() const { return us_[telnet::binary] == Side::yes; }
  bool binary_in() const { return him_[telnet::binary] == Side::yes; }
  bool remote_echo() const { return him_[telnet::echo] == Side::yes; }

 private:
  enum class Side : std::uint8_t { no, yes, want_yes };
  enum class State : std::uint8_t { data, iac, verb, sub, sub_iac };

  // The end of the plain data from `from`: at the next IAC, or just past a
  // CR whose next byte decides what it is (NUL, an IAC, past the chunk).
  std::size_t data_run(const char* in, std::size_t from, std::size_t size) const;
  void command(unsigned char byte);
  void negotiate(unsigned char verb, unsigned char option, std::string& to_network);
  void answer(unsigned char verb, unsigned char option, std::string& to_network);
  void enabled_us(unsigned char option, std::string& to_network);
  void sub_done(std::string& to_network);

  Mode mode_;
  State state_ = State::data;
  unsigned char verb_ = 0;
  bool after_cr_ = false;  // the last data byte was a CR in NVT mode
  bool sub_overflow_ = false;
  std::size_t sub_size_ = 0;
  std::array<unsigned char, sub_limit> sub_{};
  std::array<Side, 256> us_{};   // options we perform (DO/DONT from the server)
  std::array<Side, 256> him_{};  // options the server performs (WILL/WONT)
  std::array<std::uint8_t, 256> us_answers_{};
  std::array<std::uint8_t, 256> him_answers_{};
};

}  // namespace ferrule

// The built-in Hayes-compatible modem: command interpreter, states, S-registers,
// "+++" escape and result codes. A pure core: no sockets, no threads, no clock.
// Every call takes the time now (monotonic milliseconds); the host sleeps until
// next_deadline() and calls tick() then, and never otherwise.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrule {

using ModemTime = std::int64_t;  // milliseconds, monotonic

enum class DialMode { telnet, raw };

// Where a number of the phonebook leads.
struct PhonebookEntry {
  std::string host{};
  int port = 23;
  DialMode mode = DialMode::telnet;
  bool operator==(const PhonebookEntry&) const = default;
};

// Keys are dial digits (see dial_digits); other characters of a key are ignored.
using Phonebook = std::map<std::string, PhonebookEntry>;

// A dial string (what follows D) read as a destination.
struct DialTarget {
  enum class Kind { none, number, host, bad };
  Kind kind = Kind::none;  // none: nothing to dial; bad: a host that cannot be (a port out of range, say)
  std::string number{};    // dial digits, for Kind::number
  std::string host{};      // for Kind::host; v6 without brackets
  int port = 23;
  DialMode mode = DialMode::telnet;
  bool wait_for_answer = false;  // "@" in a number
  bool operator==(const DialTarget&) const = default;
};

// The digits of a number with "*" and "#"; everything else dropped.
std::string dial_digits(std::string_view number);
DialTarget classify_dial_string(std::string_view after_d);

// What the modem asks of the link.
struct ModemAction {
  enum class Kind { dial, hang_up, answer, send, send_break };
  Kind kind = Kind::send;
  std::string host{};  // dial
  int port = 0;        // dial
  DialMode mode = DialMode::telnet;
  std::string data{};  // send
  bool operator==(const ModemAction&) const = default;
};

// Why a connection attempt failed, as the link saw it.
enum class LinkFailure { refused, unreachable, network_down, no_such_host };

class HayesModem {
 public:
  enum class State { command, dialing, online, online_command };

  explicit HayesModem(Phonebook phonebook = {});

  // From the terminal side (the program's writes to the port).
  void from_terminal(std::string_view bytes, ModemTime now);
  // From the link.
  void from_network(std::string_view bytes, ModemTime now);
  void link_connected(ModemTime now);
  void link_failed(LinkFailure why, std::string_view reason, ModemTime now);
  void link_closed(ModemTime now);
  void inbound_call(ModemTime now);
  void inbound_gone(ModemTime now);
  void set_dtr(bool up, ModemTime now);
  void send_break(ModemTime now);
  void tick(ModemTime now);

  // Line settings from the open string or the UART model.
  void set_line_rate(int bits_per_second) { rate_ = bits_per_second; }
  void set_data_bits(int bits);

  // Outputs, taken and cleared by the host.
  std::string take_to_terminal();
  // The same, appended to `into`; an empty `into` trades buffers with the
  // modem, so a call's stream is not copied here and neither side reallocates.
  void take_to_terminal(std::string& into);
  std::vector<ModemAction> take_actions();

  // The earliest time a timer runs out; nothing when no timer runs.
  std::optional<ModemTime> next_deadline() const;
  // False while remote data would only be held: the link leaves it in the socket.
  bool wants_network_data() const;

  State state() const { return state_; }
  bool carrier() const;
  bool dtr() const { return dtr_; }
  int reg(int n) const { return s_[static_cast<std::size_t>(n & 0xFF)]; }
  std::string_view last_failure() const { return last_failure_; }

 private:
  enum class Result { ok, connect, ring, no_carrier, error, no_dialtone, busy, no_answer };
  // The S-registers that have a meaning here; ATSn= sets any of the 256.
  enum Reg : std::size_t {
    rings_to_answer = 0,  // 0: never answers
    ring_count = 1,
    escape_char = 2,  // above 127: no escape
    return_char = 3,
    line_feed_char = 4,
    backspace_char = 5,
    carrier_wait = 7,  // seconds
    guard_time = 12,   // fiftieths of a second
    // Set at reset for ATSn? only: no dial tone, comma or carrier loss is timed here.
    dial_tone_wait = 6,
    comma_pause = 8,
    carrier_loss_wait = 10,
  };
  enum class LineStage { idle, saw_a, body };

  void advance(ModemTime now);
  void reset_settings();
  void hang_up_call();
  void terminal_byte(char c, ModemTime now, std::string& online_out);
  void escape_track(char c, ModemTime now);
  void cancel_escape();
  void command_byte(char c);
  void execute(const std::string& body);
  bool run_commands(const std::string& body);
  // False for a dial string that names no valid host: the command is an error.
  bool start_dial(std::string_view dial_string);
  void finish_dial_failure(Result result, std::string reason);
  void result(Result r);
  void info_line(std::string_view text);
  void deliver(std::string_view bytes);
  void release_held();
  std::string connect_text() const;
  int connect_code() const;
  char mask(char c) const { return static_cast<char>(static_cast<unsigned char>(c) & data_mask_); }
  ModemTime guard_ms() const { return static_cast<ModemTime>(s_[guard_time]) * 20; }

  Phonebook phonebook_;
  State state_ = State::command;
  std::array<std::uint8_t, 256> s_{};
  bool echo_ = true, quiet_ = false, verbose_ = true;
  int result_set_ = 4, dcd_mode_ = 1, dtr_mode_ = 2;
  bool dtr_ = true;
  int rate_ = 300;
  unsigned data_mask_ = 0xFF;

  ModemTime now_ = 0;
  std::optional<ModemTime> last_dte_;  // nothing: silence since power-on
  int plus_count_ = 0;
  std::optional<ModemTime> escape_deadline_;
  std::string held_;

  LineStage stage_ = LineStage::idle;
  std::string line_;
  bool line_overflow_ = false;
  std::string last_line_;

  std::optional<ModemTime> dial_deadline_;
  bool dial_wait_answer_ = false;
  bool lf_may_follow_ = false;
  bool answering_ = false;
  std::string dialed_;

  bool ringing_ = false;
  std::optional<ModemTime> ring_deadline_;

  std::string last_failure_;
  std::string to_terminal_;
  std::vector<ModemAction> actions_;
};

}  // namespace ferrule

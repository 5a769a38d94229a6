// The serial port on the virtual world: a LinkedPort over a scripted link.
// The remote answers what the program sends
//   port.expect("ATDT5551212\r").reply("CONNECT\r\n", 18);
// and sends bytes at given times. Bytes move at the line rate in virtual time
// through the port's 4096-byte buffer and 128-byte send queue; while the
// buffer is full the remote's bytes wait on the line. Bytes the remote sends
// while the port is closed are lost, as on a real line.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linked_port.hpp"
#include "platform/serial_link.hpp"
#include "support/polled_port.hpp"
#include "support/virtual_world.hpp"

namespace ferrule::fake {

// The fake link under the port: records what the program did to the line.
class ScriptedLink : public SerialLink {
 public:
  struct Rule {
    std::string expected;
    std::string answer;
    double after_ticks = 0;
    bool matched = false;
    Rule& reply(std::string text, double ticks = 0) {
      answer = std::move(text);
      after_ticks = ticks;
      return *this;
    }
  };
  struct Event {
    Time when;
    std::string what;  // "dtr 0", "rts 1", "break 1", "format 8N1", "speed 450", "open", "close"
  };

  explicit ScriptedLink(VirtualWorld& world);
  ~ScriptedLink() override;

  // Script. Rules match in order, each once, against what was sent since the
  // previous match (bytes in between are ignored).
  Rule& expect(std::string text);
  void send(std::string bytes);  // starts now
  // Called with each byte as it reaches the remote, for a remote that answers
  // as a protocol peer (it may send() from here).
  void on_sent(std::function<void(char)> hook) { on_sent_ = std::move(hook); }
  void send_at(Time when, std::string bytes);

  // What happened.
  const std::string& sent() const { return sent_; }
  void clear_sent() { sent_.clear(); }
  const std::vector<Event>& events() const { return events_; }
  bool dtr() const { return dtr_; }
  bool rts() const { return rts_; }
  bool in_break() const { return break_; }
  const LineSettings& settings() const { return settings_; }
  int speed() const { return settings_.speed; }
  std::size_t held_on_line() const { return line_.size(); }
  bool all_rules_matched() const;
  std::string unmatched_rules() const;

  // Failures to inject. A fall of CD while the line was opened with CD is a
  // carrier drop, after the bytes the remote sent before it.
  void set_signals(ModemSignals s);
  void set_signals_at(Time when, ModemSignals s);
  void set_adapter_present(int adapter, bool present) { present_[adapter & 3] = present; }
  void fail_next_open(std::string detail) { open_failure_ = std::move(detail), fail_open_ = true; }
  void inject_overflow();            // 69 at the next read
  void inject_fault();               // 57 at the next read
  void hang_up(std::string detail);  // the line is lost, as when a device goes away
  // A remote that does not read (its flow control held): nothing leaves the
  // send queue until it is released.
  void hold_output(bool held);
  void hold_output_at(Time when, bool held);
  bool output_held() const { return output_held_; }
  void come_back(std::string device);

  // SerialLink
  void open(const OpenSettings& settings, LineBuffers& buffers) override;
  void close() override;
  void set_format(int data_bits, char parity, int stop_bits) override;
  void set_speed(int baud) override;
  void set_break(bool on) override;
  void set_dtr_rts(bool dtr, bool rts) override;
  ModemSignals modem_signals() override { return signals_; }
  std::size_t unsent() override { return 0; }  // a byte leaves the queue when it has gone out
  void outgoing_ready() override;
  void room_ready() override;
  // On virtual time: runs the world's events until the queue has room.
  void wait_for_room(std::chrono::nanoseconds at_most) override;

  Time character_time() const;

 private:
  void note(std::string what) { events_.push_back({world_.now(), std::move(what)}); }
  void start_receiver();
  void receive_one();
  void start_transmitter();
  void transmit_one();
  void check_rules();
  template <class F>
  void later(Time delay, F f);

  VirtualWorld& world_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  LineBuffers* buffers_ = nullptr;
  LineSettings settings_;
  bool watch_carrier_ = false;  // the open string named CD
  ModemSignals signals_;
  bool present_[4] = {false, true, false, false};
  bool fail_open_ = false;
  std::string open_failure_;
  bool dtr_ = false, rts_ = false, break_ = false;
  bool receiving_ = false, transmitting_ = false;
  bool output_held_ = false;
  unsigned generation_ = 0;
  std::deque<char> line_;  // sent by the remote, not yet in the receive buffer
  CarrierMarks carrier_marks_;
  std::string sent_;
  std::size_t window_start_ = 0;  // rules look at sent_ from here
  std::deque<Rule> rules_;
  std::function<void(char)> on_sent_;
  std::vector<Event> events_;
};

// The program's SerialPort on the virtual world.
class ScriptedPort : public PolledPort<ScriptedLink> {
 public:
  using PolledPort::PolledPort;

  ScriptedLink::Rule& expect(std::string text) { return link().expect(std::move(text)); }
  void send(std::string bytes) { link().send(std::move(bytes)); }
  void send_at(Time when, std::string bytes) { link().send_at(when, std::move(bytes)); }
  const std::string& sent() const { return link().sent(); }
};

}  // namespace ferrule::fake

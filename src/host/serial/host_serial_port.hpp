// The program's serial port on the host. Each of the two adapters is a tty,
// the built-in modem or absent, as the command line says; both signal the
// program's idle through one pair of events.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/serial/link_events.hpp"
#include "host/serial/tty_link.hpp"
#include "platform/linked_port.hpp"
#include "platform/serial_link.hpp"

namespace ferrule::host {

// The adapters' links behind one SerialLink: calls go to the open one.
class AdapterLinks : public SerialLink {
 public:
  // Builds an adapter's link; an empty maker is an adapter that does not exist.
  using Maker = std::function<std::unique_ptr<SerialLink>(LinkEvents&)>;

  AdapterLinks(const Maker& com1, const Maker& com2);

  LinkEvents& events() { return events_; }
  const LinkEvents& events() const { return events_; }
  // Adapter 1 or 2's link; null when it does not exist.
  SerialLink* adapter_link(int adapter) { return links_.at(static_cast<std::size_t>(adapter - 1)).get(); }

  void open(const OpenSettings& settings, LineBuffers& buffers) override;
  void close() override;
  void set_format(int data_bits, char parity, int stop_bits) override;
  void set_speed(int baud) override;
  void set_break(bool on) override;
  void set_dtr_rts(bool dtr, bool rts) override;
  ModemSignals modem_signals() override;
  void sample_carrier() override;
  std::size_t unsent() override;
  bool paced() const override { return open_ == nullptr || open_->paced(); }
  void outgoing_ready() override;
  void room_ready() override;
  void wait_for_room(std::chrono::nanoseconds at_most) override { events_.wait_room(at_most); }

  // The open adapter's tty for the program's idle to wait on itself; -1 when
  // it has none (the modem, no room to read into, a lost line).
  int caller_read_fd() const { return open_tty_ ? open_tty_->caller_read_fd() : -1; }
  void read_from_caller() {
    if (open_tty_) open_tty_->read_from_caller();
  }

 private:
  SerialLink& open_link();

  LinkEvents events_;
  std::array<std::unique_ptr<SerialLink>, 2> links_;
  SerialLink* open_ = nullptr;
  TtyLink* open_tty_ = nullptr;  // open_ when it is a tty
};

// A tty path as an adapter; "none" or "" for none. `watch_carrier`: its CD
// is watched even where the open string does not name CD.
AdapterLinks::Maker tty_adapter(std::string path,
                                std::vector<std::string> lock_folders = TtyLink::default_lock_folders(),
                                bool watch_carrier = false);

class HostSerialPort : public LinkedPortOver<AdapterLinks> {
 public:
  HostSerialPort(Clock& clock, const AdapterLinks::Maker& com1, const AdapterLinks::Maker& com2)
      : LinkedPortOver<AdapterLinks>(clock, com1, com2) {}
  // Both adapters ttys (or "none").
  HostSerialPort(Clock& clock, std::string com1, std::string com2,
                 std::vector<std::string> lock_folders = TtyLink::default_lock_folders())
      : HostSerialPort(clock, tty_adapter(std::move(com1), lock_folders), tty_adapter(std::move(com2), lock_folders)) {}

  // Readable once bytes have arrived in the receive buffer since the last
  // clear_input_event(). The idle service polls it with the keyboard and
  // clears it when it wakes; the program then finds the bytes through waiting().
  int input_event_fd() const { return link().events().input_fd(); }
  void clear_input_event() { link().events().clear_input(); }
  // Readable once the line has taken bytes from a send queue the port
  // found full (send_space() 0); nothing signals it otherwise.
  int room_event_fd() const { return link().events().room_fd(); }
  void clear_room_event() { link().events().clear_room(); }
  // The tty itself, for the idle to wait on besides the input event (-1 when
  // none); read_from_caller() then takes what it has into the receive buffer.
  int caller_read_fd() const { return link().caller_read_fd(); }
  void read_from_caller() { link().read_from_caller(); }
};

}  // namespace ferrule::host

// The serial port over a SerialLink: parses the open string, keeps
// the receive buffer and send queue the link works on, waits for the modem
// signals the options ask for (sleeping on the clock), waits on the link's
// progress while the send queue is full, and raises the program's failure
// numbers.
#pragma once

#include <chrono>

#include "formats/open_string.hpp"
#include "platform/clock.hpp"
#include "platform/serial.hpp"
#include "platform/serial_link.hpp"

namespace ferrule {

// The open string as the serial service takes it: throws Failure 64 when it is
// not a valid open string.
OpenSettings parse_open_string(std::string_view text);

class LinkedPort : public SerialPort {
 public:
  // How long close waits for queued bytes that make no progress (flow held off).
  static constexpr std::chrono::milliseconds drain_stall_limit{2000};
  // The longest single wait for room in a full send queue; the wait goes on
  // after it, so this only bounds how long a missed wake-up could cost.
  static constexpr std::chrono::milliseconds room_wait_step{100};

  LinkedPort(SerialLink& link, Clock& clock) : link_(link), clock_(clock) {}
  ~LinkedPort() override;

  void open(std::string_view open_string) override;
  void close() override;
  void reopen(std::string_view open_string) override;
  bool is_open() const override { return open_; }
  int adapter() const override { return open_ ? settings_.adapter : 0; }
  int waiting() override;
  int free_space() override;
  bool nothing_waiting() override;
  std::string read(int n) override;
  void write(std::string_view text) override;
  int send_space() override;
  void write_flow_control(char byte) override;
  void write_line(std::string_view text) override;

  void set_line_format(int data_bits, char parity, int stop_bits) override;
  void set_speed(int baud) override;
  void set_break(bool on) override;
  bool output_drained() override;
  LineSettings line_settings() const override { return line_; }
  bool paced() const override { return link_.paced(); }
  bool line_lost() const override;
  std::string take_line_news() override;
  unsigned carrier_drops(Drops counted = Drops::read) override;
  void hold_output_on_xoff(bool on) override;
  void resume_output() override;

  const OpenSettings& settings() const { return settings_; }

 private:
  void require_open() const;
  // Waits until the queue has gone out, or has made no progress for drain_stall_limit.
  void drain_output();
  void wait_for_signals();
  void queue(std::string_view bytes);
  std::chrono::nanoseconds character_time() const;

  SerialLink& link_;
  Clock& clock_;
  LineBuffers buffers_;
  OpenSettings settings_;
  LineSettings line_;  // as last set, by the open string or beneath it
  bool open_ = false;
  bool hold_on_xoff_ = false;
};

namespace detail {
template <class Link>
struct OwnedLink {
  template <class... Args>
  explicit OwnedLink(Args&&... args) : owned_link(std::forward<Args>(args)...) {}
  Link owned_link;
};
}  // namespace detail

// A port with its link inside: the link is built before the port that runs
// over it and outlives it.
template <class Link>
class LinkedPortOver : private detail::OwnedLink<Link>, public LinkedPort {
 public:
  template <class... Args>
  explicit LinkedPortOver(Clock& clock, Args&&... link_args)
      : detail::OwnedLink<Link>(std::forward<Args>(link_args)...),
        LinkedPort(detail::OwnedLink<Link>::owned_link, clock) {}

  Link& link() { return detail::OwnedLink<Link>::owned_link; }
  const Link& link() const { return detail::OwnedLink<Link>::owned_link; }
};

}  // namespace ferrule

// What a serial port runs on: a link to one adapter (a tty, a pty, the
// built-in modem, a fake) that moves bytes between the line and the port's
// buffers in the background. The link fills the receive buffer only while it has room, so a
// full buffer holds bytes back on the line instead of dropping them.
#pragma once

#include <chrono>
#include <cstddef>

#include "formats/open_string.hpp"
#include "platform/line_buffers.hpp"

namespace ferrule {

struct ModemSignals {
  bool cts = true;
  bool dsr = true;
  bool cd = true;
};

class SerialLink {
 public:
  virtual ~SerialLink() = default;
  // Opens the open string's adapter (1 or 2) with its line settings and starts
  // moving bytes between the line and `buffers`. Its PE asks for parity
  // checking; its CD has a tty's carrier detect watched (a modem's always is).
  // Throws Failure 68 with a detail naming the device and the reason, or with
  // an empty detail when the adapter does not exist.
  virtual void open(const OpenSettings& settings, LineBuffers& buffers) = 0;
  // Stops the background work and releases the device; DTR and RTS are left as set.
  virtual void close() = 0;
  virtual void set_format(int data_bits, char parity, int stop_bits) = 0;
  virtual void set_speed(int baud) = 0;
  virtual void set_break(bool on) = 0;
  virtual void set_dtr_rts(bool dtr, bool rts) = 0;
  virtual ModemSignals modem_signals() = 0;
  // Bytes the line has taken from the send queue but not sent yet.
  virtual std::size_t unsent() = 0;
  // Whether bytes leave at the line's speed (a real serial line, the built-in
  // modem); a pty takes them as fast as they are written.
  virtual bool paced() const { return true; }
  // The port queued bytes to send / took received bytes and made room. A
  // link whose program idles on descriptors wakes it when consume_outgoing()
  // says so.
  virtual void outgoing_ready() = 0;
  virtual void room_ready() = 0;
  // A link that learns of its carrier only by asking (a tty) asks now and
  // reports a fall of a watched carrier; the others report falls as they
  // happen, in their place among the received bytes.
  virtual void sample_carrier() {}
  // Blocks until the line has taken bytes from a send queue the port found
  // full (send_room(true) was 0), or `at_most` has passed. May return early.
  virtual void wait_for_room(std::chrono::nanoseconds at_most) = 0;
};

}  // namespace ferrule

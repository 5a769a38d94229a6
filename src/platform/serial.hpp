// The serial port: the line on channel 1, opened from an open string such as
// "COM1:300,E,7,1,CS,DS" (speeds 75 110 150 300 600 1200 1800 2400 4800 9600
// 19200 38400 57600 115200; parity E O N M S; data bits 4-8, 8 only with N,
// 4 never with N; stop bits 1 or 2; options CS[ms], DS[ms], CD[ms], RS, LF,
// PE). Received bytes collect in the background in a 4096-byte buffer; when
// it is full the service stops taking bytes from the line, so nothing is
// lost. On a line without flow control of its own (a tty) the background
// also sends XOFF once fewer than 128 bytes of room are left, even while the
// program is blocked; a lone XOFF or XON the program writes takes that pause
// over, and if the program does not, XON follows once the buffer has been
// read empty. Writes go through a 128-byte send queue and block while it is
// full; a program that must not block writes no more than send_space(). The
// program's own XOFF and XON go ahead of the queue and never wait for room.
//
// Throws: 64 invalid open string, 55 already open, 68 adapter unavailable
// (detail names the device and why), 24 a modem signal absent past its wait
// (open and write), 69 buffer overflow and 57 receive fault (at the next read),
// 52 an operation on a closed port.
#pragma once

#include <string>
#include <string_view>

#include "formats/line_settings.hpp"

namespace ferrule {

inline constexpr int receive_buffer_size = 4096;
inline constexpr int send_queue_size = 128;
inline constexpr int waiting_cap = 255;

// Which carrier drops carrier_drops() counts.
enum class Drops { read, received };

class SerialPort {
 public:
  virtual ~SerialPort() = default;
  virtual void open(std::string_view open_string) = 0;
  // Waits until everything queued has gone out, then drops DTR and RTS.
  // Closing a closed port does nothing.
  virtual void close() = 0;
  virtual bool is_open() const = 0;
  // Puts `open_string` in force. When the line is open on the same adapter
  // with the same options and only the speed, parity, data bits, stop bits or
  // LF differ, the change is made on the open line once what is queued has
  // gone: DTR stays up (a call stays up) and nothing received is lost.
  // Otherwise close() and open(), so a failure leaves the port closed.
  virtual void reopen(std::string_view open_string) = 0;
  virtual int adapter() const = 0;  // 1 for COM1:, 2 for COM2:, 0 when closed
  virtual int waiting() = 0;        // bytes in the receive buffer, at most 255
  virtual int free_space() = 0;     // 4096 minus the bytes in the receive buffer
  virtual bool nothing_waiting() = 0;
  virtual std::string read(int n) = 0;  // n at most waiting()
  virtual void write(std::string_view text) = 0;
  // How many characters write() takes now without waiting (room in the send
  // queue, halved with the LF option). When it is 0 the platform's idle wakes
  // once the line has taken a byte from the queue.
  virtual int send_space() = 0;
  // The program's XOFF or XON: ahead of everything queued, never waiting for
  // room; it takes over the background's pause as a lone write of it would.
  virtual void write_flow_control(char byte) = 0;
  // text, then CR (and LF with the LF option).
  virtual void write_line(std::string_view text) = 0;

  // Beneath the service, for the UART register model.
  virtual void set_line_format(int data_bits, char parity, int stop_bits) = 0;
  virtual void set_speed(int baud) = 0;  // any rate, not only the open string's table
  virtual void set_break(bool on) = 0;
  virtual bool output_drained() = 0;
  // The open line's settings as last set (by the open or beneath it).
  virtual LineSettings line_settings() const = 0;
  // Whether bytes leave at line_settings().speed; false on a pty, which has no rate.
  virtual bool paced() const { return true; }

  // A lost line: the device hung up or went away. The next read or write
  // throws 57 once, its detail naming the device and why; after that the
  // port stays open but lost: writes are dropped, nothing arrives, no more
  // failures. When the same device appears again it is reopened with the
  // settings in force and the line works again.
  virtual bool line_lost() const { return false; }
  // What became of the line since the last call, for row 25: "" when nothing,
  // "Line lost: <device>: <reason>" or "Line back: <device>".
  virtual std::string take_line_news() { return {}; }

  // Calls that ended: how many times a watched carrier detect has fallen
  // since the program started. The built-in modem's carrier is always
  // watched, a tty's when the open string names CD (or its own setting asks).
  // A fall is counted only once everything received before it has been
  // read, so the remote's last answer comes first and nothing that followed
  // the fall (a modem's echo in command state) is read before it. A routine
  // that lives on a call notes the count when it starts and ends when it
  // has moved. What was queued when the carrier fell, the rest of a write
  // it interrupted and what is written until the fall is counted were meant
  // for the call that ended: they are dropped, so none of it reaches a
  // modem's command interpreter. A tty is asked when this is called: nothing
  // wakes the idle for its carrier alone.
  // Drops::received counts the falls still ahead among the unread bytes too,
  // for a wait that reads nothing meanwhile (a line the remote asked for).
  virtual unsigned carrier_drops(Drops counted = Drops::read) {
    (void)counted;
    return 0;
  }

  // While a text goes out: an XOFF from the remote stops the queue on the
  // line itself, so nothing more leaves until its XON or resume_output().
  virtual void hold_output_on_xoff(bool on) = 0;
  virtual void resume_output() = 0;
};

}  // namespace ferrule

// Printer: LPT1: to LPT3:, each mapped to a destination (a file, or a pipe into
// a command). Width 255 is unlimited; otherwise after `width` printable
// characters without a carriage return the device starts a new line itself.
// Every carriage return written is followed by a line feed, except that a
// printer opened for printer echo at width 255 receives carriage returns alone.
// Throws: 24 time-out, 25 device fault, 27 out of paper (also a destination
// that cannot be had: it cannot be opened, its command ended; the detail says
// why), 68 a device that does not exist, 55 open twice, 52 write while closed.
#pragma once

#include <string_view>

namespace ferrule {

class Printer {
 public:
  virtual ~Printer() = default;
  virtual void set_width(std::string_view device, int width) = 0;
  virtual void open(std::string_view device, bool for_echo) = 0;
  virtual void write(std::string_view text) = 0;
  virtual void close() = 0;  // closing a closed printer does nothing
  virtual bool is_open() const = 0;
};

}  // namespace ferrule

// Printers LPT1: to LPT3: on this system: each mapped to a file (appended to)
// or to "|command", a pipe into /bin/sh -c command whose output is discarded.
// A destination that cannot be opened and a command that ended are out of
// paper (27), with the OS reason or the command's exit status, never a
// SIGPIPE; a pipe that takes nothing for `write_timeout` is a time-out (24);
// a full disk is out of paper (27).
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <map>
#include <string>

#include "formats/printer_lines.hpp"
#include "platform/printer.hpp"

namespace ferrule::host {

class LinePrinter : public Printer {
 public:
  // 1-3 -> destination; an unmapped printer is unavailable (68).
  explicit LinePrinter(std::map<int, std::string> destinations,
                       std::chrono::milliseconds write_timeout = std::chrono::seconds(30));
  ~LinePrinter() override;
  LinePrinter(const LinePrinter&) = delete;
  LinePrinter& operator=(const LinePrinter&) = delete;

  void set_width(std::string_view device, int width) override;  // 1-255, else 5
  void open(std::string_view device, bool for_echo) override;
  void write(std::string_view text) override;
  // Closing a pipe waits for its command to end; throws nothing.
  void close() override;
  bool is_open() const override { return fd_ >= 0; }

  int width(int number) const { return widths_.at(static_cast<std::size_t>(number)); }
  // The wait status of the last command that was closed (0 for a file or none).
  int last_command_status() const { return status_; }

 private:
  [[noreturn]] void command_ended(int status);  // closes, keeps `status`, throws 27
  void release();                               // closes without reporting; leaves the command's wait status in status_
  std::map<int, std::string> destinations_;
  std::chrono::milliseconds write_timeout_;
  std::array<int, 4> widths_ = {0, 80, 80, 80};
  PrinterLines lines_;
  int fd_ = -1;
  pid_t child_ = -1;
  int status_ = 0;
  std::string destination_;
};

}  // namespace ferrule::host

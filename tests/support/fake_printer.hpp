// A printer that records what the device received (line-end and width rules
// applied, as a real printer gets it) and can be told to fail.
#pragma once

#include <optional>
#include <string>

#include "formats/printer_lines.hpp"
#include "platform/printer.hpp"
#include "support/virtual_world.hpp"

namespace ferrule::fake {

class FakePrinter : public Printer {
 public:
  explicit FakePrinter(VirtualWorld& world) : world_(world) {}

  void set_width(std::string_view device, int width) override;
  void open(std::string_view device, bool for_echo) override;
  void write(std::string_view text) override;
  void close() override { open_ = false; }
  bool is_open() const override { return open_; }

  // Everything printed, over all opens.
  const std::string& printed() const { return printed_; }
  std::string take_printed();
  int open_count() const { return opens_; }
  bool opened_for_echo() const { return for_echo_; }
  int width(int number) const { return widths_[number]; }

  // A printer not connected: its opens fail with 68.
  void disconnect(int number) { connected_[number] = false; }
  // The next open fails with `number` (24, 25, 27, 68 ...), once.
  void fail_next_open(int number) { open_failure_ = number; }
  // The next write fails with `number`, once; nothing of it is printed.
  void fail_next_write(int number) {
    write_failure_ = number;
    write_failure_once_ = true;
  }
  // Every write fails with `number` until recover(), from now or from a virtual time.
  void fail_writes(int number) {
    write_failure_ = number;
    write_failure_once_ = false;
  }
  void fail_writes_at(Time when, int number);
  void recover() { write_failure_.reset(); }
  void recover_at(Time when);

 private:
  VirtualWorld& world_;
  bool open_ = false;
  bool for_echo_ = false;
  int opens_ = 0;
  int widths_[4] = {0, 80, 80, 80};
  bool connected_[4] = {false, true, true, true};
  PrinterLines lines_;
  std::string printed_;
  std::optional<int> open_failure_;
  std::optional<int> write_failure_;
  bool write_failure_once_ = false;
};

}  // namespace ferrule::fake

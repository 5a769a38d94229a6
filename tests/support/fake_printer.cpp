/*
 * Stands in for a printer in tests: a call either fails, through the normal checks or with a
 * number a test has planted, or its text passes through the line and width rules into a string the
 * test reads back. A write needs an open first, since open starts those rules. Timed failures and
 * recoveries are events of the virtual world.
 */
#include "support/fake_printer.hpp"

#include "platform/failure.hpp"

namespace ferrule::fake {

void FakePrinter::set_width(std::string_view device, int width) {
  int number = printer_number(device);
  if (number == 0) fail(err::device_unavailable, std::string(device));
  if (width < 1 || width > unlimited_printer_width) fail(err::illegal_function_call, "printer width");
  // Takes effect at the next open, where lines_ is given its width; a printer already open keeps
  // the old one.
  widths_[number] = width;
}

void FakePrinter::open(std::string_view device, bool for_echo) {
  if (open_) fail(err::file_already_open, "the printer is open");
  if (open_failure_) {
    int number = *open_failure_;
    // Cleared before fail leaves the function, so the open after this one gets through.
    open_failure_.reset();
    fail(number, "injected printer failure at open");
  }
  int number = printer_number(device);
  if (number == 0 || !connected_[number]) fail(err::device_unavailable, std::string(device));
  open_ = true;
  for_echo_ = for_echo;
  ++opens_;
  lines_.start(widths_[number], for_echo);
}

void FakePrinter::write(std::string_view text) {
  if (!open_) fail(err::bad_file_number, "the printer is not open");
  if (write_failure_) {
    int number = *write_failure_;
    if (write_failure_once_) write_failure_.reset();
    fail(number, "injected printer failure at write");
  }
  printed_ += lines_.apply(text);
}

std::string FakePrinter::take_printed() {
  std::string all = std::move(printed_);
  // A moved-from string has no guaranteed content, so it is emptied explicitly.
  printed_.clear();
  return all;
}

void FakePrinter::fail_writes_at(Time when, int number) {
  world_.at(when, [this, number] { fail_writes(number); });
}

void FakePrinter::recover_at(Time when) {
  world_.at(when, [this] { recover(); });
}

}  // namespace ferrule::fake

// What a printer receives for the text written to it: a line feed after each
// carriage return (none in the echo mode at width 255), and a new line of its
// own after `width` printable characters without a carriage return. Shared by
// the host printer and anything that must see what a printer got.
#pragma once

#include <string>
#include <string_view>

namespace ferrule {

inline constexpr int unlimited_printer_width = 255;

// 1-3 for "LPT1:".."LPT3:" (either case, colon optional); 0 for any other name.
int printer_number(std::string_view device);

class PrinterLines {
 public:
  void start(int width, bool for_echo);
  std::string apply(std::string_view text);
  int column() const { return column_; }

 private:
  int width_ = 80;
  bool cr_alone_ = false;
  int column_ = 0;
};

}  // namespace ferrule

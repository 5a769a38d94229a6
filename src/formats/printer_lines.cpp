/*
 * Turns text into printer bytes, keeping the column between apply calls so that a line written in
 * pieces still wraps where it should; start resets it.
 */
#include "formats/printer_lines.hpp"

namespace ferrule {

int printer_number(std::string_view device) {
  if (!device.empty() && device.back() == ':') device.remove_suffix(1);
  if (device.size() != 4) return 0;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (lower(device[0]) != 'l' || lower(device[1]) != 'p' || lower(device[2]) != 't') return 0;
  if (device[3] < '1' || device[3] > '3') return 0;
  return device[3] - '0';
}

void PrinterLines::start(int width, bool for_echo) {
  width_ = width;
  cr_alone_ = for_echo && width == unlimited_printer_width;
  column_ = 0;
}

std::string PrinterLines::apply(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (c == '\r') {
      out += cr_alone_ ? "\r" : "\r\n";
      column_ = 0;
      continue;
    }
    out.push_back(c);
    if (static_cast<unsigned char>(c) < 32) continue;  // controls take no column
    // At width 80 the line end follows the 80th printable character at once, so the column stays
    // within 0..79. At 255 nothing is counted.
    if (width_ < unlimited_printer_width && ++column_ >= width_) {
      out += "\r\n";
      column_ = 0;
    }
  }
  return out;
}

}  // namespace ferrule

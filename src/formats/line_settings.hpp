// The line's settings: its speed and its format (data bits, parity, stop
// bits), as an open string gives them or the UART's registers set them.
#pragma once

namespace ferrule {

struct LineSettings {
  int data_bits = 7;  // 4-8 in an open string, 5-8 from the UART
  char parity = 'E';  // E O N M S
  int stop_bits = 1;  // 1 or 2
  int speed = 300;    // bits per second
  bool operator==(const LineSettings&) const = default;
};

}  // namespace ferrule

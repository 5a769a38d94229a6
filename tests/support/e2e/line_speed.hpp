// The speed a tty is set to, read with TCGETS2 so that a rate outside the
// classic table (450) reads back as the number it was given.
#pragma once

#include <optional>
#include <string>

namespace ferrule::e2e {

struct LineSpeed {
  unsigned input = 0;
  unsigned output = 0;
  bool stop_bits_2 = false;  // CSTOPB; a pty keeps it, unlike size and parity
};

// Opens the device path without becoming its controlling tty; nothing when it cannot be read.
std::optional<LineSpeed> read_line_speed(const std::string& device_path);

}  // namespace ferrule::e2e

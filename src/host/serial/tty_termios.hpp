// Line settings of a tty through the kernel's termios2 interface, which takes
// any speed (450 baud included), not only the B-constant table. Kept apart
// because <asm/termbits.h> cannot share a file with <termios.h>.
#pragma once

#include <string>

#include "formats/line_settings.hpp"

namespace ferrule::host {

// The settings a tty had, kept to be put back.
struct TtyState {
  alignas(8) unsigned char bytes[64];
  bool valid = false;
};

bool save_tty_state(int fd, TtyState& state);
// Async-signal-safe: one ioctl.
void restore_tty_state(int fd, const TtyState& state);

// Each applies, reads back and returns "" when the device took the change, or
// why not ("does not take 450 baud (runs at 300)").
// `parity_check`: parity errors are marked in the data for the reader.
std::string apply_raw_line(int fd, const LineSettings& line, bool parity_check);
std::string apply_format(int fd, int data_bits, char parity, int stop_bits);
std::string apply_speed(int fd, int baud);
// The output speed the tty reports; 0 when it cannot be read.
int read_speed(int fd);

}  // namespace ferrule::host

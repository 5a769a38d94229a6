// The line format written straight into the UART's line control register.
#pragma once

namespace ferrule {

struct Program;
struct State;

// From parity and data_bits; one stop bit; also ends a break.
void set_line_format(Program& p);
// 8 data bits, no parity on the line; the settings keep the user's format.
void switch_to_8_bits(Program& p);
// A binary, XMODEM, YMODEM or ZMODEM transmission, or an "=B" or protocol receive, is running.
bool eight_bit_transfer_running(const State& s);
// At the end of a transfer: the user's format comes back only when no other
// transfer still needs the line at 8 bits.
void restore_line_format(Program& p);
// Until the line status register shows the transmitter empty.
void wait_transmitter_empty(Program& p);

}  // namespace ferrule

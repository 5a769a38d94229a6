// The serial line as every command sees it: reopening it with an open string,
// the 450-baud switch, the open string of the four line settings, the
// terminal switches of the defaults, and reading what waits.
#pragma once

#include <string>

#include "platform/serial.hpp"

namespace ferrule {

struct Program;

// Puts `open_string` on the line; comm_device follows it, and the reopen ends
// a 450-baud switch. A change of speed, format or LF alone is made on the open
// line with DTR kept up, so a call survives it.
void reopen_serial_device(Program& p, const std::string& open_string);
// Closes the line and opens it with `open_string`: DTR drops for a moment,
// which hangs up a modem that obeys it. Otherwise as reopen_serial_device.
void drop_and_reopen_serial_device(Program& p, const std::string& open_string);
// Divisor 256 through the UART's latch: the open line runs at 450 baud.
void set_450_baud(Program& p);
// comm_port, baud_rate, parity, data_bits, stop_bits and comm_init as one open string.
std::string build_open_string(const Program& p);
// Echo, messages, strip pairs and pacing as the defaults have them.
void apply_default_switches(Program& p);
// Reads until nothing is waiting: a remote that keeps sending cannot hide an
// answer behind the 255-character cap of one read.
std::string read_all_waiting(Program& p);

// The call a routine lives on has ended: the line's carrier has fallen since
// `drops` was noted from SerialPort::carrier_drops when the routine began.
// A routine that reads the line sees the fall after what came before it; one
// that reads nothing meanwhile asks for the falls received too.
bool call_lost_since(Program& p, unsigned drops, Drops counted = Drops::read);
inline constexpr const char* carrier_lost_text = "***Carrier lost";
// Row 25 once a routine has ended with its call.
void show_carrier_lost(Program& p);
// Row 25 once a transfer has ended: why it ended early (transfer_note), if it did.
void show_transfer_note(Program& p);

}  // namespace ferrule

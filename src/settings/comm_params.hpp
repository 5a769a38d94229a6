// The serial line as the program sees it: reopening it, the 450-baud switch,
// the status block and the Alt-P parameters screen.
#pragma once

#include <string>

namespace ferrule {

struct Program;
enum class Next;

// Closes the line and opens it with `open_string`; comm_device follows it.
void reopen_serial_device(Program& p, const std::string& open_string);
// Divisor 256 through the UART's latch: the open line runs at 450 baud.
void set_450_baud(Program& p);
void show_parameter_status(Program& p);
Next parameter_screen(Program& p);

}  // namespace ferrule

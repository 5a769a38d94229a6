// Leaving the program: the Alt-X command and the two endings.
#pragma once

namespace ferrule {

struct Program;
enum class Next;

Next exit_command(Program& p);
[[noreturn]] void exit_program(Program& p, int status);
// No serial port to be had: the message, the reason, the goodbye; status 1.
[[noreturn]] void no_serial_port_exit(Program& p);

}  // namespace ferrule

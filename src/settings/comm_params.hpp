// The status block and the Alt-P parameters screen (the line routines
// themselves are in core/serial_line.hpp).
#pragma once

#include "core/serial_line.hpp"

namespace ferrule {

struct Program;
enum class Next;

void show_parameter_status(Program& p);
Next parameter_screen(Program& p);

}  // namespace ferrule

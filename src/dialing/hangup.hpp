// Alt-H: the modem to command state with "+++", "ATH0", and the line
// closed and opened again, which drops DTR whatever the modem answered.
#pragma once

namespace ferrule {

struct Program;
enum class Next;

Next hangup_command(Program& p);

}  // namespace ferrule

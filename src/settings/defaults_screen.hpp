// Alt-F: the 29 defaults edited in place, accepted, optionally written, put on the line.
#pragma once

namespace ferrule {

struct Program;
enum class Next;

Next defaults_screen(Program& p);

}  // namespace ferrule

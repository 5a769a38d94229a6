#pragma once

namespace ferrule {

struct Program;
enum class Next;

// Home: the command summary boxed in columns 39 to 78 over the terminal text.
Next show_command_summary(Program& p);

}  // namespace ferrule

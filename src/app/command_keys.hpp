// Extended keys in terminal mode: the command-key table and the key texts.
#pragma once

namespace ferrule {

struct Program;
enum class Next;

Next dispatch_command_key(Program& p);

}  // namespace ferrule

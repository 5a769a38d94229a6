// Alt-G: the current directory of the logged drive, shown and changed.
#pragma once

#include "core/next.hpp"

namespace ferrule {

struct Program;

Next change_dir_command(Program& p);
void show_current_dir(Program& p);

}  // namespace ferrule

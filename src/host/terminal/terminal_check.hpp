// Whether the program can draw its screen here: standard input and output are
// terminals, and TERM names a terminal that can move its cursor.
#pragma once

#include <string>

namespace ferrule::host {

// "" when the terminal can be used, else why not in one line ("standard
// input is not a terminal").
std::string terminal_unusable(int in_fd, int out_fd, const char* term);

}  // namespace ferrule::host

// What hang-up and redial do to the modem line.
#pragma once

#include <string>

namespace ferrule {

struct Program;

// Reads until nothing is waiting: a remote that keeps sending cannot hide an
// answer behind the 255-character cap of one read.
std::string read_all_waiting(Program& p);
// Closes the line and opens it again with comm_device; the close drops DTR
// and RTS, and the open ends a 450-baud switch.
void reopen_comm_device(Program& p);

}  // namespace ferrule

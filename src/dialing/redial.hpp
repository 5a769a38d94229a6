// Alt-Q: dialling the last number again, pass after pass, until the remote
// answers or the user gives up with the space bar.
#pragma once

namespace ferrule {

struct Program;
enum class Next;

// last_number must not be empty.
Next redial_command(Program& p);

}  // namespace ferrule

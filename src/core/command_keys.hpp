// Extended keys in terminal mode: the dispatcher, the core's small commands,
// key texts and the temporary Alt-key entry on row 25.
#pragma once

namespace ferrule {

struct Program;
enum class Next;

Next dispatch_command_key(Program& p);
// Shift-Tab starts it (`start`); the terminal loop comes back to it after
// showing received characters.
Next tempkey_entry_loop(Program& p, bool start);

}  // namespace ferrule

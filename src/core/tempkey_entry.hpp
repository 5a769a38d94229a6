// Temporary Alt-key entry on row 25 (Shift-Tab).
#pragma once

namespace ferrule {

struct Program;
enum class Next;

// `start`: Shift-Tab was pressed; otherwise the terminal loop comes back to
// it after showing received characters.
Next tempkey_entry_loop(Program& p, bool start);

}  // namespace ferrule

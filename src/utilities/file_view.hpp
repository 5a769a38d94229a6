// View (Alt-V) and delete (Alt-Y): a file asked for through the file prompt
// and read on borrowed_channel, shown page by page or, before it is deleted, by
// its first five lines.
#pragma once

namespace ferrule {

struct Program;
enum class Next;

// Pages of 20 rows, the blank key for the next one, Alt-V to stop.
Next view_command(Program& p);
// The first lines, then "(y/n)?": only Y or y deletes.
Next delete_command(Program& p);

}  // namespace ferrule

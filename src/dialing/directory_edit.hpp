// The revise prompt of the directory screen: entries, the dialing command,
// the long-distance numbers and append strings, clearing entries.
#pragma once

#include <string>
#include <string_view>

namespace ferrule {

struct Program;

// Ends with the page to be drawn again.
void revise_prompt(Program& p);
// Entry `entry` of the page shown; `entry_text` is the reply as typed, a copy:
// the answers that follow overwrite the reply.
void revise_entry(Program& p, int entry, std::string entry_text);
// The text of record 2, 3 or 4, asked for at row 21.
void change_dial_text(Program& p, std::string_view prompt, int record);
// Asks for a range of entries and clears it once confirmed.
void clear_entries_command(Program& p);
void clear_prompt_area(Program& p);
void clear_prompt_line(Program& p);

}  // namespace ferrule

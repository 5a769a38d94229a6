// Row 25: the help line, the temporary-key line, status messages; split-screen typing.
#pragma once

#include <string>

namespace ferrule {

struct Program;

void draw_line25_default(Program& p);
void draw_help_line(Program& p);
void redraw_line25(Program& p);
void show_alt_keys(Program& p);
void show_status_message(Program& p);
// What became of the serial line (lost, back) since it was last asked, on row 25.
void show_line_news(Program& p);
void split_toggle(Program& p);
// Row 25 as the split-screen editor left it, the cursor at its typing position.
void show_split_line(Program& p);
// Takes a typed key or key text while split_screen is on; sends the line on Enter.
void split_editor(Program& p, const std::string& key);

}  // namespace ferrule

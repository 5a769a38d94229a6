// Start-up and the top level: the steps before the terminal loop, and the
// owner of the points that restart them or end the program.
#pragma once

namespace ferrule {

struct Program;

// Runs the program to its end; returns the exit status.
int run_program(Program& p);

void show_acknowledgements(Program& p);
void draw_title_screen(Program& p);

}  // namespace ferrule

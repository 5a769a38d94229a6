// The terminal loop: the trampoline over the entry points of core/next.hpp.
#pragma once

#include "core/next.hpp"

namespace ferrule {

struct Program;

// Runs one entry point and returns the next.
Next run_step(Program& p, Next next);
// The loop itself, owner of the terminal-mode resume points. Returns only by
// a ResumeAt for start-up (or a ProgramExit).
void terminal_mode(Program& p);
// Before the loop goes on after a rule: a borrowed
// channel is closed, a running capture holds its channel again, a running
// transmission has its file open, and the line is open.
void put_back_channel_plan(Program& p);

}  // namespace ferrule

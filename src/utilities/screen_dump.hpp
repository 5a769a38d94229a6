// Alt-S: rows 1-24, columns 1-79, appended to screendump_file as 79-byte lines
// with three closing lines, on the borrowed channel.
#pragma once

#include <string>
#include <string_view>

#include "core/next.hpp"

namespace ferrule {

struct Program;

Next screen_dump_command(Program& p);
// Tone, beep, the borrowed channel closed, row 25 redrawn, the cursor back.
Next dump_closing_steps(Program& p);

// "===FERRULE SCREENDUMP - " + date + " at " + time + "==="
std::string dump_title(std::string_view date, std::string_view time);

}  // namespace ferrule

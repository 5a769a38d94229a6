// Alt-Z: the minutes since connect_time, in a box at the top right.
#pragma once

#include <string_view>

namespace ferrule {

struct Program;
enum class Next;

// Minutes from `from` to `to`, both "hh:mm..." (seconds ignored), across
// midnight; 0 when `from` is "--" (no call yet).
int elapsed_minutes(std::string_view from, std::string_view to);
Next show_elapsed_time(Program& p);

}  // namespace ferrule

// Alt-I and Alt-U: the ten Alt-1..Alt-0 texts loaded from and saved into a
// text file of ten quoted lines, a CR written as the CR substitute.
#pragma once

#include <string>
#include <string_view>

#include "core/next.hpp"

namespace ferrule {

struct Program;

Next load_alt_keys_command(Program& p);
Next save_alt_keys_command(Program& p);

// Beep, "===CANCELLED===", back to the terminal loop.
Next cancel_command(Program& p);

// The conversions of a key text for its file; an empty substitute stands for "}".
std::string cr_to_substitute(std::string_view text, std::string_view cr_substitute);
std::string substitute_to_cr(std::string_view text, std::string_view cr_substitute);

}  // namespace ferrule

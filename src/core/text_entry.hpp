// Reading typed answers: read_reply, continue_reply, upper_reply, erase_left.
#pragma once

#include <string_view>

#include "formats/keys.hpp"

namespace ferrule {

struct Program;

// Empties reply; entry_max 0 means 255. Keys in `refused` beep and are not taken.
void read_reply(Program& p, std::string_view refused = {});
// Extends the proposed reply already shown.
void continue_reply(Program& p, std::string_view refused = {});
void upper_reply(Program& p);
void erase_left(Program& p);
// A control character shown highlighted as the character 64 higher.
void show_control_char(Program& p, unsigned char c);
// Waits for one key without showing it.
Key wait_key(Program& p);

}  // namespace ferrule

// The one line that dials: the dialing command and the number, sent together.
#pragma once

#include <string_view>

namespace ferrule {

struct Program;

// Sends dial_command + number and a carriage return as one line; last_number
// becomes the number and connect_time the time of day.
void send_dial_line(Program& p, std::string_view number);

}  // namespace ferrule

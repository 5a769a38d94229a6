// Acting on a received escape sequence once the collector has it whole:
// colours and attributes (m, J), cursor position (f), music (SO), screen mode
// (]) and a line typed by the local user for the remote (vertical bar). Every
// parameter is checked here, so received text never makes a service fail: a
// sequence the program cannot act on is ended with no action.
#pragma once

#include <optional>
#include <string_view>

namespace ferrule {

struct Program;

// The value of the two-character field at `position` (1 for the ESC) of
// `seq`: blanks skipped, an optional sign, then digits; 0 without digits.
// A field at the last character is that character alone; nothing when the
// field starts outside the sequence.
std::optional<int> escape_field_value(std::string_view seq, int position);

// Acts on the sequence in p.s.screen.escape (esc_seq, esc_final) and ends it.
void process_escape_sequence(Program& p);

}  // namespace ferrule

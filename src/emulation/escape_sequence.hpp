// Received escape sequences, collected by the incoming path and handed over
// when a final character arrives.
#pragma once

namespace ferrule {

struct Program;

enum class EscapeOutcome { ended, keep_collecting, abandoned };

// Final characters: position 1-8 in "fmJ", SO, "]", "|", "[", ESC; 0 when not final.
int escape_final_position(char c);

EscapeOutcome process_escape_sequence(Program& p);

}  // namespace ferrule

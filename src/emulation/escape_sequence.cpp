#include "emulation/escape_sequence.hpp"

#include "core/program.hpp"

namespace ferrule {

// A complete sequence is taken off the screen and nothing more is done with
// it: its actions (colours, cursor, music, mode, prompt) are not interpreted.
EscapeOutcome process_escape_sequence(Program&) { return EscapeOutcome::ended; }

}  // namespace ferrule

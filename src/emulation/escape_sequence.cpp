#include "emulation/escape_sequence.hpp"

#include "core/program.hpp"

namespace ferrule {

// The sequences' actions (colours, cursor, music, mode, prompt) are not
// interpreted yet: a complete sequence is dropped, so it never shows as text.
EscapeOutcome process_escape_sequence(Program&) { return EscapeOutcome::ended; }

}  // namespace ferrule

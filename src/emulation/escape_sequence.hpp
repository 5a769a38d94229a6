// Acting on a received escape sequence once the collector has it whole.
#pragma once

namespace ferrule {

struct Program;

enum class EscapeOutcome {
  ended,      // the sequence is done with; showing goes on after it
  abandoned,  // the rest of the batch was dropped (rx_text emptied)
};

// The sequence is in p.s.escape (esc_seq, esc_final).
EscapeOutcome process_escape_sequence(Program& p);

}  // namespace ferrule

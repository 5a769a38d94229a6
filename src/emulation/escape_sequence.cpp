#include "emulation/escape_sequence.hpp"

#include "core/program.hpp"

namespace ferrule {

int escape_final_position(char c) {
  switch (c) {
    case 'f':
      return 1;
    case 'm':
      return 2;
    case 'J':
      return 3;
    case 14:
      return 4;
    case ']':
      return 5;
    case '|':
      return 6;
    case '[':
      return 7;
    case 27:
      return 8;
    default:
      return 0;
  }
}

// The sequences' actions (colours, cursor, music, mode, prompt) come with the
// emulation; until then a sequence that reaches its final character is dropped,
// and "ESC [" keeps collecting so the parameters after it are not shown.
EscapeOutcome process_escape_sequence(Program& p) {
  const std::string& seq = p.s.esc_seq;
  if (seq.size() == 2 && seq[1] == '[') return EscapeOutcome::keep_collecting;
  return EscapeOutcome::ended;
}

}  // namespace ferrule

/*
 * Gathers a sequence one character at a time and reports when it is whole; after that the caller
 * must call end(), or following characters join the old sequence.
 */
#include "core/escape_collector.hpp"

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

EscapeEvent EscapeCollector::feed(char c) {
  if (c == 27) {
    if (esc_seq.size() >= 2) end();
    esc_active = true;
  }
  if (!esc_active) return EscapeEvent::plain;
  if (esc_seq.size() >= limit) {
    end();
    return feed(c);
  }
  esc_seq += c;
  const int position = escape_final_position(c);
  // The opening ESC is itself in the final table, so the length test keeps it from completing
  // alone.
  if (esc_seq.size() < 2 || position == 0) return EscapeEvent::collecting;
  // "[" introduces parameters (or is one): the final character comes after them.
  if (c == '[') return EscapeEvent::collecting;
  esc_final = position;
  return EscapeEvent::complete;
}

}  // namespace ferrule

// Collecting a received escape sequence: bytes in, events out. It sees every
// received character but DEL and BS (the incoming path takes those first) and
// keeps the sequence until its final character arrives. Pure: no services.
// Nothing it does depends on where a batch of received text ends.
#pragma once

#include <cstddef>
#include <string>

namespace ferrule {

// Final characters: position 1-8 in "fmJ", SO, "]", "|", "[", ESC; 0 when not final.
int escape_final_position(char c);

enum class EscapeEvent {
  plain,       // not in a sequence: the character is text to show
  collecting,  // taken into the sequence
  complete,    // the sequence ended with its final character (esc_final)
};

struct EscapeCollector {
  static constexpr std::size_t limit = 255;

  bool esc_active = false;
  std::string esc_seq;
  int esc_final = 0;

  // An ESC inside a sequence drops what was collected and starts a new one
  // (ESC ESC is a complete two-character sequence). A character that would
  // take the sequence past `limit` ends it unused and is taken afresh.
  EscapeEvent feed(char c);
  // The sequence is done with: the next character is text again.
  void end() {
    esc_active = false;
    esc_seq.clear();
    esc_final = 0;
  }
};

}  // namespace ferrule

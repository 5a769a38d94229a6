// The two character paths of terminal mode and the printer-echo buffer.
#pragma once

#include <string>

namespace ferrule {

struct Program;
enum class Next;

enum class PassFrom { start, read, show };

// One batch of received characters; continues at the loop's after_batch
// (or the top of the loop after the IBM 3101 emulation took the batch).
Next serial_pass(Program& p, PassFrom from = PassFrom::start);
// key_in through margin alarm, echo, printer echo, split screen, serial line.
// `typed_key`: a single typed key (the backspace test comes first).
Next outgoing_text(Program& p, bool typed_key);
// Moves whole lines from print_buffer to the printer.
void print_pending(Program& p);
// Appends to print_buffer, which holds at most 255 characters.
void append_print_buffer(Program& p, const std::string& text);

}  // namespace ferrule

// The two character paths of terminal mode and the printer-echo buffer.
#pragma once

#include <string>
#include <string_view>

namespace ferrule {

struct Program;
enum class Next;

// Where a pass starts: at the top, at reading the batch, after its capture
// write, at showing it, at showing what is left of it after an escape
// sequence, or once it is shown.
enum class PassFrom { start, read, captured, show, rest, end };

// One batch of received characters; continues at the loop's after_batch, or
// at escape_sequence when a received sequence is complete.
Next serial_pass(Program& p, PassFrom from = PassFrom::start);
// Typed text through margin alarm, echo, printer echo, split screen, serial
// line. `typed_key`: the character key in key_in (the backspace test comes
// first); otherwise the command key's text in key_text.
Next outgoing_text(Program& p, bool typed_key);
// A clear that comes from the line: rows 1-24 blank in the colours in force,
// the cursor at 1,1, row 25 (the status line) left as it was.
void clear_from_line(Program& p);
// Appends received text to the capture file, unchanged, while a capture is on.
void capture_text(Program& p, std::string_view text);
// Moves whole lines from print_buffer to the printer.
void print_pending(Program& p);
// Appends to print_buffer, which holds at most 255 characters.
void append_print_buffer(Program& p, const std::string& text);

}  // namespace ferrule

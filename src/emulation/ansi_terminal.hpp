// The ANSI terminal: each received batch read by the ANSI reading (the
// default) and acted on here, on rows 1-24 of the screen; row 25 is never
// written from the line. Replies the host asks for (cursor position, status,
// device attributes) go out through the send path in order with typed text.
#pragma once

namespace ferrule {

struct Program;
enum class Next;

// The batch in rx_text from rx_pos on. Continues at escape_sequence for a
// sequence of the classic shape (screen mode, line prompt), which then hands
// the rest of the batch back here, or at the end of the pass.
Next process_ansi_text(Program& p);

}  // namespace ferrule

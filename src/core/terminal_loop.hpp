// The terminal loop as a trampoline: every step returns the entry point it
// continues at; no handler calls the loop or jumps into another handler.
#pragma once

namespace ferrule {

struct Program;

enum class Next {
  terminal_loop,     // top of the loop
  handle_key,        // key_in was just typed
  send_typed_text,   // key_in is a key text to send
  after_send,        // test for waiting serial input
  serial_pass,       // one batch of received characters
  serial_pass_read,  // the incoming path from reading the batch
  serial_pass_show,  // the incoming path from showing the batch
  after_batch,       // the loop's steps after a batch: key, more input, XON
  tempkey_entry,     // back into temporary Alt-key entry
};

// Runs one entry point and returns the next.
Next run_step(Program& p, Next next);
// The loop itself, owner of the terminal-mode resume points. Returns only by
// a ResumeAt for start-up (or a ProgramExit).
void terminal_mode(Program& p);

}  // namespace ferrule

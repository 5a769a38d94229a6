// The entry points of the terminal loop. Every handler returns the one it
// continues at; the loop is a trampoline over them, so no handler calls the
// loop or jumps into another handler.
#pragma once

namespace ferrule {

enum class Next {
  terminal_loop,         // top of the loop
  handle_key,            // key_in was just typed
  send_typed_text,       // key_text is a key text to send
  after_send,            // test for waiting serial input
  serial_pass,           // one batch of received characters
  serial_pass_read,      // the incoming path from reading the batch
  serial_pass_captured,  // the incoming path after the batch went to the capture
  serial_pass_show,      // the incoming path from showing the batch
  serial_pass_rest,      // the incoming path, showing the rest of the batch
  serial_pass_end,       // the incoming path once the batch is shown
  ansi_text,             // the ANSI terminal shows the batch from rx_pos on
  escape_sequence,       // a received escape sequence is complete: act on it
  after_batch,           // the loop's steps after a batch: key, more input, XON
  ibm3101_text,          // the IBM 3101 emulation shows the batch
  tempkey_entry,         // back into temporary Alt-key entry
  end_capture,           // the running receive ends (after a full disk)
  stop_transmit,         // the running transmission stops (its file cannot be read)
  dump_closing,          // the screen dump's closing steps (also after a full disk elsewhere)
};

}  // namespace ferrule

// Steps named by the error handler's rules, and the points it resumes at.
// A StepGuard marks the step the program is in; when a Failure unwinds through
// it, the innermost guard records its step. The step's number is the place
// number of the unrecoverable report.
#pragma once

namespace ferrule {

enum class Step {
  none = 0,
  terminal_loop = 100,
  serial_pass = 110,
  serial_send = 112,
  escape_collect = 115,
  play_from_sequence = 117,
  print_buffer_append = 120,
  print_pending = 130,
  print_pending_line = 131,
  printer_echo_on = 140,
  startup_read_ld = 205,
  startup_rebuild_ld = 206,
  startup_open_defaults = 207,
  startup_read_defaults_marker = 208,
  startup_read_defaults_pairs = 209,
  startup_delete_defaults = 210,
  parse_printer_width = 211,
  startup_open_serial = 213,
  write_defaults_file = 300,
  defaults_screen_reopen = 330,
  dial_entry_reopen = 420,
  dial_entry_strip = 421,
  disk_probe = 510,
  free_space_query = 511,
  file_listing = 512,
  file_prompt_open = 514,
  capture_write = 520,
  xmodem_record_write = 540,
  xmodem_record_read = 550,
  transmit_read = 531,
  dump_open = 610,
  dump_write = 611,
  load_key_file = 711,
  write_key_record = 712,
  alt_keys_load_open = 740,
  alt_keys_load_read = 741,
  alt_keys_save_open = 742,
  alt_keys_save_write = 743,
  view_read_line = 615,
  delete_remove = 620,
};

// Where execution continues after a rule has run. Each point has one owner:
//   terminal_loop, serial_pass_read (reading the batch again),
//   serial_pass_show (showing what is left of the batch): the terminal loop;
//   print_pending_return, print_line_again: print_pending;
//   startup_load_defaults, startup_rebuild_defaults (silently),
//   startup_reinit_defaults (with the message), startup_builtin_values (the
//   built-in values in memory only), startup_open_line: the top level, which restarts
//   start-up there (after disk trouble in terminal mode too);
//   defaults_screen_edit: the set-new-defaults screen;
//   revise_prompt: the dialing directory screen, after a dial it refused;
//   startup_rebuild_ld: start-up, which writes LDAPPEND.DAT anew and reads it again;
//   parse_next_item: parse_defaults;
//   exit_no_serial_port: the top level, which ends the program;
//   free_space_end, free_space_query: show_free_space;
//   listing_free_space: list_files_and_space (the free space after a failed listing);
//   file_prompt_again: ask_file_spec, from its first step;
//   end_capture: the terminal loop, which ends the running receive;
//   xmodem_receive_wait, xmodem_receive_cancel: xmodem_receive (the wait for a
//   block, cancel by receiver); xmodem_transmit_wait, xmodem_transmit_cancel:
//   xmodem_transmit (the wait for an answer or the start, cancel by transmitter);
//   stop_transmit: the terminal loop, which stops the running transmission;
//   dump_closing: the terminal loop, which runs the screen dump's closing steps
//   (tone, beep, borrowed channel closed, row 25) whatever command was running;
//   alt_keys_load_again, alt_keys_save_again: the Alt-I and Alt-U commands, from their first step;
//   startup_load_keys: the top level, which restarts start-up at the key file
//   (keeping a line that is open);
//   view_next_row: view_command, the page's next row;
//   delete_end: delete_command, its closing step.
enum class Resume {
  terminal_loop,
  serial_pass_read,
  serial_pass_show,
  print_pending_return,
  print_line_again,
  startup_load_defaults,
  startup_rebuild_defaults,
  startup_reinit_defaults,
  startup_builtin_values,
  startup_open_line,
  defaults_screen_edit,
  revise_prompt,
  startup_rebuild_ld,
  parse_next_item,
  exit_no_serial_port,
  free_space_end,
  free_space_query,
  listing_free_space,
  file_prompt_again,
  end_capture,
  xmodem_receive_wait,
  xmodem_receive_cancel,
  xmodem_transmit_wait,
  xmodem_transmit_cancel,
  stop_transmit,
  dump_closing,
  alt_keys_load_again,
  alt_keys_save_again,
  startup_load_keys,
  view_next_row,
  delete_end,
};

// Thrown once a rule has run, for the owner of the point to catch.
struct ResumeAt {
  Resume point;
};

// The handler's bookkeeping: the step a failure came from, and whether a
// rule is running (a failure then is unrecoverable).
struct FailureTrace {
  Step failing_step = Step::none;
  bool handler_busy = false;

  // The recorded step, cleared for the next failure.
  Step take_step() {
    const Step s = failing_step;
    failing_step = Step::none;
    return s;
  }
};

class StepGuard {
 public:
  StepGuard(FailureTrace& trace, Step step);
  ~StepGuard();
  StepGuard(const StepGuard&) = delete;
  StepGuard& operator=(const StepGuard&) = delete;

 private:
  FailureTrace& trace_;
  Step step_;
  int uncaught_;
};

}  // namespace ferrule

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

// Where execution continues after a rule has run. Each point has one owner,
// named in resume_owners below: the routine that catches it and goes on there.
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

// The last point above: the owner table covers every point up to it.
constexpr Resume last_resume_point = Resume::delete_end;

// The routines that own resume points.
enum class Owner {
  terminal_loop,     // terminal_mode
  print_pending,     // print_pending, printing the echoed lines
  top_level,         // run_program: restarts start-up or ends the program
  defaults_screen,   // the set-new-defaults screen
  directory_screen,  // the dialing directory, after a dial it refused
  parse_defaults,    // parse_defaults, at the next item
  free_space,        // show_free_space
  file_listing,      // list_files_and_space, the free space after a failed listing
  file_prompt,       // ask_file_spec, from its first step
  xmodem_receive,    // the wait for a block, cancel by receiver
  xmodem_transmit,   // the wait for an answer or the start, cancel by transmitter
  alt_keys_load,     // the Alt-I command, from its first step
  alt_keys_save,     // the Alt-U command, from its first step
  file_view,         // view_command, the page's next row
  file_delete,       // delete_command, its closing step
};

struct ResumeOwner {
  Resume point;
  Owner owner;
};

// Which owner goes on at each point. Start-up restarts at the top level
// (after disk trouble in terminal mode too); end_capture, stop_transmit and
// dump_closing are the terminal loop's steps that end a running receive, a
// running transmission or the screen dump, whatever command was running.
constexpr ResumeOwner resume_owners[] = {
    {Resume::terminal_loop, Owner::terminal_loop},
    {Resume::serial_pass_read, Owner::terminal_loop},  // reading the batch again
    {Resume::serial_pass_show, Owner::terminal_loop},  // showing what is left of the batch
    {Resume::end_capture, Owner::terminal_loop},
    {Resume::stop_transmit, Owner::terminal_loop},
    {Resume::dump_closing, Owner::terminal_loop},
    {Resume::print_pending_return, Owner::print_pending},
    {Resume::print_line_again, Owner::print_pending},
    {Resume::startup_rebuild_ld, Owner::top_level},  // LDAPPEND.DAT written anew, read again
    {Resume::startup_load_defaults, Owner::top_level},
    {Resume::startup_rebuild_defaults, Owner::top_level},  // silently
    {Resume::startup_reinit_defaults, Owner::top_level},   // with the message
    {Resume::startup_builtin_values, Owner::top_level},    // the built-in values in memory only
    {Resume::startup_load_keys, Owner::top_level},         // keeping a line that is open
    {Resume::startup_open_line, Owner::top_level},
    {Resume::exit_no_serial_port, Owner::top_level},
    {Resume::defaults_screen_edit, Owner::defaults_screen},
    {Resume::revise_prompt, Owner::directory_screen},
    {Resume::parse_next_item, Owner::parse_defaults},
    {Resume::free_space_end, Owner::free_space},
    {Resume::free_space_query, Owner::free_space},
    {Resume::listing_free_space, Owner::file_listing},
    {Resume::file_prompt_again, Owner::file_prompt},
    {Resume::xmodem_receive_wait, Owner::xmodem_receive},
    {Resume::xmodem_receive_cancel, Owner::xmodem_receive},
    {Resume::xmodem_transmit_wait, Owner::xmodem_transmit},
    {Resume::xmodem_transmit_cancel, Owner::xmodem_transmit},
    {Resume::alt_keys_load_again, Owner::alt_keys_load},
    {Resume::alt_keys_save_again, Owner::alt_keys_save},
    {Resume::view_next_row, Owner::file_view},
    {Resume::delete_end, Owner::file_delete},
};

// The owner of a point (the first the table names; a unit test checks there is one).
constexpr Owner owner_of(Resume point) {
  for (const ResumeOwner& row : resume_owners)
    if (row.point == point) return row.owner;
  return Owner::top_level;  // never: every point is in the table
}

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

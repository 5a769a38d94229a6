// The error handler's rule table, tried in order, by error number, failing
// step and state flags. Each rule shows its messages and names where the
// program continues.
#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/program.hpp"
#include "core/status_line.hpp"
#include "core/wrap_words.hpp"
#include "errors/error_trap.hpp"
#include "platform/keyboard.hpp"
#include "settings/defaults.hpp"
#include "transfer/line_format.hpp"
#include "utilities/exit.hpp"
#include "utilities/screen_dump.hpp"

namespace ferrule {
namespace {

constexpr int any = 0;

// The points one rule can name.
struct Points {
  std::array<Resume, 4> at{};
  std::size_t count = 0;
  constexpr Points(std::initializer_list<Resume> points) {
    for (Resume r : points) at[count++] = r;
  }
  constexpr bool has(Resume point) const {
    return std::find(at.begin(), at.begin() + count, point) != at.begin() + count;
  }
};

struct Rule {
  int number;  // `any` matches every number
  Step step;   // Step::none matches every step
  bool (*applies)(const Program& p, const Failure& f);
  Resume (*act)(Program& p, const Failure& f, Step step);
  Points points;  // every point `act` can return
};

bool always(const Program&, const Failure&) { return true; }
bool in_print_pending(Step step) { return step == Step::print_pending || step == Step::print_pending_line; }

void flush_serial_input(Program& p) {
  while (!p.serial.nothing_waiting()) p.serial.read(p.serial.waiting());
}

void printer_off(Program& p) {
  p.s.modes.printout_on = false;
  p.printer.close();
}

// Also a printer that cannot be had at all: the reason goes on row 25.
Resume check_printer(Program& p, const Failure& f, Step step) {
  p.sound.beep();
  show_error_note(p, "CHECK PRINTER");
  printer_off(p);
  if (!f.detail.empty()) {
    p.s.entry.status_msg = f.detail;
    show_status_message(p);
  }
  return step == Step::printer_echo_on ? Resume::terminal_loop : Resume::print_pending_return;
}

Resume time_out(Program& p, const Failure&, Step step) {
  show_error_note(p, "TIMEOUT");
  if (p.s.modes.printout_on) {
    p.s.modes.printout_on = false;
    show_error_note(p, "PRINTOUT OFF");
    p.printer.close();
    return in_print_pending(step) ? Resume::print_pending_return : Resume::terminal_loop;
  }
  show_error_note(p, "CHECK MODEM");
  return Resume::terminal_loop;
}

// Text the line would not take: what still waits for it is dropped. The
// printer has nothing to do with it, so printer echo stays as it is.
Resume send_time_out(Program& p, const Failure&, Step) {
  p.s.line.send_pending.clear();
  show_error_note(p, "TIMEOUT");
  show_error_note(p, "CHECK MODEM");
  return Resume::terminal_loop;
}

// A line that went away says so once, on row 25; the terminal goes on without it.
Resume device_io_error(Program& p, const Failure&, Step) {
  if (p.serial.line_lost()) {
    show_line_news(p);
  } else {
    show_error_note(p, "");
  }
  // A running XMODEM exchange goes on: the receiver waits for a block again,
  // the sender for the answer to the block it has out.
  if (p.s.modes.capture_on && p.s.modes.recv_option == "X") return Resume::xmodem_receive_wait;
  if (p.s.modes.transmit_active && p.s.modes.xmit_option == "X") return Resume::xmodem_transmit_wait;
  return Resume::terminal_loop;
}

bool xmodem_receiving(const Program& p, const Failure&) { return p.s.modes.capture_on && p.s.modes.recv_option == "X"; }

Resume xmodem_disk_full(Program& p, const Failure&, Step) {
  p.sound.beep();
  print_line(p, "*** DISK IS FULL");
  return Resume::xmodem_receive_cancel;
}

// Any other trouble writing a block: cancelled, so that the file never holds
// a block out of its place.
Resume xmodem_record_failed(Program& p, const Failure&, Step) {
  show_error_note(p, "");
  return Resume::xmodem_receive_cancel;
}

Resume xmodem_read_failed(Program& p, const Failure&, Step) {
  show_error_note(p, "");
  return Resume::xmodem_transmit_cancel;
}

Resume receive_overflow(Program& p, const Failure&, Step) {
  p.serial.write_flow_control(State::xoff_char);
  p.s.line.xoff_sent = true;
  show_error_note(p, "OVERFLOW");
  if (p.s.modes.printout_on) {
    show_error_note(p, "PRINTOUT OFF");
    printer_off(p);
  }
  return Resume::terminal_loop;
}

Resume print_buffer_full(Program& p, const Failure&, Step) {
  show_error_note(p, "OVERFLOW--PRINTOUT OFF");
  printer_off(p);
  return Resume::terminal_loop;
}

Resume serial_port_missing(Program& p, const Failure& f, Step) {
  p.serial_failure_detail = f.detail;
  return Resume::exit_no_serial_port;
}

// ESC gives up instead: printer echo goes off.
Resume printer_line_failed(Program& p, const Failure&, Step) {
  p.s.entry.status_msg = "Please check your printer, then press any key. ";
  show_status_message(p);
  const Key key = p.keyboard.wait();
  draw_help_line(p);
  if (key == Key::character('\x1b')) {
    show_error_note(p, "PRINTOUT OFF");
    printer_off(p);
    return Resume::print_pending_return;
  }
  return Resume::print_line_again;
}

Resume escape_too_long(Program& p, const Failure&, Step) {
  flush_serial_input(p);
  p.s.screen.escape.esc_seq.clear();
  return Resume::serial_pass_show;
}

Resume bad_music(Program& p, const Failure&, Step) {
  flush_serial_input(p);
  p.s.screen.escape.esc_seq.clear();
  p.s.received.rx_text.clear();
  return Resume::serial_pass_show;
}

// The file is rewritten once the handler is done, so that disk trouble while
// writing it meets the disk rule instead of ending the program.
Resume rebuild_defaults(Program&, const Failure&, Step) { return Resume::startup_rebuild_defaults; }
Resume reinit_defaults(Program&, const Failure&, Step) { return Resume::startup_reinit_defaults; }

// A line that cannot be opened with the built-in parameters either is not
// the file's fault: leave with the reason instead of rebuilding it again.
Resume serial_open_refused(Program& p, const Failure& f, Step) {
  if (p.s.line.comm_device == builtin_open_string()) {
    p.serial_failure_detail =
        f.detail.empty() ? std::string(error_text(f.number)) + " opening " + p.s.line.comm_device : f.detail;
    return Resume::exit_no_serial_port;
  }
  return Resume::startup_reinit_defaults;
}

// An adapter chosen in the defaults file that has no device behind it: say how to give it one.
Resume no_adapter_at_startup(Program& p, const Failure& f, Step) {
  p.serial_failure_detail = f.detail;
  if (p.s.line.comm_port == "COM2:" && f.detail.empty())
    p.serial_failure_detail = "COM2: has no device: use --com2 DEVICE, or choose COM1: in ferrule.def";
  return Resume::exit_no_serial_port;
}

Resume invalid_parameter(Program& p, const Failure&, Step) {
  p.sound.beep();
  blank_row(p, 22);
  print_at(p, 22, 31, "***  Invalid communication parameter.  Try again.");
  return Resume::defaults_screen_edit;
}

// The file and the system's reason, as the failure tells them.
std::string disk_reason(const Program& p, const Failure& f) {
  return f.detail.empty() ? p.s.names.defaults_file + ": " + std::string(error_text(f.number)) : f.detail;
}

std::string key_file_reason(const Program& p, const Failure& f) {
  return f.detail.empty() ? p.s.names.key_file + ": " + std::string(error_text(f.number)) : f.detail;
}

bool rereads_defaults(Step step) {
  return step == Step::startup_open_defaults || step == Step::startup_read_defaults_marker ||
         step == Step::startup_delete_defaults;
}

Resume disk_trouble(Program& p, const Failure& f, Step step) {
  p.sound.beep();
  if (p.console.cursor_col() != 1) print_line(p);  // after a prompt, on a line of its own
  const bool again = f.number == p.disk_failure_number && step == p.disk_failure_step;
  if (rereads_defaults(step) && again) {
    // The same trouble again: go on with the built-in values rather than ask forever.
    p.startup_notice = "Built-in settings in use: " + without_folders(disk_reason(p, f));
    return Resume::startup_builtin_values;
  }
  if (step == Step::load_key_file && again) {
    // The keys stay as they are; start-up goes on without the key file.
    p.startup_notice = "Function keys not loaded: " + without_folders(key_file_reason(p, f));
    return Resume::startup_open_line;
  }
  p.disk_failure_number = f.number;
  p.disk_failure_step = step;
  print_line(p, "*** Can't read/write file in the default drive.");
  print_line(p, "*** " + disk_reason(p, f));
  print_line(p, "Correct and hit any key to resume..");
  p.keyboard.wait();
  if (rereads_defaults(step)) return Resume::startup_load_defaults;
  if (step == Step::write_defaults_file) p.startup_notice = "Not saved: " + without_folders(disk_reason(p, f));
  return Resume::startup_load_keys;
}

// A pipe or a device where the defaults file should be: a damaged file, with the reason.
Resume defaults_not_a_file(Program& p, const Failure& f, Step) {
  p.startup_notice = f.detail;
  return Resume::startup_reinit_defaults;
}

// Start-up writes LDAPPEND.DAT anew once the handler is done; when that fails
// too, the two strings stay empty and start-up goes on.
Resume rebuild_ld(Program&, const Failure&, Step) { return Resume::startup_rebuild_ld; }
Resume ld_left_empty(Program& p, const Failure&, Step) {
  p.s.dial.ld_plus_append.clear();
  p.s.dial.ld_minus_append.clear();
  return Resume::startup_load_defaults;
}

// The entry number as typed, without its service prefixes, is still the reply.
Resume refused_entry(Program& p, std::string_view why) {
  p.sound.beep();
  print_at(p, 20, 1, std::string(why) + p.s.entry.reply);
  return Resume::revise_prompt;
}
Resume invalid_entry_parameters(Program& p, const Failure&, Step) {
  return refused_entry(p, "*** Invalid parameters for entry #");
}
Resume invalid_entry_stripping(Program& p, const Failure&, Step) {
  return refused_entry(p, "*** Invalid stripping for entry #");
}

// The free-space display: a drive that is not ready ends it; any other trouble
// of the probe is what the probe expects.
Resume drive_not_ready(Program& p, const Failure&, Step) {
  print_line(p, "DISK  *NOT*  READY!");
  return Resume::free_space_end;
}
Resume probe_refused(Program&, const Failure&, Step) { return Resume::free_space_query; }
Resume no_free_space(Program&, const Failure&, Step) { return Resume::free_space_end; }

Resume no_files_listed(Program& p, const Failure&, Step) {
  p.sound.beep();
  print_line(p, "*** File(s) not found. Try again.");
  return Resume::listing_free_space;
}

bool capturing(const Program& p, const Failure&) { return p.s.modes.capture_on; }

Resume capture_disk_full(Program& p, const Failure&, Step) {
  p.sound.beep();
  print_line(p);
  print_line(p, "===DISK IS FULL===");
  return Resume::end_capture;
}

// The restart cannot carry a capture on: it ends here, the line back to the
// user's format unless another transfer still needs 8 bits.
Resume capture_disk_trouble(Program& p, const Failure& f, Step step) {
  p.s.modes.capture_on = false;
  p.s.modes.recv_option.clear();
  p.s.prompt.recv_binary = false;
  try {
    restore_line_format(p);
    p.files.close(capture_channel);
  } catch (const Failure&) {
    // The disk (or the line) is in trouble already; what was written stays.
  }
  return disk_trouble(p, f, step);
}

Resume file_not_opened(Program& p, const Failure& f, Step) {
  if (p.console.cursor_col() != 1) print_line(p);
  if (f.number == err::too_many_files) print_line(p, "*** Either too many files, or");
  p.sound.beep();
  print_line(p, std::string("*** ") + file_error_text(f.number) + " Try again.");
  return Resume::file_prompt_again;
}

// A file that a capture or a transmission holds is kept.
bool deleting(const Program& p, const Failure&) { return p.s.entry.scan_code == scan::alt_y; }
Resume file_held_open(Program& p, const Failure& f, Step) {
  p.sound.beep();
  if (p.console.cursor_col() != 1) print_line(p);
  print(p, " (not deleted)");
  show_error_note(p, error_text(f.number));
  print_line(p);
  return Resume::delete_end;
}

// A short last page: the row is counted and the page goes on.
Resume view_line_missing(Program&, const Failure&, Step) { return Resume::view_next_row; }

Resume ignore_width(Program&, const Failure&, Step) { return Resume::parse_next_item; }

// The screen dump's file could not be had: nothing is written, the dump ends.
Resume dump_not_opened(Program& p, const Failure&, Step) {
  p.console.set_colors(p.s.settings.hi_color, p.s.settings.bg_color);
  print_at(p, 1, 40, "***CAN'T OPEN " + p.s.settings.screendump_file + "***");
  set_normal_colors(p);
  p.console.locate(p.s.screen.cur_row, p.s.screen.cur_col);
  return Resume::dump_closing;
}

// Whatever command was running ends with the dump's closing steps, which give
// the borrowed channel back; the cursor stays below the message.
Resume disk_full(Program& p, const Failure&, Step) {
  p.sound.beep();
  print_line(p);
  print_line(p, "===DISK IS FULL===");
  p.s.screen.cur_row = p.console.cursor_row();
  p.s.screen.cur_col = p.console.cursor_col();
  return Resume::dump_closing;
}

// A full disk is told as such (and ends a capture), even at an open.
bool disk_has_room(const Program&, const Failure& f) { return f.number != err::disk_full; }

// Disk trouble itself (too many files, write-protected, not ready) is the disk rule's.
bool not_disk_trouble(const Program&, const Failure& f) {
  return f.number != err::too_many_files && f.number != err::disk_write_protect && f.number != err::disk_not_ready &&
         f.number != err::disk_full;
}
Resume alt_keys_file_not_found(Program& p, const Failure&, Step step) {
  p.sound.beep();
  if (p.console.cursor_col() != 1) print_line(p);
  print_line(p, "===File NOT FOUND===");
  return step == Step::alt_keys_load_open ? Resume::alt_keys_load_again : Resume::alt_keys_save_again;
}

Resume illegal_call(Program&, const Failure&, Step) { return Resume::serial_pass_read; }

bool in_terminal_mode(const Program& p, const Failure&) { return p.loop_entry.has_value(); }

// Start-up goes on with the keys as they are; the function-key directory goes
// back to the terminal.
Resume key_file_fault(Program& p, const Failure& f, Step) {
  if (!p.loop_entry) {
    p.startup_notice = "Function keys not loaded: " + without_folders(key_file_reason(p, f));
    return Resume::startup_open_line;
  }
  show_error_note(p, error_text(f.number));
  return Resume::terminal_loop;
}

// What reached the file before the fault stays in it.
Resume capture_fault(Program& p, const Failure& f, Step) {
  show_error_note(p, error_text(f.number));
  return Resume::end_capture;
}

Resume transmit_fault(Program& p, const Failure& f, Step) {
  show_error_note(p, error_text(f.number));
  return Resume::stop_transmit;
}

// Disk trouble restarts start-up: at the defaults file, with the built-in
// values, at the key file, or at the line.
constexpr Points disk_restarts{Resume::startup_load_defaults, Resume::startup_builtin_values, Resume::startup_load_keys,
                               Resume::startup_open_line};

// The rules in the order they are tried, numbered as the error handler's
// rules are. Rows without a number widen the numbered rule next to them.
const std::array rules{
    // 1, 2: the free-space display's disk probe.
    Rule{err::disk_not_ready, Step::disk_probe, always, drive_not_ready, {Resume::free_space_end}},
    Rule{err::disk_not_ready, Step::free_space_query, always, drive_not_ready, {Resume::free_space_end}},
    Rule{any, Step::disk_probe, always, probe_refused, {Resume::free_space_query}},
    Rule{any, Step::free_space_query, always, no_free_space, {Resume::free_space_end}},
    // 3: LDAPPEND.DAT at start-up.
    Rule{any, Step::startup_read_ld, always, rebuild_ld, {Resume::startup_rebuild_ld}},
    Rule{any, Step::startup_rebuild_ld, always, ld_left_empty, {Resume::startup_load_defaults}},
    // 4, 5: the defaults file at start-up.
    Rule{err::bad_file_mode,
         Step::startup_open_defaults,
         always,
         defaults_not_a_file,
         {Resume::startup_reinit_defaults}},
    Rule{err::bad_file_name, Step::startup_open_defaults, always, disk_trouble,
         disk_restarts},  // a folder of that name
    Rule{any, Step::startup_open_defaults, always, rebuild_defaults, {Resume::startup_rebuild_defaults}},
    Rule{any, Step::startup_read_defaults_pairs, always, reinit_defaults, {Resume::startup_reinit_defaults}},
    Rule{err::input_past_end,
         Step::startup_read_defaults_marker,
         always,
         reinit_defaults,
         {Resume::startup_reinit_defaults}},
    // A device fault reading the markers or deleting the file is disk trouble
    // (rule 21's start-up branch), not the line's rule 13, which has no owner here.
    Rule{err::device_io_error, Step::startup_read_defaults_marker, always, disk_trouble, disk_restarts},
    Rule{err::device_io_error, Step::startup_delete_defaults, always, disk_trouble, disk_restarts},
    // 6: the printer width.
    Rule{any, Step::parse_printer_width, always, ignore_width, {Resume::parse_next_item}},
    // 7: the line at start-up.
    Rule{err::device_unavailable,
         Step::startup_open_serial,
         always,
         no_adapter_at_startup,
         {Resume::exit_no_serial_port}},
    Rule{any,
         Step::startup_open_serial,
         always,
         serial_open_refused,
         {Resume::exit_no_serial_port, Resume::startup_reinit_defaults}},
    // 8: out of paper; a printer that cannot be opened is the printer's
    // trouble, not a missing serial port.
    Rule{err::out_of_paper, Step::none, always, check_printer, {Resume::terminal_loop, Resume::print_pending_return}},
    Rule{any, Step::printer_echo_on, always, check_printer, {Resume::terminal_loop, Resume::print_pending_return}},
    // 9: the set-new-defaults screen reopening the line.
    Rule{any, Step::defaults_screen_reopen, always, invalid_parameter, {Resume::defaults_screen_edit}},
    // 10, 11: dialing an entry.
    Rule{err::bad_file_name, Step::dial_entry_reopen, always, invalid_entry_parameters, {Resume::revise_prompt}},
    Rule{any, Step::dial_entry_strip, always, invalid_entry_stripping, {Resume::revise_prompt}},
    // File steps take their own failures, 57 included, ahead of the line's
    // rules: on this system 57 is a common disk fault. A full disk is rule 18's.
    // 17: a full disk while an XMODEM receive runs; any other fault writing or
    // reading a block cancels the exchange.
    Rule{err::disk_full, Step::none, xmodem_receiving, xmodem_disk_full, {Resume::xmodem_receive_cancel}},
    Rule{any, Step::xmodem_record_write, always, xmodem_record_failed, {Resume::xmodem_receive_cancel}},
    Rule{any, Step::xmodem_record_read, always, xmodem_read_failed, {Resume::xmodem_transmit_cancel}},
    // 16: the "?" listing.
    Rule{any, Step::file_listing, always, no_files_listed, {Resume::listing_free_space}},
    // 19: the screen dump's open.
    Rule{any, Step::dump_open, disk_has_room, dump_not_opened, {Resume::dump_closing}},
    // 20: the file prompt's open; delete keeps a file held open.
    Rule{err::file_already_open, Step::file_prompt_open, deleting, file_held_open, {Resume::delete_end}},
    Rule{any, Step::file_prompt_open, disk_has_room, file_not_opened, {Resume::file_prompt_again}},
    // 24, 25: Alt-I and Alt-U opening their file.
    Rule{any,
         Step::alt_keys_load_open,
         not_disk_trouble,
         alt_keys_file_not_found,
         {Resume::alt_keys_load_again, Resume::alt_keys_save_again}},
    Rule{any,
         Step::alt_keys_save_open,
         not_disk_trouble,
         alt_keys_file_not_found,
         {Resume::alt_keys_load_again, Resume::alt_keys_save_again}},
    // The key file, the capture and the transmitted file: a fault of their
    // own disk ends what they were for, never the program.
    Rule{
        any, Step::load_key_file, not_disk_trouble, key_file_fault, {Resume::startup_open_line, Resume::terminal_loop}},
    Rule{any, Step::capture_write, not_disk_trouble, capture_fault, {Resume::end_capture}},
    Rule{any, Step::transmit_read, always, transmit_fault, {Resume::stop_transmit}},
    // The defaults file: the disk rule's message and restart, which opens the
    // line its write closed.
    Rule{any, Step::write_defaults_file, disk_has_room, disk_trouble, disk_restarts},
    // 12: time-out.
    Rule{err::device_timeout, Step::serial_send, always, send_time_out, {Resume::terminal_loop}},
    Rule{err::device_timeout, Step::none, always, time_out, {Resume::print_pending_return, Resume::terminal_loop}},
    // 13: device I/O error.
    Rule{err::device_io_error,
         Step::none,
         always,
         device_io_error,
         {Resume::xmodem_receive_wait, Resume::xmodem_transmit_wait, Resume::terminal_loop}},
    // 14: receive buffer overflow.
    Rule{err::comm_buffer_overflow, Step::none, always, receive_overflow, {Resume::terminal_loop}},
    // 15: the printer-echo buffer.
    Rule{err::string_too_long, Step::print_buffer_append, always, print_buffer_full, {Resume::terminal_loop}},
    // 18: a full disk; outside terminal mode it is start-up's disk trouble.
    Rule{err::disk_full, Step::none, capturing, capture_disk_full, {Resume::end_capture}},
    Rule{err::disk_full, Step::none, in_terminal_mode, disk_full, {Resume::dump_closing}},
    // 21: disk trouble; the capture gives channel 2 up first.
    Rule{err::too_many_files, Step::capture_write, always, capture_disk_trouble, disk_restarts},
    Rule{err::disk_write_protect, Step::capture_write, always, capture_disk_trouble, disk_restarts},
    Rule{err::disk_not_ready, Step::capture_write, always, capture_disk_trouble, disk_restarts},
    Rule{err::file_already_open, Step::delete_remove, always, file_held_open, {Resume::delete_end}},
    Rule{err::disk_full, Step::none, always, disk_trouble, disk_restarts},
    Rule{err::too_many_files, Step::none, always, disk_trouble, disk_restarts},
    Rule{err::disk_write_protect, Step::none, always, disk_trouble, disk_restarts},
    Rule{err::disk_not_ready, Step::none, always, disk_trouble, disk_restarts},
    // 22: device unavailable.
    Rule{err::device_unavailable, Step::none, always, serial_port_missing, {Resume::exit_no_serial_port}},
    // 23: view reading past the end.
    Rule{err::input_past_end, Step::view_read_line, always, view_line_missing, {Resume::view_next_row}},
    // 26: the printer refusing a line.
    Rule{any,
         Step::print_pending_line,
         always,
         printer_line_failed,
         {Resume::print_pending_return, Resume::print_line_again}},
    // 27, 28, 29: received music, the escape-sequence bound, illegal calls.
    Rule{err::illegal_function_call, Step::play_from_sequence, always, bad_music, {Resume::serial_pass_show}},
    Rule{err::string_too_long, Step::escape_collect, always, escape_too_long, {Resume::serial_pass_show}},
    Rule{err::illegal_function_call, Step::none, always, illegal_call, {Resume::serial_pass_read}},
};

[[noreturn]] void unrecoverable(Program& p, const Failure& f, Step step) {
  const int place = static_cast<int>(step);
  try {
    p.files.close_all();
    p.printer.close();
    p.serial.close();
  } catch (const Failure&) {
    // Already on the way out: nothing more to report.
  }
  try {
    p.sound.beep();
    p.s.entry.status_msg = " Sorry, NON-RECOVERABLE ERROR " + number_field(f.number) + " at line" + number_field(place);
    show_status_message(p);
    print_line(p);
    print(p, std::string(error_text(f.number)) + " in line " + std::to_string(place));
    if (!f.detail.empty()) {
      print_line(p);
      print_wrapped(p, f.detail);
    }
  } catch (const Failure&) {
  }
  throw ProgramExit{1};
}

}  // namespace

Step take_failing_step(Program& p) { return p.trace.take_step(); }

std::vector<Resume> rule_resume_points() {
  std::vector<Resume> points;
  for (const Rule& rule : rules)
    points.insert(points.end(), rule.points.at.begin(),
                  rule.points.at.begin() + static_cast<std::ptrdiff_t>(rule.points.count));
  return points;
}

Resume error_trap(Program& p, const Failure& f, Step step) {
  if (p.trace.handler_busy) unrecoverable(p, f, step);
  for (const Rule& rule : rules) {
    if (rule.number != any && rule.number != f.number) continue;
    if (rule.step != Step::none && rule.step != step) continue;
    if (!rule.applies(p, f)) continue;
    p.trace.handler_busy = true;
    try {
      Resume r = rule.act(p, f, step);
      // A point the rule is not known to name may have no owner to go on there.
      if (!rule.points.has(r)) unrecoverable(p, f, step);
      p.trace.handler_busy = false;
      return r;
    } catch (const Failure& inner) {
      unrecoverable(p, inner, take_failing_step(p));
    }
  }
  unrecoverable(p, f, step);
}

}  // namespace ferrule

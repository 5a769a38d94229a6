// The error handler's rule table, tried in order, by error number, failing
// step and state flags. Each rule shows its messages and names where the
// program continues.
#include <array>
#include <string>
#include <string_view>

#include "core/program.hpp"
#include "core/status_line.hpp"
#include "core/wrap_words.hpp"
#include "errors/error_trap.hpp"
#include "settings/defaults.hpp"
#include "utilities/exit.hpp"

namespace ferrule {
namespace {

constexpr int any = 0;

struct Rule {
  int number;  // `any` matches every number
  Step step;   // Step::none matches every step
  bool (*applies)(const Program& p, const Failure& f);
  Resume (*act)(Program& p, const Failure& f, Step step);
};

bool always(const Program&, const Failure&) { return true; }
bool in_print_pending(Step step) { return step == Step::print_pending || step == Step::print_pending_line; }

void flush_serial_input(Program& p) {
  while (!p.serial.nothing_waiting()) p.serial.read(p.serial.waiting());
}

void printer_off(Program& p) {
  p.s.printout_on = false;
  p.printer.close();
}

// Also a printer that cannot be had at all: the reason goes on row 25.
Resume check_printer(Program& p, const Failure& f, Step step) {
  p.sound.beep();
  show_error_note(p, "CHECK PRINTER");
  printer_off(p);
  if (!f.detail.empty()) {
    p.s.status_msg = f.detail;
    show_status_message(p);
  }
  return step == Step::printer_echo_on ? Resume::terminal_loop : Resume::print_pending_return;
}

Resume time_out(Program& p, const Failure&, Step step) {
  show_error_note(p, "TIMEOUT");
  if (p.s.printout_on) {
    p.s.printout_on = false;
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
  p.s.send_pending.clear();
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
  if (p.s.capture_on && p.s.recv_option == "X") return Resume::xmodem_receive_wait;
  if (p.s.transmit_active && p.s.xmit_option == "X") return Resume::xmodem_transmit_wait;
  return Resume::terminal_loop;
}

bool xmodem_receiving(const Program& p, const Failure&) { return p.s.capture_on && p.s.recv_option == "X"; }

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
  p.s.xoff_sent = true;
  show_error_note(p, "OVERFLOW");
  if (p.s.printout_on) {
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
  p.s.status_msg = "Please check your printer, then press any key. ";
  show_status_message(p);
  const std::string key = p.keyboard.wait();
  draw_help_line(p);
  if (key == "\x1b") {
    show_error_note(p, "PRINTOUT OFF");
    printer_off(p);
    return Resume::print_pending_return;
  }
  return Resume::print_line_again;
}

Resume escape_too_long(Program& p, const Failure&, Step) {
  flush_serial_input(p);
  p.s.rx_char.clear();
  p.s.escape.esc_seq.clear();
  return Resume::serial_pass_show;
}

Resume bad_music(Program& p, const Failure&, Step) {
  flush_serial_input(p);
  p.s.rx_char.clear();
  p.s.escape.esc_seq.clear();
  p.s.rx_text.clear();
  return Resume::serial_pass_show;
}

// The file is rewritten once the handler is done, so that disk trouble while
// writing it meets the disk rule instead of ending the program.
Resume rebuild_defaults(Program&, const Failure&, Step) { return Resume::startup_rebuild_defaults; }
Resume reinit_defaults(Program&, const Failure&, Step) { return Resume::startup_reinit_defaults; }

// A line that cannot be opened with the built-in parameters either is not
// the file's fault: leave with the reason instead of rebuilding it again.
Resume serial_open_refused(Program& p, const Failure& f, Step) {
  if (p.s.comm_device == builtin_open_string()) {
    p.serial_failure_detail =
        f.detail.empty() ? std::string(error_text(f.number)) + " opening " + p.s.comm_device : f.detail;
    return Resume::exit_no_serial_port;
  }
  return Resume::startup_reinit_defaults;
}

// A port chosen in the defaults file that has no device behind it: say how to give it one.
Resume no_adapter_at_startup(Program& p, const Failure& f, Step) {
  p.serial_failure_detail = f.detail;
  if (p.s.comm_port == "COM2:" && f.detail.empty())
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
  return f.detail.empty() ? p.s.defaults_file + ": " + std::string(error_text(f.number)) : f.detail;
}

bool rereads_defaults(Step step) {
  return step == Step::startup_open_defaults || step == Step::startup_read_defaults_marker ||
         step == Step::startup_delete_defaults;
}

Resume disk_trouble(Program& p, const Failure& f, Step step) {
  p.sound.beep();
  if (p.console.cursor_col() != 1) print_line(p);  // after a prompt, on a line of its own
  if (rereads_defaults(step) && f.number == p.disk_failure_number && step == p.disk_failure_step) {
    // The same trouble again: go on with the built-in values rather than ask forever.
    p.startup_notice = "Built-in settings in use: " + without_folders(disk_reason(p, f));
    return Resume::startup_builtin_values;
  }
  p.disk_failure_number = f.number;
  p.disk_failure_step = step;
  print_line(p, "*** Can't read/write file in the default drive.");
  print_line(p, "*** " + disk_reason(p, f));
  print_line(p, "Correct and hit any key to resume..");
  p.keyboard.wait();
  if (rereads_defaults(step)) return Resume::startup_load_defaults;
  if (step == Step::write_defaults_file) p.startup_notice = "Not saved: " + without_folders(disk_reason(p, f));
  return Resume::startup_open_line;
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
  p.s.ld_plus_append.clear();
  p.s.ld_minus_append.clear();
  return Resume::startup_load_defaults;
}

// The entry number as typed, without its service prefixes, is still the reply.
Resume refused_entry(Program& p, std::string_view why) {
  p.sound.beep();
  print_at(p, 20, 1, std::string(why) + p.s.reply);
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

bool capturing(const Program& p, const Failure&) { return p.s.capture_on; }

Resume capture_disk_full(Program& p, const Failure&, Step) {
  p.sound.beep();
  print_line(p);
  print_line(p, "===DISK IS FULL===");
  return Resume::end_capture;
}

// Start-up takes channel 2 for the key file: the capture gives it up first.
Resume capture_disk_trouble(Program& p, const Failure& f, Step step) {
  p.s.capture_on = false;
  p.s.recv_option.clear();
  try {
    p.files.close(capture_channel);
  } catch (const Failure&) {
    // The disk is in trouble already; what was written stays.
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

Resume ignore_width(Program&, const Failure&, Step) { return Resume::parse_next_item; }

Resume illegal_call(Program&, const Failure&, Step) { return Resume::serial_pass_read; }

// The rules in the order they are tried.
const std::array rules{
    Rule{any, Step::startup_read_ld, always, rebuild_ld},
    Rule{any, Step::startup_rebuild_ld, always, ld_left_empty},
    Rule{err::bad_file_mode, Step::startup_open_defaults, always, defaults_not_a_file},
    Rule{err::bad_file_name, Step::startup_open_defaults, always, disk_trouble},  // a folder of that name
    Rule{any, Step::startup_open_defaults, always, rebuild_defaults},
    Rule{any, Step::startup_read_defaults_pairs, always, reinit_defaults},
    Rule{err::input_past_end, Step::startup_read_defaults_marker, always, reinit_defaults},
    Rule{any, Step::parse_printer_width, always, ignore_width},
    Rule{err::device_unavailable, Step::startup_open_serial, always, no_adapter_at_startup},
    Rule{any, Step::startup_open_serial, always, serial_open_refused},
    Rule{err::out_of_paper, Step::none, always, check_printer},
    // A printer that cannot be opened is the printer's trouble, not a missing serial port.
    Rule{any, Step::printer_echo_on, always, check_printer},
    Rule{any, Step::defaults_screen_reopen, always, invalid_parameter},
    Rule{err::bad_file_name, Step::dial_entry_reopen, always, invalid_entry_parameters},
    Rule{any, Step::dial_entry_strip, always, invalid_entry_stripping},
    Rule{err::disk_full, Step::none, xmodem_receiving, xmodem_disk_full},
    Rule{any, Step::xmodem_record_write, always, xmodem_record_failed},
    Rule{any, Step::xmodem_record_read, always, xmodem_read_failed},
    Rule{err::device_timeout, Step::serial_send, always, send_time_out},
    Rule{err::device_timeout, Step::none, always, time_out},
    Rule{err::device_io_error, Step::none, always, device_io_error},
    Rule{err::comm_buffer_overflow, Step::none, always, receive_overflow},
    Rule{err::string_too_long, Step::print_buffer_append, always, print_buffer_full},
    Rule{err::disk_not_ready, Step::disk_probe, always, drive_not_ready},
    Rule{err::disk_not_ready, Step::free_space_query, always, drive_not_ready},
    Rule{any, Step::disk_probe, always, probe_refused},
    Rule{any, Step::free_space_query, always, no_free_space},
    Rule{any, Step::file_listing, always, no_files_listed},
    Rule{err::disk_full, Step::none, capturing, capture_disk_full},
    Rule{any, Step::file_prompt_open, always, file_not_opened},
    Rule{err::too_many_files, Step::capture_write, always, capture_disk_trouble},
    Rule{err::disk_write_protect, Step::capture_write, always, capture_disk_trouble},
    Rule{err::disk_not_ready, Step::capture_write, always, capture_disk_trouble},
    Rule{any, Step::write_defaults_file, always, disk_trouble},
    Rule{err::too_many_files, Step::none, always, disk_trouble},
    Rule{err::disk_write_protect, Step::none, always, disk_trouble},
    Rule{err::disk_not_ready, Step::none, always, disk_trouble},
    Rule{err::device_unavailable, Step::none, always, serial_port_missing},
    Rule{any, Step::print_pending_line, always, printer_line_failed},
    Rule{err::illegal_function_call, Step::play_from_sequence, always, bad_music},
    Rule{err::string_too_long, Step::escape_collect, always, escape_too_long},
    Rule{err::illegal_function_call, Step::none, always, illegal_call},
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
    p.s.status_msg = " Sorry, NON-RECOVERABLE ERROR " + number_field(f.number) + " at line" + number_field(place);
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

Resume error_trap(Program& p, const Failure& f, Step step) {
  if (p.trace.handler_busy) unrecoverable(p, f, step);
  for (const Rule& rule : rules) {
    if (rule.number != any && rule.number != f.number) continue;
    if (rule.step != Step::none && rule.step != step) continue;
    if (!rule.applies(p, f)) continue;
    p.trace.handler_busy = true;
    try {
      Resume r = rule.act(p, f, step);
      p.trace.handler_busy = false;
      return r;
    } catch (const Failure& inner) {
      unrecoverable(p, inner, take_failing_step(p));
    }
  }
  unrecoverable(p, f, step);
}

}  // namespace ferrule

#include "app/terminal_loop.hpp"

#include <string>
#include <utility>

#include "app/command_keys.hpp"
#include "core/char_paths.hpp"
#include "core/program.hpp"
#include "core/send_path.hpp"
#include "core/status_line.hpp"
#include "core/tempkey_entry.hpp"
#include "emulation/ansi_terminal.hpp"
#include "emulation/escape_sequence.hpp"
#include "emulation/ibm3101.hpp"
#include "errors/error_trap.hpp"
#include "settings/defaults.hpp"
#include "transfer/line_format.hpp"
#include "transfer/program_transfer.hpp"
#include "transfer/receive.hpp"
#include "transfer/transmit.hpp"
#include "utilities/screen_dump.hpp"

namespace ferrule {
namespace {

// A command key that ended the remote's line prompt goes before anything typed after it.
Key take_key(Program& p) {
  if (!p.s.entry.prompt_command_key.empty()) return std::exchange(p.s.entry.prompt_command_key, Key::none());
  return p.keyboard.poll();
}

Next top_of_loop(Program& p) {
  State& s = p.s;
  push_pending(p);  // text waiting for the line goes out as room appears
  keep_line_xoff_hold(p);
  // A transmission reads the line itself between its records, so that an XOFF is never missed.
  if (s.modes.transmit_active) return transmission_turn(p);
  if (s.modes.split_screen && s.screen.split_line.empty()) s.screen.split_col = 1;
  const Key key = take_key(p);
  if (!key.empty()) {
    s.entry.key_in = key;
    return Next::handle_key;
  }
  if (!s.received.rx_pending.empty() || !p.serial.nothing_waiting()) return Next::serial_pass;
  show_line_news(p);
  idle_sending(p);  // nothing to do on this pass
  return Next::terminal_loop;
}

Next after_batch(Program& p) {
  State& s = p.s;
  if (!s.received.zmodem_start.empty()) return zmodem_download(p);
  if (!s.modes.tempkey_entry) {
    const Key key = take_key(p);
    if (!key.empty()) {
      s.entry.key_in = key;
      return Next::handle_key;
    }
  }
  if (!s.received.rx_pending.empty() || !p.serial.nothing_waiting()) return Next::serial_pass;
  if (s.line.xoff_sent) {
    s.line.xoff_sent = false;
    p.serial.write_flow_control(State::xon_char);
  }
  if (s.modes.tempkey_entry) {
    // In split screen the pass has kept the terminal area's cursor already;
    // the cursor itself is on row 25 by now.
    if (!s.modes.split_screen) {
      s.screen.cur_row = p.console.cursor_row();
      s.screen.cur_col = p.console.cursor_col();
    }
    return Next::tempkey_entry;
  }
  return Next::terminal_loop;
}

// In split-screen mode the cursor waits on row 25: a command prints in the
// terminal area instead and leaves the typing position as it was.
template <class Command>
Next in_terminal_area(Program& p, Command command) {
  State& s = p.s;
  const bool split = s.modes.split_screen;
  if (split) p.console.locate(s.screen.cur_row, s.screen.cur_col);
  const Next next = command();
  if (split && s.modes.split_screen) {
    s.screen.cur_row = p.console.cursor_row();
    s.screen.cur_col = p.console.cursor_col();
    // A screen the command drew may have taken row 25; an unfinished
    // temporary key entry keeps it.
    if (s.modes.tempkey_entry) {
      p.console.locate(25, s.screen.split_col, true);
    } else {
      show_split_line(p);
    }
  }
  return next;
}

// A complete received sequence: the emulation acts on it, then the rest of
// the batch is shown.
Next escape_sequence(Program& p) {
  process_escape_sequence(p);
  return Next::serial_pass_rest;
}

// Says on row 25 what could not be given back, and why.
void tell(Program& p, std::string_view what, const Failure& f) {
  p.s.entry.status_msg =
      std::string(what) + without_folders(f.detail.empty() ? std::string(error_text(f.number)) : f.detail);
  show_status_message(p);
}

}  // namespace

void put_back_channel_plan(Program& p) {
  State& s = p.s;
  // A command that borrowed a channel did not get to close it: its file is
  // closed here, a failing close counting as closed.
  for (int channel : {serial_channel, borrowed_channel}) {
    try {
      p.files.close(channel);
    } catch (const Failure&) {
    }
  }
  if (s.modes.capture_on && s.modes.recv_option != "X" && !p.files.is_open(capture_channel)) {
    // Never opened again by its name: after Alt-G that would be another file.
    // Everything written so far stays in the file.
    s.modes.capture_on = false;
    s.prompt.recv_binary = false;
    s.entry.status_msg = " Capture ended: its file was closed";
    show_status_message(p);
    try {
      restore_line_format(p);
    } catch (const Failure& f) {
      tell(p, " Line format not restored: ", f);
    }
  }
  if (s.modes.transmit_active && s.modes.xmit_option != "X" && !p.files.is_open(transmit_channel)) {
    // Records are read by number, so the file reopened goes on at its place.
    try {
      reopen_transmit_file(p);
    } catch (const Failure& f) {
      s.modes.transmit_active = false;
      s.transfer.xoff_hold = false;
      tell(p, " Transmission ended: ", f);
    }
  }
  if (!p.serial.is_open()) {
    // Writing the defaults file closes the line; a rule may have left it so.
    try {
      p.serial.open(s.line.comm_device);
    } catch (const Failure& f) {
      tell(p, " Line not reopened: ", f);
    }
  }
}

Next run_step(Program& p, Next next) {
  StepGuard guard(p.trace, Step::terminal_loop);
  switch (next) {
    case Next::terminal_loop:
      return top_of_loop(p);
    case Next::handle_key:
      if (p.s.entry.key_in.is_extended()) return in_terminal_area(p, [&] { return dispatch_command_key(p); });
      return outgoing_text(p, true);
    case Next::send_typed_text:
      return outgoing_text(p, false);
    case Next::after_send:
      return p.serial.nothing_waiting() ? Next::terminal_loop : Next::serial_pass;
    case Next::serial_pass:
      return serial_pass(p, PassFrom::start);
    case Next::serial_pass_read:
      return serial_pass(p, PassFrom::read);
    case Next::serial_pass_captured:
      return serial_pass(p, PassFrom::captured);
    case Next::serial_pass_show:
      return serial_pass(p, PassFrom::show);
    case Next::serial_pass_rest:
      return serial_pass(p, PassFrom::rest);
    case Next::serial_pass_end:
      return serial_pass(p, PassFrom::end);
    case Next::ansi_text:
      return process_ansi_text(p);
    case Next::escape_sequence:
      return escape_sequence(p);
    case Next::after_batch:
      return after_batch(p);
    case Next::ibm3101_text:
      return process_3101_text(p);
    case Next::tempkey_entry:
      return in_terminal_area(p, [&] { return tempkey_entry_loop(p, false); });
    case Next::end_capture:
      // A capture ended by a fault: the remote is not told it was received.
      end_receive(p, false);
      return std::exchange(p.s.received.rx_capture_failed, false) ? Next::serial_pass_captured : Next::terminal_loop;
    case Next::stop_transmit:
      return stop_transmit(p);
    case Next::dump_closing:
      return dump_closing_steps(p);
  }
  return Next::terminal_loop;
}

void terminal_mode(Program& p) {
  // The loop's resume points are the steps of the same names.
  constexpr std::pair<Resume, Next> steps_of_points[]{
      {Resume::terminal_loop, Next::terminal_loop},       {Resume::serial_pass_read, Next::serial_pass_read},
      {Resume::serial_pass_show, Next::serial_pass_show}, {Resume::end_capture, Next::end_capture},
      {Resume::stop_transmit, Next::stop_transmit},       {Resume::dump_closing, Next::dump_closing},
  };
  Next next = Next::terminal_loop;
  for (;;) {
    auto resumed = run_owned(p, Owner::terminal_loop, [&] {
      for (;;) {
        p.loop_entry = next;
        next = run_step(p, next);
      }
    });
    if (!resumed) continue;
    for (const auto& [point, step] : steps_of_points)
      if (point == *resumed) next = step;
    put_back_channel_plan(p);
  }
}

}  // namespace ferrule

/*
 * Runs a receive from prompt to closing line, with capture_on as the switch that says one is
 * running. A command either prompts and starts a receive or ends the running one. Starting
 * branches on recv_option: "Y" and "Z" go to lrzsz, "X" to the XMODEM exchange, and anything else
 * returns to the terminal loop with the capture on. The state set at the start is undone in
 * end_receive.
 */
#include "transfer/receive.hpp"

#include "core/char_paths.hpp"
#include "core/file_prompt.hpp"
#include "core/program.hpp"
#include "core/serial_line.hpp"
#include "core/status_line.hpp"
#include "platform/keyboard.hpp"
#include "transfer/line_format.hpp"
#include "transfer/program_transfer.hpp"
#include "transfer/xmodem.hpp"
#include "transfer/xmodem_block.hpp"

namespace ferrule {
namespace {

Next begin_receive(Program& p) {
  State& s = p.s;
  p.sound.beep();
  s.prompt.file_spec = s.settings.logged_drive;
  show_free_space(p, s.settings.logged_drive);
  print_line(p);
  print_line(p);
  // Cleared before the prompt, so an option or binary flag from an earlier receive can't carry
  // over into this one.
  s.modes.recv_option.clear();
  s.prompt.recv_binary = false;
  print_line(p, "===RECEIVE A FILE===");
  if (!ask_file_spec(p)) return Next::terminal_loop;
  return start_receive(p);
}

}  // namespace

Next receive_command(Program& p) {
  p.s.entry.scan_code = scan::alt_r;
  return p.s.modes.capture_on ? end_receive(p) : begin_receive(p);
}

Next start_receive(Program& p) {
  State& s = p.s;
  if (s.modes.recv_option == "Y" || s.modes.recv_option == "Z") {
    if (lrzsz_ready(p, s.modes.recv_option, false)) return program_receive(p);
    s.modes.recv_option.clear();
    return Next::terminal_loop;  // nothing else happens without lrzsz
  }
  const bool xmodem = s.modes.recv_option == "X";
  // end_receive compares against this count to tell whether the call was lost during the receive,
  // so it must be taken before any data moves.
  s.transfer.receive_drops = p.serial.carrier_drops();
  s.transfer.transfer_note.clear();
  if (xmodem) {
    // The prompt left the file open for appending; XMODEM needs it empty and in records of one
    // block's data, hence close, remove and reopen.
    p.files.close(capture_channel);
    p.files.remove(s.transfer.capture_file);
    p.files.open(capture_channel, s.transfer.capture_file, FileMode::random, static_cast<int>(xmodem::data_size));
  } else if (s.settings.messages_on) {
    p.serial.write_line("\a\r===READY TO RECEIVE===");
  }
  if (s.prompt.recv_binary && !xmodem) switch_to_8_bits(p);
  s.entry.status_msg = " Receiving " + s.prompt.last_receive_spec + "  (ALT-R or PgDn to Terminate)";
  show_status_message(p);
  s.modes.capture_on = true;
  s.received.rx_capture_failed = false;
  if (xmodem) return xmodem_receive(p);
  return Next::serial_pass;  // what arrived while the name was typed is captured at once
}

Next end_receive(Program& p, bool received) {
  State& s = p.s;
  s.modes.capture_on = false;
  s.modes.recv_option.clear();
  s.prompt.recv_binary = false;
  p.sound.beep();
  print_line(p);
  print_line(p, "===RECEIPT OF FILE " + s.transfer.capture_file + " TERMINATED===");
  // The line format goes back before the remote is told anything, so the closing message already
  // travels in the restored format.
  restore_line_format(p);
  print_line(p);
  p.files.close(capture_channel);
  redraw_line25(p);
  // A lost call hears nothing more.
  if (s.settings.messages_on && received && !call_lost_since(p, s.transfer.receive_drops))
    p.serial.write_line("\a\r===FILE RECEIVED===");
  show_transfer_note(p);
  return Next::terminal_loop;
}

}  // namespace ferrule

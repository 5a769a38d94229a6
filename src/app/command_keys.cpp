/*
 * Turns a special key pressed in terminal mode into text for the line or a command to run, and
 * returns a Next value that tells the caller where to go. The dispatcher looks a scan code up in
 * three tables in turn: fixed texts, rows of user-defined key strings, then commands. Text is not
 * sent here: it is left in the shared entry state and Next::send_typed_text is returned. Commands
 * share one signature, taking the Program and returning a Next; those written out here mostly
 * change a setting or mode, tell the user and return to the terminal loop.
 */
#include "app/command_keys.hpp"

#include <string_view>

#include "core/next.hpp"
#include "core/program.hpp"
#include "core/status_line.hpp"
#include "core/tempkey_entry.hpp"
#include "core/text_entry.hpp"
#include "dialing/directory_screen.hpp"
#include "dialing/elapsed.hpp"
#include "dialing/hangup.hpp"
#include "dialing/redial.hpp"
#include "emulation/ibm3101.hpp"
#include "keys/alt_key_files.hpp"
#include "keys/change_dir.hpp"
#include "keys/fkey_directory.hpp"
#include "platform/keyboard.hpp"
#include "settings/comm_params.hpp"
#include "settings/defaults.hpp"
#include "settings/defaults_screen.hpp"
#include "transfer/receive.hpp"
#include "transfer/transmit.hpp"
#include "utilities/exit.hpp"
#include "utilities/file_view.hpp"
#include "utilities/help_screen.hpp"
#include "utilities/screen_dump.hpp"

namespace ferrule {
namespace {

// An undefined key string ends here quietly. Otherwise key_text must be set before returning,
// since the Next value itself carries no text.
Next send_key_text(Program& p, const std::string& text) {
  if (text.empty()) return Next::terminal_loop;
  p.s.entry.key_text = text;
  return Next::send_typed_text;
}

// The flag is taken by reference, so the caller's setting itself flips; the message is picked
// after the flip and names the new state.
Next toggle(Program& p, bool& flag, const char* on_text, const char* off_text) {
  p.sound.beep();
  print_line(p);
  flag = !flag;
  print_line(p, flag ? on_text : off_text);
  return Next::terminal_loop;
}

Next printer_echo_toggle(Program& p) {
  State& s = p.s;
  p.sound.beep();
  print_line(p);
  // Switching on closes the printer before opening it on the configured port, and sends the init
  // string each time. The guard lives to the end of this branch, so the trace step covers both the
  // open and the write.
  if (!s.modes.printout_on) {
    s.modes.printout_on = true;
    print_line(p, "===PRINTOUT ON===");
    p.printer.close();
    StepGuard guard(p.trace, Step::printer_echo_on);
    p.printer.open(s.settings.print_port, true);
    p.printer.write(s.settings.print_init);
  } else {
    s.modes.printout_on = false;
    p.printer.close();
    print_line(p, "===PRINTOUT OFF===");
    // The transmit file keeps a channel of its own, so nothing is reopened here.
  }
  return Next::terminal_loop;
}

Next logged_drive_command(Program& p) {
  State& s = p.s;
  p.sound.beep();
  print_line(p);
  print_line(p, "===SPECIFY LOGGED DRIVE===");
  print_line(p, "Current default for file specs: " + s.settings.logged_drive);
  print(p, "New default: ");
  s.entry.entry_max = 2;
  read_reply(p);
  // Only the first character counts, so "b" and "b:" both give "b:". An empty reply keeps the
  // current drive.
  if (!s.entry.reply.empty()) s.settings.logged_drive = s.entry.reply.substr(0, 1) + ":";
  print_line(p);
  print_line(p, s.names.proceed_msg);
  return Next::terminal_loop;
}

Next margin_command(Program& p) {
  State& s = p.s;
  p.sound.beep();
  print_line(p, "===SPECIFY WIDTH ALARM===");
  print_line(p, "Current setting for right margin:" + number_text(s.settings.margin_width));
  print(p, "New setting: ");
  // The limit is set before read_reply, as each prompt here sets its own. An empty reply leaves
  // the margin as it was, rather than turning it into a number.
  s.entry.entry_max = 3;
  read_reply(p);
  if (!s.entry.reply.empty()) s.settings.margin_width = numeric_value(s.entry.reply);
  print_line(p);
  print_line(p, s.names.proceed_msg);
  return Next::terminal_loop;
}

Next clear_screen_command(Program& p) {
  print_line(p, "\x0c");
  redraw_line25(p);
  return Next::terminal_loop;
}

Next break_signal(Program& p) {
  constexpr int break_ticks = 3;  // about a sixth of a second
  // The line control register also holds word length, parity and stop bits, so its value is saved,
  // the break bit is ORed in, and the saved value is written back. The break lasts through both
  // waits, four ticks in all.
  const auto lcr = p.uart.in(p.s.line.uart_lcr_port);
  p.uart.out(p.s.line.uart_lcr_port, static_cast<std::uint8_t>(lcr | uart_reg::break_bit));
  wait_ticks(p, break_ticks);
  wait_ticks(p, 1);
  p.uart.out(p.s.line.uart_lcr_port, lcr);
  return Next::terminal_loop;
}

Next nothing_to_redial(Program& p) {
  p.sound.beep();
  print_line(p);
  print_line(p, "(nothing to redial)");
  print_line(p, p.s.names.proceed_msg);
  return Next::terminal_loop;
}

Next refuse_key(Program& p) {
  p.sound.beep();
  return Next::terminal_loop;
}
Next echo_toggle(Program& p) { return toggle(p, p.s.settings.echo_on, "===ECHO ON===", "===ECHO OFF==="); }
Next messages_toggle(Program& p) {
  return toggle(p, p.s.settings.messages_on, "===MESSAGES ON===", "===MESSAGES OFF===");
}
Next redial_key(Program& p) { return p.s.dial.last_number.empty() ? nothing_to_redial(p) : redial_command(p); }
// This wrapper and the next supply an extra argument, so that the functions fit the one-parameter
// pointer in the command table.
Next tempkey_entry_command(Program& p) { return tempkey_entry_loop(p, true); }
Next directory_command(Program& p) { return directory_screen(p, parameter_screen); }
Next split_command(Program& p) {
  split_toggle(p);
  return Next::terminal_loop;
}

// Keys that send a fixed text: the IBM 3101's codes while its screen controls
// are on, otherwise those of the reading in force (terminfo's ansi names the
// ANSI ones). An empty text leaves the key to its command, if it has one.
struct FixedText {
  int scan_code;
  // Home has only a 3101 code, so in the other two readings it falls through to the command
  // summary. Up and Down have no classic text and no command, so there they do nothing.
  std::string_view classic, ansi, ibm3101;
};
constexpr FixedText fixed_texts[] = {
    {scan::up, "", "\x1b[A", "\x1e"},
    {scan::home, "", "", "\x0b"},
    {scan::down, "", "\x1b[B", "\x1f"},
    {scan::left, "\x1d", "\x1b[D", "\x1d"},
    {scan::right, "\x1c", "\x1b[C", "\x1c"},
    {scan::del, "\x7f", "\x7f", "\x7f"},  // DEL, which hosts that erase with it take
};

// Ten keys in a row of scan codes that send the key strings from first_key on.
struct KeyTextRun {
  // The ten scan codes must be consecutive, because the key number is worked out from the distance
  // to this one.
  int first_scan_code;
  bool alt_keys;  // alt_key, otherwise func_key
  int first_key;
};
constexpr KeyTextRun key_text_runs[] = {
    {scan::f1, false, 1},         // F1-F10
    {scan::alt_f1, false, 11},    // Alt-F1 to Alt-F10
    {scan::shift_f1, false, 21},  // Shift-F1 to Shift-F10
    {scan::ctrl_f1, false, 31},   // Ctrl-F1 to Ctrl-F10
    {scan::alt_1, true, 1},       // Alt-1 to Alt-0
};

struct Command {
  int scan_code;
  Next (*run)(Program& p);
};
// Searched last, so an entry for a key in one of the rows above would never run. Several keys may
// share a handler, as Alt-R and PgDn do.
constexpr Command commands[] = {
    {scan::alt_h, hangup_command},
    {scan::home, show_command_summary},
    {scan::alt_r, receive_command},
    {scan::pg_dn, receive_command},
    {scan::alt_t, transmit_command},
    {scan::pg_up, transmit_command},
    {scan::alt_p, parameter_screen},
    {scan::alt_d, directory_command},
    {scan::alt_f, defaults_screen},
    {scan::shift_tab, tempkey_entry_command},
    {scan::alt_e, echo_toggle},
    {scan::alt_m, messages_toggle},
    {scan::ctrl_prtsc, printer_echo_toggle},
    {scan::ctrl_pg_up, printer_echo_toggle},
    {scan::alt_z, show_elapsed_time},
    {scan::alt_q, redial_key},
    {scan::alt_x, exit_command},
    {scan::alt_l, logged_drive_command},
    {scan::alt_c, clear_screen_command},
    {scan::alt_w, margin_command},
    {scan::ctrl_end, break_signal},
    {scan::ctrl_home, split_command},
    {scan::alt_a, toggle_3101},
    {scan::alt_j, fkey_directory_command},
    {scan::alt_k, fkey_directory_command},
    {scan::alt_s, screen_dump_command},
    {scan::alt_g, change_dir_command},
    {scan::alt_i, load_alt_keys_command},
    {scan::alt_u, save_alt_keys_command},
    {scan::alt_v, view_command},
    {scan::alt_y, delete_command},
    {scan::refused, refuse_key},
};

}  // namespace

Next dispatch_command_key(Program& p) {
  State& s = p.s;
  // The cursor position and scan code are stored in the shared state before any handler runs.
  s.screen.cur_row = p.console.cursor_row();
  s.screen.cur_col = p.console.cursor_col();
  s.entry.scan_code = s.entry.key_in.scan();
  const int code = s.entry.scan_code;
  for (const FixedText& key : fixed_texts) {
    if (key.scan_code != code) continue;
    // 3101 emulation is tested first and so wins over an ANSI reading.
    const std::string_view text = s.modes.emulate_3101             ? key.ibm3101
                                  : p.emulation == Emulation::ansi ? key.ansi
                                                                   : key.classic;
    if (!text.empty()) return send_key_text(p, std::string(text));
  }
  for (const KeyTextRun& run : key_text_runs) {
    // For Ctrl-F3, two past Ctrl-F1, this gives 2 + 31 = 33. The number is used only once the
    // range check below has passed.
    const int n = code - run.first_scan_code + run.first_key;
    if (code < run.first_scan_code || code > run.first_scan_code + 9) continue;
    return send_key_text(p, run.alt_keys ? s.keys.alt_key(n) : s.keys.func_key(n));
  }
  for (const Command& command : commands)
    if (command.scan_code == code) return command.run(p);
  return Next::terminal_loop;  // a key with no command does nothing
}

}  // namespace ferrule

/*
 * Turns each two-character key into an action and hands the terminal loop the step to run next.
 * Keys that stand for text load it into key_in and leave the sending to the loop, while commands
 * do their work here and mostly go straight back to it. The temporary Alt-key entry spans several
 * calls: its progress lives in State, so it can give way to received characters and pick up where
 * it stopped.
 */
#include "core/command_keys.hpp"

#include "core/program.hpp"
#include "core/status_line.hpp"
#include "core/terminal_loop.hpp"
#include "core/text_entry.hpp"
#include "errors/exit.hpp"
#include "errors/help_screen.hpp"
#include "platform/keyboard.hpp"
#include "settings/comm_params.hpp"
#include "settings/defaults_screen.hpp"

namespace ferrule {
namespace {

// The loop continues at outgoing_text with typed_key false, so a text that is just a backspace
// character is sent as text, not treated as an erasing key. An unassigned key has empty text and
// sends nothing.
Next send_key_text(Program& p, const std::string& text) {
  if (text.empty()) return Next::terminal_loop;
  p.s.key_in = text;
  return Next::send_typed_text;
}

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
  if (!s.printout_on) {
    s.printout_on = true;
    print_line(p, "===PRINTOUT ON===");
    p.printer.close();
    StepGuard guard(p, Step::printer_echo_on);
    p.printer.open(s.print_port, true);
    p.printer.write(s.print_init);
  } else {
    s.printout_on = false;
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
  print_line(p, "Current default for file specs: " + s.logged_drive);
  print(p, "New default: ");
  s.entry_max = 2;
  read_reply(p);
  // Only the first character counts: b and b: both give "b:". An empty reply keeps the current
  // drive.
  if (!s.reply.empty()) s.logged_drive = s.reply.substr(0, 1) + ":";
  print_line(p);
  print_line(p, s.proceed_msg);
  return Next::terminal_loop;
}

Next margin_command(Program& p) {
  State& s = p.s;
  p.sound.beep();
  print_line(p, "===SPECIFY WIDTH ALARM===");
  print_line(p, "Current setting for right margin:" + number_text(s.margin_width));
  print(p, "New setting: ");
  s.entry_max = 3;
  read_reply(p);
  // outgoing_text beeps while the count runs from the width to nine past it, so 70 sounds at 70 to
  // 79. A width of 0 turns the alarm off, and an empty reply changes nothing.
  if (!s.reply.empty()) s.margin_width = numeric_value(s.reply);
  print_line(p);
  print_line(p, s.proceed_msg);
  return Next::terminal_loop;
}

Next clear_screen_command(Program& p) {
  print_line(p, "\x0c");
  redraw_line25(p);
  return Next::terminal_loop;
}

Next break_signal(Program& p) {
  const auto lcr = p.uart.in(p.s.uart_lcr_port);
  // Bit 6 of the line control register holds the line in the break state. The other bits are kept,
  // and writing back the value read ends the break with the line format unchanged.
  p.uart.out(p.s.uart_lcr_port, static_cast<std::uint8_t>(lcr | 0x40));
  wait_ticks(p, 3);
  wait_ticks(p, 1);
  p.uart.out(p.s.uart_lcr_port, lcr);
  return Next::terminal_loop;
}

Next nothing_to_redial(Program& p) {
  p.sound.beep();
  print_line(p);
  print_line(p, "(nothing to redial)");
  print_line(p, p.s.proceed_msg);
  return Next::terminal_loop;
}

const std::string closing_mark(1, '\xb5');

}  // namespace

// Needs a two-character key_in, which run_step checks before calling: the second character is the
// scan code. The cursor is saved first because the entry on row 25 returns to that place before
// received text is shown.
Next dispatch_command_key(Program& p) {
  State& s = p.s;
  s.cur_row = p.console.cursor_row();
  s.cur_col = p.console.cursor_col();
  s.scan_code = static_cast<unsigned char>(s.key_in[1]);
  const int code = s.scan_code;
  // Must come before the switch: under emulation Home sends a character instead of opening the
  // command summary.
  if (s.emulate_3101) {
    if (code == scan::up) return send_key_text(p, "\x1e");
    if (code == scan::home) return send_key_text(p, "\x0b");
    if (code == scan::down) return send_key_text(p, "\x1f");
  }
  // The offsets turn scan codes into key numbers: F1 (59) gives 1, Alt-F1 (104) gives 11, Shift-F1
  // (84) gives 21 and Ctrl-F1 (94) gives 31. Shift and Ctrl share one test because their codes
  // adjoin.
  if (code >= scan::f1 && code <= scan::f10) return send_key_text(p, s.func_key(code - 58));
  if (code >= scan::alt_f1 && code <= scan::alt_f1 + 9) return send_key_text(p, s.func_key(code - 93));
  if (code >= scan::shift_f1 && code <= scan::ctrl_f1 + 9) return send_key_text(p, s.func_key(code - 63));
  if (code >= scan::alt_1 && code <= scan::alt_0) return send_key_text(p, s.alt_key(code - 119));
  switch (code) {
    case scan::left:
      return send_key_text(p, "\x1d");
    case scan::right:
      return send_key_text(p, "\x1c");
    case scan::home:
      return show_command_summary(p);
    case scan::alt_r:
    case scan::pg_dn:
      s.scan_code = scan::alt_r;
      return Next::terminal_loop;
    case scan::alt_t:
    case scan::pg_up:
      s.scan_code = scan::alt_t;
      return Next::terminal_loop;
    case scan::alt_p:
      return parameter_screen(p);
    case scan::alt_f:
      return defaults_screen(p);
    case scan::shift_tab:
      return tempkey_entry_loop(p, true);
    case scan::alt_e:
      return toggle(p, s.echo_on, "===ECHO ON===", "===ECHO OFF===");
    case scan::alt_m:
      return toggle(p, s.messages_on, "===MESSAGES ON===", "===MESSAGES OFF===");
    case scan::ctrl_prtsc:
    case scan::ctrl_pg_up:
      return printer_echo_toggle(p);
    case scan::alt_q:
      return s.last_number.empty() ? nothing_to_redial(p) : Next::terminal_loop;
    case scan::alt_x:
      return exit_command(p);
    case scan::alt_l:
      return logged_drive_command(p);
    case scan::alt_c:
      return clear_screen_command(p);
    case scan::alt_w:
      return margin_command(p);
    case scan::ctrl_end:
      return break_signal(p);
    case scan::ctrl_home:
      split_toggle(p);
      return Next::terminal_loop;
    // Hang-up, transfers, view, directory, function keys, time, screen dump, delete, 3101, change directory and the
    // Alt-key files arrive with their own commands; until then their keys do nothing.
    default:
      return Next::terminal_loop;
  }
}

Next tempkey_entry_loop(Program& p, bool start) {
  State& s = p.s;
  if (start) {
    p.sound.beep();
    print_at(p, 25, 1, "  set Alt-(1-0):  " + closing_mark);
    s.tempkey_choosing = true;
    s.tempkey_entry = true;
  }
  for (;;) {
    p.console.locate(25, s.tempkey_choosing ? 17 : 15 + static_cast<int>(s.tempkey_text.size()));
    std::string key;
    while ((key = p.keyboard.poll()).empty()) {
      // Received characters take priority over typing. tempkey_entry stays set, so after_batch
      // leads back here with start false and the text so far is kept.
      if (!p.serial.nothing_waiting()) {
        p.console.locate(s.cur_row, s.cur_col);
        return Next::serial_pass;
      }
      p.idle.idle();
    }
    if (s.tempkey_choosing) {
      p.console.locate(25, 19);
      if (key.size() != 1 || key[0] < '0' || key[0] > '9') {
        p.sound.beep();
        continue;
      }
      s.tempkey_number = key[0] == '0' ? 10 : key[0] - '0';
      s.tempkey_choosing = false;
      print_at(p, 25, 1,
               std::string(5, '\x10') + " Alt-" + number_text(s.tempkey_number) + "\xc6" + "    " + closing_mark);
      continue;
    }
    // Tested before the key is looked at, so the key that meets a full text is dropped, whatever
    // it is. An extended key adds two characters, hence the test for 51 or more.
    if (s.tempkey_text.size() >= 51) {
      s.tempkey_text.resize(49);
      print_at(p, 25, 64, " " + closing_mark);
      p.sound.beep();
      print_at(p, 25, 66, "(max 50 chrs.)");
      continue;
    }
    if (key == "\b") {
      if (!s.tempkey_text.empty()) {
        erase_left(p);
        s.tempkey_text.pop_back();
      }
      continue;
    }
    if (key == "\r") break;
    const auto c = static_cast<unsigned char>(key[0]);
    if (key.size() == 1 && c > 31) {
      print(p, key);
    } else {
      p.console.set_colors(s.hi_color, s.bg_color);
      // Control characters show as highlighted letters, code 1 as A; an extended key shows as @
      // though both its characters are stored.
      print(p, std::string(1, key.size() == 1 ? static_cast<char>(c + 64) : '@'));
      set_normal_colors(p);
    }
    print(p, "    " + closing_mark);
    // Enter ends the entry, so a carriage return inside the text has to be typed as this
    // substitute.
    if (!s.cr_substitute.empty() && key == s.cr_substitute) {
      s.tempkey_text += State::cr_char;
    } else {
      s.tempkey_text += key;
    }
  }
  // A single space clears the key's text, while an empty entry leaves the old one in place.
  if (s.tempkey_text == " ") {
    s.alt_key(s.tempkey_number).clear();
  } else if (!s.tempkey_text.empty()) {
    s.alt_key(s.tempkey_number) = s.tempkey_text;
  }
  s.tempkey_text.clear();
  s.tempkey_entry = false;
  show_alt_keys(p);
  return Next::terminal_loop;
}

}  // namespace ferrule

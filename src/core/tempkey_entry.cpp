/*
 * Lets the user give an Alt key a temporary text on row 25: first a digit is chosen, then the text
 * is typed until Enter. When serial input waits, the loop puts the cursor back in the text area
 * and returns Next::serial_pass; the dialogue's progress is in State, so a later call with start
 * false goes on where it stopped.
 */
#include "core/tempkey_entry.hpp"

#include "core/next.hpp"
#include "core/program.hpp"
#include "core/send_path.hpp"
#include "core/status_line.hpp"
#include "core/text_entry.hpp"

namespace ferrule {
namespace {

const std::string closing_mark(1, '\xb5');

}  // namespace

Next tempkey_entry_loop(Program& p, bool start) {
  State& s = p.s;
  if (start) {
    p.sound.beep();
    print_at(p, 25, 1, "  set Alt-(1-0):  " + closing_mark);
    s.entry.tempkey_choosing = true;
    s.modes.tempkey_entry = true;
  }
  for (;;) {
    // Worked out anew for each key, so a resumed call finds its column too: with three characters
    // typed it is 18.
    p.console.locate(25, s.entry.tempkey_choosing ? 17 : 15 + static_cast<int>(s.entry.tempkey_text.size()));
    Key key;
    while ((key = p.keyboard.poll()).empty()) {
      if (!p.serial.nothing_waiting()) {
        p.console.locate(s.screen.cur_row, s.screen.cur_col);
        return Next::serial_pass;
      }
      push_pending(p, false);  // the terminal loop is where a stall times out
      p.idle.idle();
    }
    if (s.entry.tempkey_choosing) {
      p.console.locate(25, 19);
      if (!key.is_character() || key.ch() < '0' || key.ch() > '9') {
        p.sound.beep();
        continue;
      }
      s.entry.tempkey_number = key.ch() == '0' ? 10 : key.ch() - '0';
      s.entry.tempkey_choosing = false;
      print_at(p, 25, 1,
               std::string(5, '\x10') + " Alt-" + number_text(s.entry.tempkey_number) + "\xc6" + "    " + closing_mark);
      continue;
    }
    if (s.entry.tempkey_text.size() >= 51) {
      s.entry.tempkey_text.resize(49);
      print_at(p, 25, 64, " " + closing_mark);
      p.sound.beep();
      print_at(p, 25, 66, "(max 50 chrs.)");
      continue;
    }
    if (key == Key::character('\b')) {
      if (!s.entry.tempkey_text.empty()) {
        erase_left(p);
        s.entry.tempkey_text.pop_back();
      }
      continue;
    }
    if (key == Key::character('\r')) break;
    if (key == Key::extended(scan::refused)) {
      p.sound.beep();
      continue;
    }
    const auto c = static_cast<unsigned char>(key.ch());
    if (key.is_character() && c > 31) {
      print(p, key.text());
    } else {
      p.console.set_colors(s.settings.hi_color, s.settings.bg_color);
      print(p, std::string(1, key.is_character() ? static_cast<char>(c + 64) : '@'));
      set_normal_colors(p);
    }
    // The last of the four blanks covers the old closing mark, and the new one lands one column
    // further right.
    print(p, "    " + closing_mark);
    const std::string typed = key.bytes();
    // Enter ends the entry, so a carriage return inside the text is typed as cr_substitute.
    if (!s.settings.cr_substitute.empty() && typed == s.settings.cr_substitute) {
      s.entry.tempkey_text += State::cr_char;
    } else {
      s.entry.tempkey_text += typed;
    }
  }
  // A single blank empties the key, while an empty text leaves it as it was.
  if (s.entry.tempkey_text == " ") {
    s.keys.alt_key(s.entry.tempkey_number).clear();
  } else if (!s.entry.tempkey_text.empty()) {
    s.keys.alt_key(s.entry.tempkey_number) = s.entry.tempkey_text;
  }
  // A new start does not clear the text itself and relies on this.
  s.entry.tempkey_text.clear();
  s.modes.tempkey_entry = false;
  if (s.modes.split_screen) {
    p.console.locate(s.screen.cur_row, s.screen.cur_col);  // row 25 is the split line again: the loop redraws it
  } else {
    show_alt_keys(p);
  }
  return Next::terminal_loop;
}

}  // namespace ferrule

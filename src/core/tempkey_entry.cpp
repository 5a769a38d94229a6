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
    s.tempkey_choosing = true;
    s.tempkey_entry = true;
  }
  for (;;) {
    p.console.locate(25, s.tempkey_choosing ? 17 : 15 + static_cast<int>(s.tempkey_text.size()));
    Key key;
    while ((key = p.keyboard.poll()).empty()) {
      if (!p.serial.nothing_waiting()) {
        p.console.locate(s.cur_row, s.cur_col);
        return Next::serial_pass;
      }
      push_pending(p, false);  // the terminal loop is where a stall times out
      p.idle.idle();
    }
    if (s.tempkey_choosing) {
      p.console.locate(25, 19);
      if (!key.is_character() || key.ch() < '0' || key.ch() > '9') {
        p.sound.beep();
        continue;
      }
      s.tempkey_number = key.ch() == '0' ? 10 : key.ch() - '0';
      s.tempkey_choosing = false;
      print_at(p, 25, 1,
               std::string(5, '\x10') + " Alt-" + number_text(s.tempkey_number) + "\xc6" + "    " + closing_mark);
      continue;
    }
    if (s.tempkey_text.size() >= 51) {
      s.tempkey_text.resize(49);
      print_at(p, 25, 64, " " + closing_mark);
      p.sound.beep();
      print_at(p, 25, 66, "(max 50 chrs.)");
      continue;
    }
    if (key == Key::character('\b')) {
      if (!s.tempkey_text.empty()) {
        erase_left(p);
        s.tempkey_text.pop_back();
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
      p.console.set_colors(s.hi_color, s.bg_color);
      print(p, std::string(1, key.is_character() ? static_cast<char>(c + 64) : '@'));
      set_normal_colors(p);
    }
    print(p, "    " + closing_mark);
    const std::string typed = key.bytes();
    if (!s.cr_substitute.empty() && typed == s.cr_substitute) {
      s.tempkey_text += State::cr_char;
    } else {
      s.tempkey_text += typed;
    }
  }
  if (s.tempkey_text == " ") {
    s.alt_key(s.tempkey_number).clear();
  } else if (!s.tempkey_text.empty()) {
    s.alt_key(s.tempkey_number) = s.tempkey_text;
  }
  s.tempkey_text.clear();
  s.tempkey_entry = false;
  if (s.split_screen) {
    p.console.locate(s.cur_row, s.cur_col);  // row 25 is the split line again: the loop redraws it
  } else {
    show_alt_keys(p);
  }
  return Next::terminal_loop;
}

}  // namespace ferrule

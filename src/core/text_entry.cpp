/*
 * Reads a typed answer into entry.reply, echoing each accepted key, until Enter. read_reply
 * empties the reply and supplies the default limit, then continue_reply does the reading; whoever
 * calls continue_reply directly must have set entry_max.
 */
#include "core/text_entry.hpp"

#include "core/program.hpp"

namespace ferrule {

// Steps left, blanks the character and steps left again.
void erase_left(Program& p) { print(p, "\x1d \x1d"); }

void show_control_char(Program& p, unsigned char c) {
  p.console.set_colors(p.s.settings.hi_color, p.s.settings.bg_color);
  print(p, std::string(1, static_cast<char>(c + 64)));
  set_normal_colors(p);
}

Key wait_key(Program& p) { return p.keyboard.wait(); }

void continue_reply(Program& p, std::string_view refused) {
  std::string& reply = p.s.entry.reply;
  for (;;) {
    const Key key = p.keyboard.wait();
    if (key == Key::character('\r')) return;
    if (key == Key::character('\b')) {
      if (reply.empty()) {
        p.sound.beep();
      } else {
        erase_left(p);
        reply.pop_back();
      }
      continue;
    }
    // Tested after Enter and Backspace, so a full reply can still be ended or shortened.
    if (static_cast<int>(reply.size()) == p.s.entry.entry_max) {
      p.sound.beep();
      continue;
    }
    if (key.is_extended() && key.scan() != scan::ctrl_2) {  // only Ctrl-2, a typed NUL, is taken
      p.sound.beep();
      continue;
    }
    const char typed = key.ch();  // NUL for Ctrl-2
    if (refused.find(typed) != std::string_view::npos) {
      p.sound.beep();
      continue;
    }
    auto c = static_cast<unsigned char>(typed);
    if (c > 31 || c == 27) {
      print(p, std::string(1, typed));
    } else {
      show_control_char(p, c);
    }
    // The key is shown as typed but stored as a carriage return; an empty cr_substitute never
    // equals one character.
    if (p.s.settings.cr_substitute == std::string_view(&typed, 1)) {
      reply += '\r';
    } else {
      reply += typed;
    }
  }
}

void read_reply(Program& p, std::string_view refused) {
  p.s.entry.reply.clear();
  if (p.s.entry.entry_max == 0) p.s.entry.entry_max = 255;
  continue_reply(p, refused);
}

void upper_reply(Program& p) { upper_case(p.s.entry.reply); }

}  // namespace ferrule

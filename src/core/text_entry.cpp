/*
 * Reads a typed line into State::reply, echoing accepted keys and holding them to entry_max and
 * the refused set. read_reply starts from an empty reply, continue_reply from the one already
 * there, and both return on Enter.
 */
#include "core/text_entry.hpp"

#include "core/program.hpp"

namespace ferrule {

void erase_left(Program& p) { print(p, "\x1d \x1d"); }

void show_control_char(Program& p, unsigned char c) {
  p.console.set_colors(p.s.hi_color, p.s.bg_color);
  print(p, std::string(1, static_cast<char>(c + 64)));
  set_normal_colors(p);
}

std::string wait_key(Program& p) { return p.keyboard.wait(); }

void continue_reply(Program& p, std::string_view refused) {
  std::string& reply = p.s.reply;
  for (;;) {
    std::string key = p.keyboard.wait();
    if (key == "\r") return;
    if (key == "\b") {
      if (reply.empty()) {
        p.sound.beep();
      } else {
        erase_left(p);
        reply.pop_back();
      }
      continue;
    }
    // Enter and backspace are handled above, so they still work when the reply is full. The test
    // is for equality, so a proposed reply must not start out longer than entry_max.
    if (static_cast<int>(reply.size()) == p.s.entry_max) {
      p.sound.beep();
      continue;
    }
    if (key.size() == 2) {
      if (key[1] != 3) {  // only Ctrl-2, a typed NUL, is taken
        p.sound.beep();
        continue;
      }
      key = std::string(1, '\0');
    }
    if (refused.find(key[0]) != std::string_view::npos) {
      p.sound.beep();
      continue;
    }
    auto c = static_cast<unsigned char>(key[0]);
    if (c > 31 || c == 27) {
      print(p, key);
    } else {
      show_control_char(p, c);
    }
    // This is how a carriage return gets into a reply, since Enter ends it.
    if (!p.s.cr_substitute.empty() && key == p.s.cr_substitute) {
      reply += '\r';
    } else {
      reply += key;
    }
  }
}

void read_reply(Program& p, std::string_view refused) {
  p.s.reply.clear();
  if (p.s.entry_max == 0) p.s.entry_max = 255;
  continue_reply(p, refused);
}

void upper_reply(Program& p) { upper_case(p.s.reply); }

}  // namespace ferrule

/*
 * Draws row 25 and handles split-screen typing on it. The help line, the Alt-key texts, status
 * messages and the split line share that row, so whichever is drawn last replaces the others.
 * cur_row and cur_col hold the place in the text above where the cursor belongs: redraw_line25 and
 * show_status_message note it first, while draw_help_line, draw_line25_default and show_alt_keys
 * only go back to it and rely on a position already saved. In split-screen mode split_line
 * collects the typed text until Enter hands it to send_text.
 */
#include "core/status_line.hpp"

#include <algorithm>

#include "core/program.hpp"
#include "core/send_path.hpp"
#include "core/text_entry.hpp"

namespace ferrule {
namespace {

constexpr std::string_view help_text = "^PrtSc=prnt  Alt- T=tran R=recv V=view D=dial E=echo M=mesg X=exit <Home>=Help";

void cursor_back(Program& p) { p.console.locate(p.s.screen.cur_row, p.s.screen.cur_col); }

void save_cursor(Program& p) {
  p.s.screen.cur_row = p.console.cursor_row();
  p.s.screen.cur_col = p.console.cursor_col();
}

bool any_alt_key(const Program& p) {
  for (int n = 1; n <= 10; ++n)
    if (!p.s.keys.alt_key(n).empty()) return true;
  return false;
}

}  // namespace

void draw_help_line(Program& p) {
  p.console.locate(25, 1);
  set_normal_colors(p);
  print(p, " ");
  set_reverse_colors(p);
  print(p, help_text);
  set_normal_colors(p);
  cursor_back(p);
}

void draw_line25_default(Program& p) {
  if (p.s.settings.line25_help) {
    draw_help_line(p);
    return;
  }
  print_at(p, 25, 1, State::blank79);
  cursor_back(p);
}

void show_alt_keys(Program& p) {
  if (!any_alt_key(p)) {
    draw_line25_default(p);
    return;
  }
  for (int n = 1; n <= 10; ++n) {
    // Each key has a cell of eight columns, its digit and up to seven characters: key 3 starts at
    // column 17 with its text in 18 to 24. Key 10 starts at 73 and has room for six, 74 to 79.
    const int col = 1 + 8 * (n - 1);
    p.console.locate(25, col);
    set_normal_colors(p);
    print(p, std::string(1, static_cast<char>(n == 10 ? '0' : '0' + n)));
    set_reverse_colors(p);
    const std::string& text = p.s.keys.alt_key(n);
    for (int i = 0; i < 7; ++i) {
      if (col + 1 + i >= 80) break;  // never column 80 of row 25
      if (i >= static_cast<int>(text.size())) {
        print(p, " ");
        continue;
      }
      auto c = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
      if (c >= 32) {
        print(p, std::string(1, static_cast<char>(c)));
      } else if (c == 13 && !p.s.settings.cr_substitute.empty()) {
        print(p, p.s.settings.cr_substitute.substr(0, 1));
      } else {
        // A control character appears as the one 64 higher, so 27 shows as [. The background takes
        // the low three bits of fg_color: 15 gives 7.
        p.console.set_colors(p.s.settings.hi_color, p.s.settings.fg_color & 7);
        print(p, std::string(1, static_cast<char>(c + 64)));
        set_reverse_colors(p);
      }
    }
    set_normal_colors(p);
  }
  cursor_back(p);
}

void redraw_line25(Program& p) {
  save_cursor(p);
  if (any_alt_key(p)) {
    p.console.locate({}, {}, true);
    show_alt_keys(p);
  } else {
    draw_line25_default(p);
  }
}

void show_status_message(Program& p) {
  // Cut or padded to 77 characters, which with the two marks fills columns 1 to 79 and wipes out
  // what a longer message left there.
  std::string msg = p.s.entry.status_msg.substr(0, 77);
  msg.resize(77, ' ');
  save_cursor(p);
  p.console.locate(25, 1);
  p.console.set_colors(31, p.s.settings.bg_color);
  print(p, "\x10");
  set_reverse_colors(p);
  print(p, msg);
  p.console.set_colors(31, p.s.settings.bg_color);
  print(p, "\x11");
  set_normal_colors(p);
  cursor_back(p);
}

void show_line_news(Program& p) {
  std::string news = p.serial.take_line_news();
  if (news.empty()) return;
  p.s.entry.status_msg = std::move(news);
  show_status_message(p);
}

void split_toggle(Program& p) {
  State& s = p.s;
  if (!s.modes.split_screen) {
    s.modes.split_screen = true;
    // The line starts empty: a transmission's turns never pass the loop's own reset of it.
    s.screen.split_col = 1;
    p.sound.beep();
    print_line(p);
    print_line(p, "===Split Screen Operation On");
    save_cursor(p);
    p.console.locate(25, 1, true);
    return;
  }
  s.modes.split_screen = false;
  // What was typed but not sent is dropped.
  s.screen.split_line.clear();
  p.console.locate(s.screen.cur_row, s.screen.cur_col, true);
  print_line(p);
  print_line(p);
  print_line(p, "===Split Screen Operation Off");
  p.sound.beep();
  print_line(p);
  save_cursor(p);
  p.console.locate(25, 1, false);
  print_line(p, State::blank79);
  p.console.locate(s.screen.cur_row, s.screen.cur_col, true);
}

void show_split_line(Program& p) {
  State& s = p.s;
  set_normal_colors(p);
  print_at(p, 25, 1, State::blank79);
  // Only what was typed since the last wrap is shown: after 82 single characters split_col is 4,
  // so the last three reappear. Taking the smaller of room and the text's size keeps substr from
  // starting before the text.
  const auto room = static_cast<std::size_t>(std::clamp(s.screen.split_col - 1, 0, 78));
  if (room > 0)
    print_at(p, 25, 1,
             s.screen.split_line.substr(s.screen.split_line.size() - std::min(room, s.screen.split_line.size())));
  p.console.locate(25, s.screen.split_col, true);
}

void split_editor(Program& p, const std::string& key) {
  State& s = p.s;
  if (key == "\r") {
    s.screen.split_line += '\r';
    std::string line = std::move(s.screen.split_line);
    // A moved-from string has no guaranteed value, so it is emptied explicitly.
    s.screen.split_line.clear();
    p.console.locate(25, 1, false);
    print(p, State::blank79);
    send_text(p, line);
    return;
  }
  if (key == "\x1b") {
    s.screen.split_line.clear();
    print_at(p, 25, 1, State::blank79);
    s.screen.split_col = 1;
    p.console.locate(25, 1, true);
    return;
  }
  if (key == "\b") {
    // At column 1 nothing is erased, so Backspace does not reach back past a wrap.
    if (s.screen.split_col > 1) {
      if (!s.screen.split_line.empty()) s.screen.split_line.pop_back();
      --s.screen.split_col;
      erase_left(p);
      p.console.locate(25, s.screen.split_col, true);
    }
    return;
  }
  p.console.locate(25, s.screen.split_col, true);
  print(p, key);
  s.screen.split_line += key;
  if (++s.screen.split_col > 79) s.screen.split_col = 1;
}

}  // namespace ferrule

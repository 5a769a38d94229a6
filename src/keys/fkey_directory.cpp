/*
 * Draws one page of ten function keys in a box and runs a small key loop on it. F and B change
 * fkey_page, R goes through revise_mode to rewrite one key in memory and in the key file, and X
 * leaves. After a page change or a revision the whole directory is drawn again, which also
 * repaints what the revise prompts covered. Both ways out pass through leave_directory, which
 * closes borrowed_channel and puts the cursor back at the terminal's position.
 */
#include "keys/fkey_directory.hpp"

#include "core/program.hpp"
#include "core/text_entry.hpp"
#include "keys/key_file.hpp"
#include "platform/keyboard.hpp"

namespace ferrule {
namespace {

constexpr int left = 39;

// Passes false as locate's third argument; the routines that draw with this finish with locate({},
// {}, true).
void hidden_at(Program& p, int row, int col, std::string_view text) {
  p.console.locate(row, col, false);
  p.console.write(text);
}

// Up to 33 characters of a key: a CR as the substitute, other control
// characters highlighted as the character 64 higher.
void show_key_text(Program& p, const std::string& text) {
  const std::string& sub = p.s.settings.cr_substitute;
  const std::string shown = text.substr(0, 33);
  for (char ch : shown) {
    const auto c = static_cast<unsigned char>(ch);
    if (c > 31) {
      // With an empty substitute a CR falls through to the last branch and shows as M, 13 + 64 =
      // 77.
      print(p, std::string(1, ch));
    } else if (c == 13 && !sub.empty()) {
      print(p, sub.substr(0, 1));
    } else {
      show_control_char(p, c);
    }
  }
  // Pads to 33 columns so that a shorter text wipes out the one drawn before it.
  print(p, std::string(33 - shown.size(), ' '));
}

void clear_prompt_area(Program& p) {
  // 42 columns: the box's 40 from column 39 to 78, and two blanks up to column 80.
  const std::string inner = std::string(1, State::vbar_char) + std::string(38, ' ') + State::vbar_char + "  ";
  for (int row = 16; row <= 18; ++row) hidden_at(p, row, left, inner);
  hidden_at(p, 19, left, box_bottom() + "  ");
  p.console.locate({}, {}, true);
}

void draw_directory(Program& p) {
  State& s = p.s;
  const std::string& label = s.keys.fkey_group_label(s.keys.fkey_page);
  const std::string bar(1, State::vbar_char);
  hidden_at(p, 1, left, box_top());
  print_at(p, 2, left, box_line("     ===FUNCTION KEY DIRECTORY===     "));
  print_at(p, 3, left, bar + std::string(15, ' '));
  p.console.set_colors(s.settings.hi_color, s.settings.bg_color);
  print(p, label);
  set_normal_colors(p);
  // The row comes to the box's 40 columns with a label of four: 16 before it, then 6 + 13 + 1
  // after it.
  print(p, " F1-10" + std::string(13, ' ') + bar);
  print_at(p, 4, left, bar);
  set_reverse_colors(p);
  print(p, "F-   Input String" + std::string(21, ' '));
  set_normal_colors(p);
  print(p, bar);
  for (int n = 1; n <= 10; ++n) {
    hidden_at(p, 4 + n, left, bar + (n < 10 ? " " : "") + std::to_string(n) + " = ");
    show_key_text(p, s.keys.func_key(10 * (s.keys.fkey_page - 1) + n));
    print(p, bar + "  ");
  }
  print_at(p, 15, left, "\xc6" + std::string(38, '\xcd') + "\xb5");
  p.console.locate({}, {}, true);
  clear_prompt_area(p);
  print_at(p, 16, 40, "Press:  R to revise " + label + "-F assignments");
  print_at(p, 17, 44, "F / B to page through directory");
  print_at(p, 18, 48, "X to exit to terminal");
}

Next leave_directory(Program& p) {
  p.files.close(borrowed_channel);
  clear_prompt_area(p);
  print_at(p, 16, 40, p.s.names.proceed_msg);
  p.console.locate(p.s.screen.cur_row, p.s.screen.cur_col);
  return Next::terminal_loop;
}

// Rows 15-24 blank, with `rule` (80 characters) on row 15.
void clear_lower_screen(Program& p, const std::string& rule) {
  hidden_at(p, 15, 1, rule);
  for (int row = 16; row <= 23; ++row) print_at(p, row, 1, std::string(80, ' '));
  print_at(p, 24, 1, State::blank79);
  p.console.locate({}, {}, true);
}

// An empty reply leaves the key alone, a single space empties it, and anything else replaces it.
void revise_key(Program& p, const KeyChoice& choice) {
  State& s = p.s;
  clear_lower_screen(p, std::string(80, '\xcd'));
  print_at(p, 16, 1, "New input string for " + choice.label + ":");
  print_at(p, 20, 1, std::string(80, '\xc4'));
  print_at(p, 21, 1, "Use " + s.settings.cr_substitute + " as substitute for carriage returns");
  print_at(p, 22, 8, std::string(State::enter_symbol) + " to leave key unchanged");
  print_at(p, 23, 1, "<space>" + std::string(State::enter_symbol) + " to clear key");
  // Printed last, so that the reply is typed right behind this marker.
  print_at(p, 17, 1, "\x10");
  s.entry.entry_max = key_text_width;
  read_reply(p);
  if (!s.entry.reply.empty()) {
    // The text is changed in memory first, since write_key_record is given only the key's number.
    s.keys.func_key(choice.k) = s.entry.reply == " " ? std::string() : s.entry.reply;
    StepGuard guard(p.trace, Step::write_key_record);
    write_key_record(p, choice.k);
  }
  clear_lower_screen(p, std::string(80, ' '));
}

// True when the user left the directory from revise mode.
bool revise_mode(Program& p) {
  clear_prompt_area(p);
  {
    StepGuard guard(p.trace, Step::load_key_file);
    open_key_file(p);
  }
  print_at(p, 16, 40, "Press Func. key to revise:");
  print_at(p, 18, 43, "or X to exit to terminal");
  for (;;) {
    p.console.locate(16, 66);
    const Key key = p.keyboard.wait();
    if (key.is_character()) {
      p.s.entry.reply = key.text();
      upper_reply(p);
      if (p.s.entry.reply == "X") return true;
    } else if (key.is_extended()) {
      const KeyChoice choice = key_for_scan_code(p, key.scan());
      // k is 0 for a key that is no function key; it gets the beep below and the wait goes on.
      if (choice.k != 0) {
        revise_key(p, choice);
        // One revision for each R: the caller redraws the directory and waits for a new command.
        return false;
      }
    }
    p.sound.beep();
  }
}

}  // namespace

// A plain function key means the page on show, while Alt, Shift and Ctrl reach their own bank from
// any page. On page 3, F4 is key 10 * 2 + 4 = 24, but Alt-F4 is 14.
KeyChoice key_for_scan_code(const Program& p, int c) {
  const int page = p.s.keys.fkey_page;
  // Function keys 1-10 are F1-F10, 11-20 Alt-, 21-30 Shift-, 31-40 Ctrl-F1 to F10.
  const auto in_ten = [c](int first) { return c >= first && c <= first + 9 ? c - first + 1 : 0; };
  // in_ten gives 1 to 10 inside the range and 0 outside, so a miss falls through to the next bank.
  if (const int f = in_ten(scan::f1))
    return {10 * (page - 1) + f, p.s.keys.fkey_group_label(page) + "-F" + number_field(f)};
  if (const int f = in_ten(scan::alt_f1)) return {10 + f, " Alt-F" + number_field(f)};
  if (const int f = in_ten(scan::shift_f1)) return {20 + f, "Shft-F" + number_field(f)};
  if (const int f = in_ten(scan::ctrl_f1)) return {30 + f, "Ctrl-F" + number_field(f)};
  return {};
}

Next fkey_directory_command(Program& p) {
  State& s = p.s;
  p.sound.beep();
  // Page 0 has no keys, so it becomes 1; otherwise the directory opens on the page last shown.
  if (s.keys.fkey_page == 0) s.keys.fkey_page = 1;
  for (;;) {
    draw_directory(p);
    for (bool redraw = false; !redraw;) {
      p.console.locate(16, 46);
      s.entry.reply = p.keyboard.wait().text();
      upper_reply(p);
      if (s.entry.reply == "R") {
        if (revise_mode(p)) return leave_directory(p);
        redraw = true;
      } else if (s.entry.reply == "F") {
        // Pages run 1, 2, 3, 4 and back to 1.
        s.keys.fkey_page = s.keys.fkey_page % 4 + 1;
        redraw = true;
      } else if (s.entry.reply == "B") {
        // One page back without reaching 0: from 1, (1 + 2) % 4 + 1 = 4; from 2, (2 + 2) % 4 + 1 =
        // 1.
        s.keys.fkey_page = (s.keys.fkey_page + 2) % 4 + 1;
        redraw = true;
      } else if (s.entry.reply == "X") {
        return leave_directory(p);
      } else {
        p.sound.beep();
      }
    }
  }
}

}  // namespace ferrule

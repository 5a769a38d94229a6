/*
 * Draws the command summary as a box over the right half of the screen, rows 1 to 24 and columns
 * 39 to 78, then hands control back to the terminal loop without waiting for a key. Each row is
 * built as one string of 40 characters, two borders around 38 of text, and written at its own
 * position. The box stays until something else overwrites it.
 */
#include "errors/help_screen.hpp"

#include <array>
#include <string_view>

#include "core/program.hpp"
#include "core/terminal_loop.hpp"

namespace ferrule {
namespace {

// In screen order. Entry 0 has a row of its own code; entries 1 to 19 fill rows 5 to 23, so one
// more would run into the bottom border on row 24.
constexpr std::array<std::string_view, 20> entries{
    " PrtSc Print Screen Contents",
    " ^PrtSc Continuous Printout (^PgUp)",
    " XMODEM '=x'  Pacing '=p'  Binary '=b'",
    " Shft-TAB  Set/Clear Temp Alt Keys",
    " Alt-A  3101 Terminal Emulation",
    " Alt-C  Clearscreen   Alt-D  Dial Nmbr",
    " Alt-E  Echo Toggle   Alt-F  Defaults",
    " Alt-G  New Sub Dir   Alt-H  Hang up",
    " Alt-I  Set Alt-1/0 from file",
    " Alt-K  Set/Clear Func Keys (Alt-J)",
    " Alt-L  Change Default Drive",
    " Alt-M  Messages     Alt-P  Com Parms",
    " Alt-Q  Redial Nmbr  Alt-R  Recv File",
    " Alt-S  Screendump   Alt-T  Xmit File",
    " Alt-U  Unload Alt-1/0 to file",
    " Alt-V  View File    Alt-W  Mrgn Alarm",
    " Alt-X  eXit to DOS",
    " Alt-Y  Delete a File    Alt-Z  Time",
    " ? @ Alt-T -R -V shows Free Disk Space",
    "Ctrl-End = Send Sustained Break Signal",
};

// Cuts or fills to exactly width characters, which keeps the right border in column 78.
std::string padded(std::string_view text, std::size_t width) {
  std::string s(text.substr(0, width));
  s.resize(width, ' ');
  return s;
}

void row(Program& p, int r, const std::string& text) {
  p.console.locate(r, 39);
  print(p, text);
}

}  // namespace

Next show_command_summary(Program& p) {
  const std::string bar(1, State::vbar_char);
  row(p, 1, "\xd5" + std::string(38, '\xcd') + "\xb8");
  row(p, 2, bar + "  ===FERRULE III  COMMAND SUMMARY===  " + bar);
  row(p, 3, "\xc3" + std::string(38, '\xc4') + "\xb4");
  // The blank and can_char take two of the 38 places, hence 36 here.
  row(p, 4, bar + " " + std::string(1, State::can_char) + padded(entries[0], 36) + bar);
  for (int i = 1; i < 20; ++i) row(p, 4 + i, bar + padded(entries[static_cast<std::size_t>(i)], 38) + bar);
  row(p, 24, "\xd4" + std::string(38, '\xcd') + "\xbe");
  // Back to the terminal's own position, so that later text does not continue inside the box.
  p.console.locate(p.s.cur_row, p.s.cur_col);
  return Next::terminal_loop;
}

}  // namespace ferrule

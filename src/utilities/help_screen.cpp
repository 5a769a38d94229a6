/*
 * Draws the command list as a box over the right part of the terminal screen, then puts the cursor
 * back at the position kept in the screen state.
 */
#include "utilities/help_screen.hpp"

#include <array>
#include <string_view>

#include "core/next.hpp"
#include "core/program.hpp"

namespace ferrule {
namespace {

// The size, the loop bound of 20 and the rows belong together: entries take rows 4 to 23, and the
// bottom border row 24. The last entry fills all 38 columns inside the box.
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

}  // namespace

Next show_command_summary(Program& p) {
  print_at(p, 1, 39, box_top());
  print_at(p, 2, 39, box_line("  ===FERRULE III  COMMAND SUMMARY===  "));
  // Code page 437 tees at both ends of 38 dashes make 40 columns, 39 to 78.
  print_at(p, 3, 39, "\xc3" + std::string(38, '\xc4') + "\xb4");
  print_at(p, 4, 39, box_line(" " + std::string(1, State::can_char) + std::string(entries[0])));
  for (int i = 1; i < 20; ++i) print_at(p, 4 + i, 39, box_line(entries[static_cast<std::size_t>(i)]));
  print_at(p, 24, 39, box_bottom());
  p.console.locate(p.s.screen.cur_row, p.s.screen.cur_col);
  return Next::terminal_loop;
}

}  // namespace ferrule

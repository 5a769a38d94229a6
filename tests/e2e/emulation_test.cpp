// A colour screen from the line, on a real pseudo-terminal: the cursor moves,
// colours and clears a host sends give those cells in the user's terminal.
#include <gtest/gtest.h>

#include <string>

#include "support/e2e/session.hpp"
#include "support/e2e/start.hpp"

namespace ferrule::e2e {
namespace {

using namespace std::chrono_literals;

const std::string help_line = "^PrtSc=prnt  Alt- T=tran R=recv V=view D=dial E=echo M=mesg X=exit <Home>=Help";

// The user's terminal gets 16 colours: console colour c is the ANSI colour
// with red and blue swapped, bright ones 8 higher.
int terminal_color(int console_color) {
  constexpr int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return ansi[console_color & 7] + (console_color & 8);
}

struct Expected {
  int row, col;
  std::string text;
  int fg, bg;  // console colours
  bool blink = false;
};

TEST(EmulationTest, AColourScreenFromTheLineGivesItsCellsAndAttributes) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  s.line_write(
      "\x1b[2J"
      "\x1b[05;10f\x1b[1m\x1b[33;44mWELCOME"
      "\x1b[0m\x1b[12;40f\x1b[31mRED\x1b[37;42m GREEN"
      "\x1b[0m\x1b[5m\x1b[20;01fBLINK"
      "\x1b[0m\x1b[24;70fEND");
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(24).substr(69, 3) == "END"; })) << s.screen_dump();
  const Expected cells[] = {
      {5, 10, "WELCOME", 14, 1},    {12, 40, "RED", 4, 0}, {12, 43, " GREEN", 7, 2},
      {20, 1, "BLINK", 7, 0, true}, {24, 70, "END", 7, 0},
  };
  for (const auto& e : cells) {
    EXPECT_EQ(s.row_text(e.row).substr(static_cast<std::size_t>(e.col - 1), e.text.size()), e.text) << s.screen_dump();
    for (int i = 0; i < static_cast<int>(e.text.size()); ++i) {
      const CellInfo c = s.cell(e.row, e.col + i);
      EXPECT_EQ(c.fg, terminal_color(e.fg)) << e.text << " column " << e.col + i;
      EXPECT_EQ(c.bg, terminal_color(e.bg)) << e.text << " column " << e.col + i;
      EXPECT_EQ(c.blink, e.blink) << e.text << " column " << e.col + i;
    }
  }
  // The clear took the title and the proceed line but left row 25 to the program.
  EXPECT_EQ(s.row_text(1), std::string(80, ' ')) << s.screen_dump();
  EXPECT_EQ(s.row_text(5).substr(0, 9), std::string(9, ' '));
  EXPECT_EQ(s.row_text(25), " " + help_line + " ") << s.screen_dump();
  EXPECT_EQ(s.cursor(), std::make_pair(24, 73));
}

}  // namespace
}  // namespace ferrule::e2e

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

// ---- a host that asks for a line again after every answer ----

// The `n`th line prompt is up with nothing typed yet: the cursor just after
// "? " on the last of n rows that begin so (the screen is drawn a little
// after it changes: an earlier prompt must not pass for it).
bool asked(Session& s, int n) {
  return s.wait_until([&] {
    int prompts = 0, last = 0;
    for (int r = 1; r <= Session::rows; ++r) {
      if (s.row_text(r).starts_with("? ")) {
        ++prompts;
        last = r;
      }
    }
    return prompts == n && s.cursor() == std::make_pair(last, 3);
  });
}

int proceed_rows(Session& s) {
  int n = 0;
  for (int r = 1; r <= Session::rows; ++r) n += s.row_text(r).starts_with(proceed) ? 1 : 0;
  return n;
}

struct CommandForms {
  const char* name;
  std::string alt_h, alt_x;  // as the terminal sends them
};

class RepeatedLinePromptTest : public ::testing::TestWithParam<CommandForms> {};

// Answers go out; Alt-H and Alt-X end the entry without sending it and run.
TEST_P(RepeatedLinePromptTest, HangUpAndExitStayAtTheUsersHand) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  const std::size_t start = s.line_received().size();
  s.line_write("\x1b[|");
  ASSERT_TRUE(asked(s, 1)) << s.screen_dump();
  s.send("one\r");
  ASSERT_TRUE(s.line_read_until("one\r")) << s.line_received();

  s.line_write("\x1b[|");
  ASSERT_TRUE(asked(s, 2)) << s.screen_dump();
  s.send("tw");
  ASSERT_TRUE(s.wait_for_text("? tw")) << s.screen_dump();
  const int proceeds = proceed_rows(s);
  s.send(GetParam().alt_h);
  ASSERT_TRUE(s.line_read_until("+++")) << s.line_received();
  s.line_write("\r\nNO CARRIER\r\n");
  ASSERT_TRUE(s.wait_until([&] { return proceed_rows(s) > proceeds; })) << s.screen_dump();

  s.line_write("\x1b[|");
  ASSERT_TRUE(asked(s, 3)) << s.screen_dump();
  s.send("th");
  ASSERT_TRUE(s.wait_for_text("? th")) << s.screen_dump();
  s.send(GetParam().alt_x);
  ASSERT_TRUE(s.wait_for_text("Do you want to do this (y/n)?")) << s.screen_dump();
  s.send("y");
  ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
  EXPECT_EQ(s.line_received().substr(start), "one\r+++");
}

INSTANTIATE_TEST_SUITE_P(Forms, RepeatedLinePromptTest,
                         ::testing::Values(CommandForms{"AltAsEscape", "\x1bh", "\x1bx"},
                                           CommandForms{"CtrlAPrefix", "\x01h", "\x01x"}),
                         [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace
}  // namespace ferrule::e2e

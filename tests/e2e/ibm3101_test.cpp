// The IBM 3101 screen controls on a real pseudo-terminal: Alt-A on, cursor
// controls from the line, Alt-A off.
#include <gtest/gtest.h>

#include <string>

#include "support/e2e/session.hpp"
#include "support/e2e/start.hpp"

namespace ferrule::e2e {
namespace {

using namespace std::chrono_literals;

// Pads a text of single-column characters (ASCII, or UTF-8 of one cell each) to 80 cells.
std::string pad80(const std::string& text) {
  int cells = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++cells;
  return text + std::string(static_cast<std::size_t>(cells < 80 ? 80 - cells : 0), ' ');
}

const std::string help_line = "^PrtSc=prnt  Alt- T=tran R=recv V=view D=dial E=echo M=mesg X=exit <Home>=Help";

class Ibm3101Test : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_terminal(s_)); }

  void expect_row(int row, const std::string& want) {
    s_.wait_until([&] { return s_.row_text(row) == want; }, 2000ms);
    EXPECT_EQ(s_.row_text(row), want) << "row " << row << "\n" << s_.screen_dump();
  }
  void expect_cursor(int row, int col) {
    s_.wait_until([&] { return s_.cursor() == std::make_pair(row, col); }, 2000ms);
    EXPECT_EQ(s_.cursor(), std::make_pair(row, col)) << s_.screen_dump();
  }

  Session s_;
};

TEST_F(Ibm3101Test, CursorControlsFromTheLineWhileOnAndPlainTextOnceOff) {
  s_.send(
      "\x1b"
      "a");
  ASSERT_TRUE(s_.wait_for_text("===I.B.M. 3101 Operation On")) << s_.screen_dump();

  // A form feed clears rows 1-24 only: the help line stays.
  s_.line_write("\x0cHOME");
  expect_row(1, pad80("HOME"));
  for (int r = 2; r <= 24; ++r) expect_row(r, pad80(""));
  expect_row(25, " " + help_line + " ");

  // Row 10, column 1; a line feed keeps the column; RS goes up; backspaces
  // move without erasing; ESC C goes right; ESC Y to row 12, column 70.
  s_.line_write(
      "\x1bY) top\ndown\x1e"
      "U\b\b\bb\x1b"
      "C\x1b"
      "Cc\x1bY+eend");
  expect_row(10, pad80("top  b Uc"));
  expect_row(11, pad80("   down"));
  expect_row(12, pad80(std::string(69, ' ') + "end"));
  expect_cursor(12, 73);

  s_.send(
      "\x1b"
      "a");
  ASSERT_TRUE(s_.wait_for_text("===I.B.M. 3101 Operation Off")) << s_.screen_dump();
  expect_row(13, pad80("===I.B.M. 3101 Operation Off"));
  expect_cursor(14, 1);
  // Off: the ANSI reading moves down at a line feed, and RS is a glyph again.
  s_.line_write("x\ny\x1ez\r\n");
  expect_row(14, pad80("x"));
  expect_row(15, pad80(" y\u25b2z"));
  expect_cursor(16, 1);
  expect_row(12, pad80(std::string(69, ' ') + "end"));
  expect_row(25, " " + help_line + " ");
  EXPECT_EQ(s_.line_received(), "");
}

TEST_F(Ibm3101Test, TheCursorKeysSendTheTerminalsControlsWhileOn) {
  s_.send(
      "\x1b"
      "a");
  ASSERT_TRUE(s_.wait_for_text("===I.B.M. 3101 Operation On")) << s_.screen_dump();
  s_.send("\x1b[A\x1b[B\x1b[H\x1b[D\x1b[C");
  ASSERT_TRUE(s_.line_read_until("\x1c")) << s_.line_received();
  EXPECT_EQ(s_.line_received(), "\x1e\x1f\x0b\x1d\x1c");
}

}  // namespace
}  // namespace ferrule::e2e

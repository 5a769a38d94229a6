/*
 * Exercises the 25 by 80 cell console through FakeScreen: text is written at a cursor, and the
 * cells, colours, cursor and change marks are read back. Rows 1 to 24 scroll while row 25 stays, a
 * split that many of the expected values rest on. The fixture shares one virtual world, keyboard
 * and screen within a test. The line-entry tests queue their keys first and then call read_line,
 * which takes them from that keyboard and echoes through the same cursor rules.
 */
#include "platform/cell_console.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/failure.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_screen.hpp"
#include "support/virtual_world.hpp"

namespace ferrule {
namespace {

using fake::FakeScreen;
using fake::ScriptedKeyboard;
using fake::VirtualWorld;

class CellConsoleTest : public ::testing::Test {
 protected:
  // Each row r of 1-25 holds its letter ('A' + r - 1) in every column.
  void fill_rows() {
    // Row 1 gets 'A' and row 25 gets 'Y', so after a scroll the letter in a row tells where it
    // came from.
    for (int r = 1; r <= 25; ++r) {
      screen.locate(r, 1);
      // Column 80 of rows 24 and 25 would scroll, so those rows stop at 79.
      screen.write(std::string(r >= 24 ? 79 : 80, static_cast<char>('A' + r - 1)));
    }
  }

  // The order counts: the keyboard is built on the world, and the screen on both.
  VirtualWorld world;
  ScriptedKeyboard keys{world};
  FakeScreen screen{world, keys};
};

TEST_F(CellConsoleTest, CursorMovesByTheControlRules) {
  struct Case {
    const char* name;
    int row, col;
    std::string text;
    int want_row, want_col;
  };
  // Cells are not reset between cases, since just the cursor is checked and each case sets it
  // first. CR and LF each end a line by themselves, so the two together move down two rows. Tab
  // stops lie at 1, 9, 17 and so on to 73; the next would be 81, which is column 1 of the row
  // below. A line end on row 24 or 25 leaves the cursor on 24, because the text scrolls up
  // instead.
  const Case cases[] = {
      {"glyphs advance", 1, 1, "AB", 1, 3},
      {"carriage return", 5, 10, "\r", 6, 1},
      {"line feed", 5, 10, "\n", 6, 1},
      {"both line ends", 5, 10, "\r\n", 7, 1},
      {"tab from 1", 1, 1, "\t", 1, 9},
      {"tab from 8", 1, 8, "\t", 1, 9},
      {"tab from a stop", 1, 9, "\t", 1, 17},
      {"tab from 73 wraps", 1, 73, "\t", 2, 1},
      {"tab from 80 wraps", 1, 80, "\t", 2, 1},
      {"right", 3, 5, "\x1c", 3, 6},
      {"right at 80 stays", 3, 80, "\x1c", 3, 80},
      {"left", 3, 5, "\x1d", 3, 4},
      {"left at column 1 goes to the row above", 3, 1, "\x1d", 2, 80},
      {"left at 1,1 stays", 1, 1, "\x1d", 1, 1},
      {"left from row 25", 25, 1, "\x1d", 24, 80},
      {"wrap after column 80", 1, 80, "x", 2, 1},
      {"80 glyphs fill one row", 7, 1, std::string(80, 'x'), 8, 1},
      {"line end on 24 scrolls", 24, 5, "\r", 24, 1},
      {"line end on 25 scrolls", 25, 5, "\n", 24, 1},
      {"wrap on 24 scrolls", 24, 80, "x", 24, 1},
      {"wrap on 25 scrolls", 25, 80, "x", 24, 1},
      {"clear", 9, 9, "ab\x0c", 1, 1},
      {"bell does not move", 4, 4, "\a", 4, 4},
  };
  for (const auto& c : cases) {
    screen.locate(c.row, c.col);
    screen.write(c.text);
    EXPECT_EQ(screen.cursor_row(), c.want_row) << c.name;
    EXPECT_EQ(screen.cursor_col(), c.want_col) << c.name;
  }
}

TEST_F(CellConsoleTest, OtherCodesAreGlyphs) {
  // The codes are listed one by one so that the leading NUL counts as a character; a string
  // literal would end there.
  const std::string codes = {'\0', '\x0b', '\x1e', '\x1f', '\x01', '\x08', '\x1b', '\x7f', '\xff', '\xc9'};
  screen.locate(2, 1);
  screen.write(codes);
  EXPECT_EQ(screen.row_text(2).substr(0, codes.size()), codes);
  // Each code takes one cell, so ten of them from column 1 leave the cursor at 11.
  EXPECT_EQ(screen.cursor_col(), 1 + static_cast<int>(codes.size()));
  EXPECT_EQ(screen.row_utf8(2), "\x20♂▲▼☺◘←⌂\u00a0╔") << "NUL and 255 are blanks, yet 255 is not trimmed before ╔";
}

TEST_F(CellConsoleTest, TabWritesBlanksOverText) {
  screen.locate(1, 1);
  screen.write(std::string(20, 'x'));
  screen.locate(1, 3);
  // From column 3 the next stop is 9, so six blanks cover columns 3 to 8 and the x in column 9
  // stays.
  screen.write("\t");
  EXPECT_EQ(screen.row_text(1).substr(0, 20), "xx      xxxxxxxxxxxx");
}

TEST_F(CellConsoleTest, LeftAndRightDoNotWrite) {
  screen.locate(1, 1);
  // After abc the cursor is at 4; two steps left and one right leave it at 3, so the Z then
  // replaces the c.
  screen.write("abc\x1d\x1d\x1c");
  EXPECT_EQ(screen.row_text(1).substr(0, 3), "abc");
  EXPECT_EQ(screen.cursor_col(), 3);
  screen.write("Z");
  EXPECT_EQ(screen.row_text(1).substr(0, 3), "abZ");
}

TEST_F(CellConsoleTest, BellBeepsAndWritesNothing) {
  screen.locate(1, 1);
  screen.write("a\ab");
  EXPECT_EQ(screen.beeps(), 1);
  EXPECT_EQ(screen.row_text(1).substr(0, 3), "ab ");
}

TEST_F(CellConsoleTest, BellReachesTheSound) {
  int sounded = 0;
  // This screen gets a sound callback of its own, which must run once for each bell in a single
  // write.
  FakeScreen other(world, keys, [&] { ++sounded; });
  other.write("\a\a");
  EXPECT_EQ(sounded, 2);
}

TEST_F(CellConsoleTest, ScrollingMovesRowsOneToTwentyFourOnly) {
  // From row 24 and from row 25 alike, and by a line end or a wrap alike.
  struct Case {
    const char* name;
    int row, col;
    std::string text;
  };
  const Case cases[] = {
      {"line end on 24", 24, 10, "\r"},
      {"line end on 25", 25, 10, "\n"},
      {"wrap on 24", 24, 80, "!"},
      {"wrap on 25", 25, 80, "!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fill_rows();
    // The colours change after the rows are filled, so a cell in 14 on 1 can only have been
    // written by the case itself.
    screen.set_colors(14, 1);
    screen.locate(c.row, c.col);
    screen.write(c.text);
    // Each row now holds the letter of the row below it: row 1 shows 'B' and row 23 shows 'X',
    // which stood on 24.
    for (int r = 1; r <= 23; ++r) ASSERT_EQ(screen.char_at(r, 1), 'A' + r) << "row " << r;
    EXPECT_EQ(screen.row_text(24), std::string(80, ' '));
    for (int col = 1; col <= 80; ++col) {
      ASSERT_EQ(screen.cell_at(24, col), (Cell{' ', 14, 1})) << "scrolled-in row takes the current colours";
    }
    EXPECT_EQ(screen.char_at(25, 1), 'Y') << "row 25 never scrolls";
    EXPECT_EQ(screen.cell_at(25, 1).bg, 0);
    // The glyph is stored in column 80 before the wrap scrolls. Written on row 24 it moves up to
    // 23 with its row; written on 25 it stays where it is.
    if (c.text == "!") {
      EXPECT_EQ(screen.char_at(c.row == 25 ? 25 : 23, 80), '!');
    }
    // The next case needs rows filled in the default colours again, or the background check on row
    // 25 would see this case's blue.
    screen.set_colors(7, 0);
    screen.clear();
  }
}

TEST_F(CellConsoleTest, WritesInTheCurrentColours) {
  screen.set_colors(31, 4);  // blinking bright white on red
  screen.locate(3, 3);
  // After the two letters the cursor is at 5, so the tab fills columns 5 to 8 and stops at 9.
  screen.write("hi\t");
  EXPECT_EQ(screen.cell_at(3, 3), (Cell{'h', 31, 4}));
  EXPECT_EQ(screen.cell_at(3, 4), (Cell{'i', 31, 4}));
  EXPECT_EQ(screen.cell_at(3, 8), (Cell{' ', 31, 4})) << "tab blanks take the colours too";
  EXPECT_EQ(screen.cell_at(3, 9), Cell{}) << "the stop itself is not written";
}

// Runs of glyphs are stored many cells at a time: every cell of a run, at
// each length around that width and from odd columns, holds its own glyph
// in the colours in force, and the cells around it are left alone.
TEST_F(CellConsoleTest, RunsOfEveryWidthLandCellByCellInTheirColours) {
  struct Case {
    int col;
    std::size_t length;
  };
  // The lengths gather around multiples of 16, where a block copy ends and single cells take over.
  // No run goes past column 80: 79 glyphs from column 2 end exactly there.
  const Case cases[] = {{1, 1},  {1, 15}, {1, 16}, {1, 17}, {3, 31}, {2, 32},
                        {5, 33}, {1, 47}, {1, 48}, {2, 79}, {1, 80}};
  for (const bool glyphs : {false, true}) {
    for (const Case& c : cases) {
      screen.set_colors(7, 0);
      screen.clear();
      screen.set_colors(14 + (glyphs ? 16 : 0), 5);
      std::string text;
      // The values stay between 33 and 122, so none is a control code. Steps of 13 modulo 90
      // repeat only after 90 glyphs, so no two cells of a run are alike and a shifted copy shows.
      for (std::size_t k = 0; k < c.length; ++k) text += static_cast<char>(33 + (k * 13) % 90);
      screen.locate(4, c.col);
      if (glyphs) {
        screen.write_glyphs(text, true);
      } else {
        screen.write(text);
      }
      for (int col = 1; col <= 80; ++col) {
        // Left of the run the difference is negative and becomes a huge unsigned number. The
        // comparison of the columns comes first below, so it is never used as an index there.
        const auto k = static_cast<std::size_t>(col - c.col);
        const Cell want = col >= c.col && k < c.length ? Cell{static_cast<std::uint8_t>(text[k]),
                                                              static_cast<std::uint8_t>(14 + (glyphs ? 16 : 0)), 5}
                                                       : Cell{' ', 7, 0};
        EXPECT_EQ(screen.cell_at(4, col), want)
            << "col " << col << ", run of " << c.length << " from " << c.col << (glyphs ? " as glyphs" : "");
      }
      // A run that ends at column 80 wraps the cursor to this row, but must not write there.
      EXPECT_EQ(screen.cell_at(5, 1), (Cell{' ', 7, 0})) << "the next row untouched";
    }
  }
}

TEST_F(CellConsoleTest, ClearFillsAllRowsWithTheBackground) {
  fill_rows();
  screen.set_colors(2, 6);
  screen.write("\x0c");
  for (int r = 1; r <= 25; ++r)
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(screen.cell_at(r, col), (Cell{' ', 2, 6})) << r << "," << col;
  // The cursor is moved away first, so that finding it at 1,1 is the work of clear and not left
  // over from the form feed.
  screen.locate(5, 5);
  screen.clear();
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_col(), 1);
}

TEST_F(CellConsoleTest, RefusesValuesOutOfRangeWithFailure5) {
  // An empty value in locate means leave as it is, so in those calls the one bad number alone has
  // to cause the refusal.
  const std::function<void()> calls[] = {
      [&] { screen.set_colors(32, 0); },     [&] { screen.set_colors(-1, 0); },
      [&] { screen.set_colors(0, 8); },      [&] { screen.set_colors(0, -1); },
      [&] { screen.locate(0, {}); },         [&] { screen.locate(26, {}); },
      [&] { screen.locate({}, 0); },         [&] { screen.locate(5, 81); },
      [&] { screen.cell_at(0, 1); },         [&] { screen.char_at(1, 81); },
      [&] { screen.set_mode(1, 1, 0, 0); },  [&] { screen.set_mode(0, 256, 0, 0); },
      [&] { screen.set_mode(0, 1, 1, 0); },  [&] { screen.set_mode(0, 1, 0, 1); },
      [&] { screen.set_mode(-1, 1, 0, 0); },
  };
  // The state is set to values that differ from the defaults, so a refused call that changed or
  // reset something would be seen at the end.
  screen.set_colors(3, 2);
  screen.locate(7, 8, false);
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    try {
      calls[i]();
      // This is reached only when the call did not throw. It records the failure and lets the
      // remaining calls run.
      ADD_FAILURE() << "call " << i << " was accepted";
    } catch (const Failure& f) {
      EXPECT_EQ(f.number, 5) << "call " << i;
    }
  }
  // Nothing of a refused call took effect.
  EXPECT_EQ(screen.fg(), 3);
  EXPECT_EQ(screen.bg(), 2);
  EXPECT_EQ(screen.cursor_row(), 7);
  EXPECT_EQ(screen.cursor_col(), 8);
  EXPECT_FALSE(screen.cursor_visible());
}

TEST_F(CellConsoleTest, AcceptsTheEdgesOfEachRange) {
  EXPECT_NO_THROW(screen.set_colors(31, 7));
  EXPECT_NO_THROW(screen.set_colors(0, 0));
  EXPECT_NO_THROW(screen.locate(25, 80));
  EXPECT_NO_THROW(screen.locate(1, 1));
  EXPECT_NO_THROW(screen.set_mode(0, 0, 0, 0));
  EXPECT_NO_THROW(screen.set_mode(0, 1, 0, 0));
  EXPECT_NO_THROW(screen.cell_at(25, 80));
}

TEST_F(CellConsoleTest, LocateLeavesEmptyValuesAlone) {
  screen.locate(10, 20, false);
  // The row is left out here, and so is the visibility: both must keep the values of the call
  // before.
  screen.locate({}, 30);
  EXPECT_EQ(screen.cursor_row(), 10);
  EXPECT_EQ(screen.cursor_col(), 30);
  EXPECT_FALSE(screen.cursor_visible());
  screen.locate({}, {}, true);
  EXPECT_TRUE(screen.cursor_visible());
  EXPECT_EQ(screen.cursor_row(), 10);
}

TEST_F(CellConsoleTest, OneLongWriteEqualsManySmallOnes) {
  // The run-copying path must land every glyph where single writes would.
  std::string text;
  // The glyphs run from 32 to 126, and the control codes come in at unrelated intervals, so runs
  // of many lengths are broken off at many columns.
  for (int i = 0; i < 700; ++i) {
    text += static_cast<char>(32 + (i * 7) % 95);
    if (i % 97 == 0) text += '\t';
    if (i % 151 == 0) text += "\r";
    if (i % 53 == 0) text += "\x1d\x1d";
    if (i % 211 == 0) text += '\x01';
  }
  FakeScreen other(world, keys);
  // Both screens start near the bottom right, so the 700 glyphs soon wrap and scroll, which a
  // start at the top would put off.
  for (auto* s : {&screen, static_cast<FakeScreen*>(&other)}) s->locate(20, 70);
  screen.write(text);
  for (char ch : text) other.write(std::string(1, ch));
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(screen.row_text(r), other.row_text(r)) << "row " << r;
  EXPECT_EQ(screen.cursor_row(), other.cursor_row());
  EXPECT_EQ(screen.cursor_col(), other.cursor_col());
}

TEST_F(CellConsoleTest, TracksChangedRowsAndVersion) {
  screen.clear_dirty();
  auto v = screen.version();
  // A cursor move raises the version but marks no row, since no cell has changed. A caller that
  // looked at the row marks alone would miss it.
  screen.locate(3, 1);
  EXPECT_GT(screen.version(), v) << "a cursor move must be drawn";
  for (int r = 1; r <= 25; ++r) EXPECT_FALSE(screen.row_dirty(r));
  screen.write("x");
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(screen.row_dirty(r), r == 3) << r;
  screen.clear_dirty();
  screen.locate(24, 1);
  // The line end scrolls, so rows 1 to 24 all count as changed and row 25 does not.
  screen.write("\r");
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(screen.row_dirty(r), r <= 24) << r;
  screen.clear_dirty();
  screen.write("\x0c");
  for (int r = 1; r <= 25; ++r) EXPECT_TRUE(screen.row_dirty(r)) << r;
}

// Each test queues its keys, ending in a CR, before it calls read_line, since the call returns
// only when the line is ended.
class ReadLineTest : public CellConsoleTest {};

TEST_F(ReadLineTest, EchoesAndEditsWithBackspace) {
  // Two backspaces take c and b away, leaving a; then x and y follow, which makes axy on the
  // screen as well as in the result.
  keys.type("abc\b\bxy\r");
  screen.locate(5, 1);
  screen.write("? ");
  EXPECT_EQ(screen.read_line(), "axy");
  EXPECT_EQ(screen.row_utf8(5), "? axy");
  EXPECT_EQ(screen.cursor_row(), 6);
  EXPECT_EQ(screen.cursor_col(), 1);
}

TEST_F(ReadLineTest, BackspaceOnAnEmptyLineChangesNothing) {
  // The backspaces come while the line is still empty. One that moved the cursor anyway would wipe
  // out the > to its left.
  keys.type("\b\bq\r");
  screen.locate(5, 3);
  screen.write(">");  // what stands left of the line must survive
  EXPECT_EQ(screen.read_line(), "q");
  EXPECT_EQ(screen.row_utf8(5), "  >q");
}

TEST_F(ReadLineTest, BackspaceCrossesAWrappedRow) {
  keys.type("abc\b\b\r");
  // From column 79 the a and b fill the row and the c lands at 2,1. The first backspace erases the
  // c, the second has to go back to 1,80 for the b.
  screen.locate(1, 79);
  EXPECT_EQ(screen.read_line(), "a");
  EXPECT_EQ(screen.char_at(1, 79), 'a');
  EXPECT_EQ(screen.char_at(1, 80), ' ');
  EXPECT_EQ(screen.char_at(2, 1), ' ');
}

TEST_F(ReadLineTest, IgnoresExtendedAndControlKeys) {
  keys.press_extended(scan::f1);
  // Written to the screen these codes would draw a glyph, beep and clear. As keys they are dropped
  // before the echo, hence no beep and an intact row.
  keys.type("a\x1b\x07\x0c");
  keys.press_extended(scan::left);
  keys.type("b\r");
  screen.locate(3, 1);
  EXPECT_EQ(screen.read_line(), "ab");
  EXPECT_EQ(screen.row_utf8(3), "ab");
  EXPECT_EQ(screen.beeps(), 0);
}

TEST_F(ReadLineTest, AFullLineBeepsAndTakesNoMore) {
  // The y and z find the line full, so each beeps and is lost. The backspace then removes the last
  // x, and the ! takes the place it freed.
  keys.type(std::string(CellConsole::max_line, 'x') + "yz\b!\r");
  screen.locate(1, 1);
  std::string line = screen.read_line();
  EXPECT_EQ(screen.beeps(), 2);
  EXPECT_EQ(line, std::string(CellConsole::max_line - 1, 'x') + "!");
}

TEST_F(CellConsoleTest, FakeScreenDescribesItselfInFailures) {
  screen.locate(2, 1);
  screen.write("Hello \x01");
  // The world's description includes the screen, with glyphs as UTF-8. The seven characters from
  // column 1 leave the cursor at 2,8, while shows is given the raw byte.
  const std::string d = world.describe();
  EXPECT_NE(d.find(" 2|Hello ☺\n"), std::string::npos) << d;
  EXPECT_NE(d.find("cursor 2,8"), std::string::npos) << d;
  EXPECT_TRUE(screen.shows("Hello \x01"));
  EXPECT_FALSE(screen.shows("Goodbye"));
}

}  // namespace
}  // namespace ferrule

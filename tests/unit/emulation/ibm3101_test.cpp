/*
 * Feeds bytes from the line and key presses to the terminal program and checks what the 3101
 * emulation leaves on screen, where the cursor ends and what goes back to the line. The table
 * cases pair a LineScript with a RigSetup, which play_split turns into one LineOutcome to compare
 * with the expected row, column and text. The tests on the Ibm3101Program fixture instead keep one
 * rig across several runs, so that settings, screen and serial log carry over from step to step.
 * The last tests call the state machine directly, with no rig around it.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "emulation/ibm3101_machine.hpp"
#include "support/split_runner.hpp"

namespace ferrule::fake {
namespace {

// Kept apart from the letter that follows, because a hex escape takes in as many hex digits as it
// can: "\x1bA" would be read as one number, while esc + "A" is two bytes. Being a std::string, it
// also lets + join it to a literal.
const std::string esc = "\x1b";

// Terminal mode with the emulation on and the cursor at row, col.
RigSetup emulating_at(int row, int col) {
  // The position is captured by value, since the returned setup runs after these parameters are
  // gone.
  return [row, col](ProgramRig& rig) {
    rig.set_up_terminal();
    rig.s.settings.echo_on = false;
    rig.s.modes.emulate_3101 = true;
    rig.screen.locate(row, col);
  };
}

// As emulating_at, over a screen whose every cell shows what a blank from the
// line would overwrite: rows 1-23 and row 24 up to column 79 hold a letter per
// row, and the blanks left (24,80 and row 25) have a blue background.
RigSetup emulating_over_pattern(int row, int col) {
  return [row, col](ProgramRig& rig) {
    // Must come first: it sets up the terminal, whose colours the next line reads in order to put
    // them back later.
    emulating_at(1, 1)(rig);
    const int fg = rig.screen.fg(), bg = rig.screen.bg();
    // Clearing with background 1 marks each cell that nothing writes to afterwards. A blank made
    // by the emulation has background 0, so the two kinds of blank can be told apart.
    rig.screen.set_colors(fg, 1);
    rig.screen.clear();
    // The normal colours return before the letters are written, so that blue is left just on the
    // unwritten cells and is not the current colour when the line's text arrives.
    rig.screen.set_colors(fg, bg);
    for (int r = 1; r <= 24; ++r) {
      rig.screen.locate(r, 1);
      // Row 1 holds 'a' and row 24 holds 'x'. Row 24 stops at column 79 to leave the corner as an
      // untouched blue blank.
      rig.screen.write(std::string(r == 24 ? 79 : 80, static_cast<char>('a' + r - 1)));
    }
    rig.screen.locate(25, 1);
    rig.screen.write("status line");
    rig.screen.locate(row, col);
  };
}

// Has to build the same text as emulating_over_pattern writes, or the comparison of unblanked
// cells fails. Row 24 has just 79 characters, so column 80 has no letter there.
std::string pattern_row(int r) { return std::string(r == 24 ? 79 : 80, static_cast<char>('a' + r - 1)); }

// Text expected from row, col onwards, counted from 1. A trailing blank in the text, as in "ABC ",
// also proves that nothing was written just after it.
struct Shown {
  int row, col;
  std::string text;
};

// The first position is where the cursor starts and the second where it must end. The beep count
// comes last with a default, so that silent cases can leave it out.
struct EmulationCase {
  const char* name;
  int row, col;  // the cursor when the script starts
  LineScript script;
  int cursor_row, cursor_col;
  std::vector<Shown> shown;
  int beeps = 0;
};

// Googletest finds this by argument lookup, so it must stay in the namespace of the type. A
// failing case then prints its name, not its raw contents.
void PrintTo(const EmulationCase& c, std::ostream* os) { *os << c.name; }

class Ibm3101Screen : public ::testing::TestWithParam<EmulationCase> {};

TEST_P(Ibm3101Screen, IsTheSameInEveryBatching) {
  const auto& c = GetParam();
  const LineOutcome out = play_split(c.script, emulating_at(c.row, c.col));
  // The last column is inclusive, hence the minus one: "ABC " at column 1 reads columns 1 to 4.
  for (const auto& s : c.shown)
    EXPECT_EQ(out.text(s.row, s.col, s.col + static_cast<int>(s.text.size()) - 1), s.text) << "row " << s.row;
  EXPECT_EQ(out.cursor_row, c.cursor_row);
  EXPECT_EQ(out.cursor_col, c.cursor_col);
  // Holds for the whole table: neither the controls nor the two mode switches put anything on the
  // line.
  EXPECT_EQ(out.sent, "");
  EXPECT_EQ(out.beeps, c.beeps);
}

const std::string blank80(80, ' ');

// Address bytes count from 31: in ESC Y 7 / the '7' is 55, row 24, and the '/' is 47, column 16.
// Results outside the screen become 1, so '8' (25) gives row 1 and 'p' (81) gives column 1.
// Look-alike moves differ at the edges: 0x1c stays in column 80 where ESC C wraps, and 0x1e on row
// 1 goes home where ESC A stays. A second ESC is used up as an unknown command, so the Y after it
// prints. The ignored controls need their length of 7 because of the NUL inside, and 0x07 among
// them must not beep.
INSTANTIATE_TEST_SUITE_P(
    Controls, Ibm3101Screen,
    ::testing::Values(
        EmulationCase{"TextAdvances", 1, 1, LineScript().from_line("ABC"), 1, 4, {{1, 1, "ABC "}}},
        EmulationCase{"EightyCharactersWrap",
                      1,
                      1,
                      LineScript().from_line(std::string(80, 'A')),
                      2,
                      1,
                      {{1, 1, std::string(80, 'A')}, {2, 1, blank80}}},
        EmulationCase{"EightyOnRow24Scroll",
                      24,
                      1,
                      LineScript().from_line(std::string(80, 'A')),
                      24,
                      1,
                      {{23, 1, std::string(80, 'A')}, {24, 1, blank80}}},
        EmulationCase{"CarriageReturn", 1, 1, LineScript().from_line("ABC\r"), 1, 1, {{1, 1, "ABC"}}},
        EmulationCase{"CrLf", 1, 1, LineScript().from_line("ABC\r\nD"), 2, 2, {{1, 1, "ABC "}, {2, 1, "D "}}},
        EmulationCase{"LineFeedKeepsTheColumn", 1, 1, LineScript().from_line("ABC\nD"), 2, 5, {{2, 1, "   D "}}},
        EmulationCase{"SynIsALineFeed",
                      1,
                      1,
                      LineScript().from_line("ABC\x16"
                                             "D"),
                      2,
                      5,
                      {{2, 1, "   D "}}},
        EmulationCase{"LineFeedOnRow24ScrollsAndKeepsTheColumn",
                      24,
                      1,
                      LineScript().from_line("ABC\nD"),
                      24,
                      5,
                      {{23, 1, "ABC "}, {24, 1, "   D "}}},
        EmulationCase{
            "CrLfOnRow24", 24, 1, LineScript().from_line("ABC\r\nD"), 24, 2, {{23, 1, "ABC "}, {24, 1, "D "}}},
        EmulationCase{"LineFeedOnRow24ThenBackspaces",
                      24,
                      1,
                      LineScript().from_line("ABC\n\b\bX"),
                      24,
                      3,
                      {{23, 1, "ABC"}, {24, 1, " X "}}},
        EmulationCase{"RecordSeparatorUp", 5, 10, LineScript().from_line("\x1e"), 4, 10, {}},
        EmulationCase{"RecordSeparatorOnRow1GoesHome", 1, 10, LineScript().from_line("\x1e"), 1, 1, {}},
        EmulationCase{"BackspaceErasesNothing", 1, 1, LineScript().from_line("ABCDE\b"), 1, 5, {{1, 1, "ABCDE "}}},
        EmulationCase{"BackspaceInColumn1", 1, 1, LineScript().from_line("\b"), 1, 1, {}},
        EmulationCase{"FieldSeparatorRight", 1, 5, LineScript().from_line("\x1c"), 1, 6, {}},
        EmulationCase{"FieldSeparatorInColumn80", 1, 80, LineScript().from_line("\x1c"), 1, 80, {}},
        EmulationCase{"OtherControlsAreIgnored",
                      3,
                      3,
                      LineScript().from_line(std::string("\x07\x09\x00\x0b\x1d\x1f\x0e", 7)),
                      3,
                      3,
                      {{3, 1, blank80}}},
        EmulationCase{"DeleteAndHighCodesAreGlyphs",
                      1,
                      1,
                      LineScript().from_line("\x7f\x80\xb3"),
                      1,
                      4,
                      {{1, 1, "\x7f\x80\xb3 "}}},
        EmulationCase{"EscAUp", 5, 10, LineScript().from_line(esc + "A"), 4, 10, {}},
        EmulationCase{"EscAOnRow1", 1, 10, LineScript().from_line(esc + "A"), 1, 10, {}},
        EmulationCase{"EscBDown", 5, 10, LineScript().from_line(esc + "B"), 6, 10, {}},
        EmulationCase{"EscBOnRow24", 24, 10, LineScript().from_line(esc + "B"), 24, 10, {}},
        EmulationCase{"EscCRight", 5, 10, LineScript().from_line(esc + "C"), 5, 11, {}},
        EmulationCase{"EscCWraps", 1, 80, LineScript().from_line(esc + "C"), 2, 1, {}},
        EmulationCase{"EscCOnRow24Column80", 24, 80, LineScript().from_line(esc + "C"), 24, 1, {}},
        EmulationCase{"EscDWrapsUp", 2, 1, LineScript().from_line(esc + "D"), 1, 80, {}},
        EmulationCase{"EscDInTheCorner", 1, 1, LineScript().from_line(esc + "D"), 1, 80, {}},
        EmulationCase{"UnknownCommandsAreIgnored",
                      1,
                      1,
                      LineScript().from_line(esc + "H" + esc + "Z" + esc + esc + "Y"),
                      1,
                      2,
                      {{1, 1, "Y "}}},
        EmulationCase{"AddressHome", 9, 9, LineScript().from_line(esc + "Y  "), 1, 1, {}},
        EmulationCase{"AddressRow24Column16", 1, 1, LineScript().from_line(esc + "Y7/X"), 24, 17, {{24, 16, "X"}}},
        EmulationCase{"RowBelowABlankIsRow1", 9, 9, LineScript().from_line(esc + "Y\x1f/"), 1, 16, {}},
        EmulationCase{"RowPast24IsRow1", 9, 9, LineScript().from_line(esc + "Y8/"), 1, 16, {}},
        EmulationCase{"Column80", 9, 9, LineScript().from_line(esc + "Y o"), 1, 80, {}},
        EmulationCase{"ColumnPast80IsColumn1", 9, 9, LineScript().from_line(esc + "Y p"), 1, 1, {}},
        EmulationCase{"AddressAcrossTexts", 1, 1, LineScript().from_line(esc + "Y7").from_line("/"), 24, 16, {}},
        EmulationCase{"AddressSurvivesSwitching",
                      1,
                      1,
                      LineScript().from_line(esc + "Y7").key(scan::alt_a).key(scan::alt_a).from_line("/"),
                      24,
                      16,
                      {},
                      2}),
    [](const auto& tc) { return std::string(tc.param.name); });

// Received text in split-screen mode: Ctrl-Home first, then the texts.
TEST(Ibm3101SplitScreen, TheCursorGoesBackToRow25AndTheEmulationKeepsItsOwn) {
  // The address bytes '"' (34) and '%' (37) give row 3, column 6, so C and D fill columns 6 and 7.
  // E comes in a second text and must land in column 8, although the visible cursor has been back
  // on row 25 in between.
  const LineOutcome out = play_split(
      LineScript().key(scan::ctrl_home).from_line("AB" + esc + "Y\"%CD").from_line("E\r\nF"), emulating_at(1, 1));
  EXPECT_EQ(out.text(3, 6, 8), "CDE");
  EXPECT_EQ(out.text(4, 1, 2), "F ");
  EXPECT_EQ(out.cursor_row, 25);
  EXPECT_EQ(out.cursor_col, 1);
  EXPECT_TRUE(out.cursor_visible);
}

// The cursor starts on row 25, column 5. The row is held to 24 and the column kept, so AB replaces
// the fifth and sixth x, and the carriage return then ends on row 24.
TEST(Ibm3101Screen, TextNeverLandsOnRow25) {
  const LineOutcome out = play_split(LineScript().from_line("AB\r"), emulating_over_pattern(25, 5));
  EXPECT_EQ(out.text(24, 1, 6), "xxxxAB");
  EXPECT_EQ(out.text(25, 1, 11), "status line");
  EXPECT_EQ(out.cursor_row, 24);
  EXPECT_EQ(out.cursor_col, 1);
}

// Clears and erases from the line: what they blank, and that row 25 and
// column 80 of row 24 stay as they were and nothing scrolls.
struct EraseCase {
  // The name also becomes the test's name through the generator at the instantiation, so it must
  // be unique and made of letters, digits or underscores.
  const char* name;
  int row, col;
  std::string received;
  int first_row, first_col;  // the first blanked cell; blanks run to (24,79)
  bool corner_blanked;       // (24,80) blanked too
  int cursor_row, cursor_col;
};

void PrintTo(const EraseCase& c, std::ostream* os) { *os << c.name; }

class Ibm3101Erase : public ::testing::TestWithParam<EraseCase> {};

TEST_P(Ibm3101Erase, BlanksTheRestAndKeepsRow25) {
  const auto& c = GetParam();
  const LineOutcome out = play_split(LineScript().from_line(c.received), emulating_over_pattern(c.row, c.col));
  // Column 80 of row 25 lies beyond the 11 characters of the status line, so it still shows the
  // blue blank and serves as the model for the corner.
  const Cell untouched_blank = out.cell(25, 80);
  // Without this check the corner comparison could pass on two cells that had both been blanked.
  EXPECT_EQ(untouched_blank.bg, 1);
  for (int r = 1; r <= 24; ++r) {
    for (int col = 1; col <= 80; ++col) {
      // In reading order from the first blanked cell, with the corner as the exception. For an
      // erase from 24,10 this gives columns 10 to 79 of row 24 and nothing above.
      const bool blanked =
          (r > c.first_row || (r == c.first_row && col >= c.first_col)) && (r < 24 || col < 80 || c.corner_blanked);
      const Cell cell = out.cell(r, col);
      if (blanked) {
        EXPECT_EQ(cell, (Cell{' ', 7, 0})) << r << "," << col;
      } else if (r == 24 && col == 80) {
        // Compares the whole cell, since a blank written by the emulation would have the same
        // character and differ only in colour.
        EXPECT_EQ(cell, untouched_blank) << "the corner";
      } else {
        EXPECT_EQ(cell.ch, static_cast<std::uint8_t>(pattern_row(r)[static_cast<std::size_t>(col - 1)]))
            << r << "," << col;
      }
    }
  }
  EXPECT_EQ(out.text(25, 1, 11), "status line");
  EXPECT_EQ(out.cursor_row, c.cursor_row);
  EXPECT_EQ(out.cursor_col, c.cursor_col);
}

// Form feed homes the cursor and blanks the corner too, while ESC J leaves the cursor in place and
// spares the corner. In the last case '$' (36) and '(' (40) address row 5, column 9, and the erase
// must start there, not at the rig's starting position.
INSTANTIATE_TEST_SUITE_P(
    FromTheLine, Ibm3101Erase,
    ::testing::Values(EraseCase{"FormFeed", 7, 7, "\x0c", 1, 1, true, 1, 1},
                      EraseCase{"EraseFromHome", 1, 1, esc + "J", 1, 1, false, 1, 1},
                      EraseCase{"EraseFromRow24", 24, 10, esc + "J", 24, 10, false, 24, 10},
                      EraseCase{"EraseFromColumn80OfRow23", 23, 80, esc + "J", 23, 80, false, 23, 80},
                      EraseCase{"EraseAfterAnAddress", 1, 1, esc + "Y$(" + esc + "J", 5, 9, false, 5, 9}),
    [](const auto& tc) { return std::string(tc.param.name); });

// The receive buffer holds `filled` bytes before the script's text arrives.
RigSetup emulating_with_buffer_filled(std::size_t filled) {
  // The fill goes in after the emulation is on, so the dots are already waiting when the script
  // begins.
  return [filled](ProgramRig& rig) {
    emulating_at(1, 1)(rig);
    rig.arrive(std::string(filled, '.'));
  };
}

// 3968 dots are waiting and the script adds 4 bytes. The exact match demands one XOFF followed by
// one XON, with no repeats. The braces make a string of those two characters; parentheses would
// mean a count and a character.
TEST(Ibm3101Flow, XonFollowsOnceTheBufferIsEmpty) {
  const LineOutcome out = play_split(LineScript().from_line("ab\r\n"), emulating_with_buffer_filled(4096 - 128));
  EXPECT_EQ(out.sent, (std::string{State::xoff_char, State::xon_char}));
}

class Ibm3101Program : public ::testing::Test {
 protected:
  // The emulation stays off here, so a test turns it on with Alt-A or by setting the mode itself.
  void SetUp() override {
    rig.set_up_terminal();
    rig.s.settings.echo_on = false;
  }
  // Queues one extended key and runs the program on it. The tests assert an empty result before
  // they look at the screen or the log.
  std::optional<int> press(int scan) {
    rig.keyboard.press_extended(scan);
    return rig.run();
  }
  ProgramRig rig;
};

// From row 10 the On message goes to row 11, the text to row 12, the Off message to row 13, and
// the cursor ends on row 14.
TEST_F(Ibm3101Program, AltASaysOnAndOffOnLinesOfTheirOwnAndTheTextGoesBelow) {
  rig.screen.locate(10, 1);
  ASSERT_EQ(press(scan::alt_a), std::nullopt);
  EXPECT_TRUE(rig.s.modes.emulate_3101);
  EXPECT_EQ(rig.beeps(), 1);
  EXPECT_EQ(rig.cols(11, 1, 28), "===I.B.M. 3101 Operation On ");
  rig.serial.send("ABC\r");
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.cols(11, 1, 28), "===I.B.M. 3101 Operation On ");
  EXPECT_EQ(rig.cols(12, 1, 4), "ABC ");
  EXPECT_EQ(rig.screen.cursor_row(), 12);
  EXPECT_EQ(rig.screen.cursor_col(), 1);

  ASSERT_EQ(press(scan::alt_a), std::nullopt);
  EXPECT_FALSE(rig.s.modes.emulate_3101);
  EXPECT_EQ(rig.beeps(), 2);
  EXPECT_EQ(rig.cols(13, 1, 29), "===I.B.M. 3101 Operation Off ");
  EXPECT_EQ(rig.screen.cursor_row(), 14);
  // Off again: line feeds are dropped and ESC starts an escape sequence.
  rig.serial.send(
      "x\ny\x1b"
      "Ab");
  // The line feed is dropped, so x and y stand side by side, and the A after ESC does not show in
  // column 3. The literal is split because A and b are hex digits.
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.cols(14, 1, 3), "xy ");
}

TEST_F(Ibm3101Program, LocalEchoMovesTheEmulationsCursor) {
  rig.s.settings.echo_on = true;
  ASSERT_EQ(press(scan::alt_a), std::nullopt);
  rig.keyboard.type("hi");
  ASSERT_EQ(rig.run(), std::nullopt);
  // The echo left the cursor after "hi" in column 3. The received backspace steps back to column 2
  // and '!' replaces the i, which works only if echoed and received text share one position.
  rig.serial.send("\b!");
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.cols(3, 1, 3), "h! ");
  EXPECT_EQ(rig.serial_log.written(), "hi");
}

TEST_F(Ibm3101Program, TheCursorKeysSendTheirControlsOnlyWhileOn) {
  ASSERT_EQ(press(scan::up), std::nullopt);
  ASSERT_EQ(press(scan::down), std::nullopt);
  ASSERT_EQ(press(scan::left), std::nullopt);
  // With the emulation off, up and down send nothing and left sends 0x1d. The log is never
  // emptied, so this byte leads the later expectation too.
  EXPECT_EQ(rig.serial_log.written(), "\x1d");
  ASSERT_EQ(press(scan::alt_a), std::nullopt);
  for (int key : {scan::up, scan::down, scan::home, scan::left, scan::right}) ASSERT_EQ(press(key), std::nullopt);
  EXPECT_EQ(rig.serial_log.written(), "\x1d\x1e\x1f\x0b\x1d\x1c");
}

// The file gets the controls and the address sequence unchanged, while the screen acts on them:
// two blanks address row 1, column 1, so c and the 0x7f glyph replace "ab". Printing is switched
// on to show that the emulation bypasses both the printer and its buffer.
TEST_F(Ibm3101Program, CaptureTakesTheBytesAsReceivedAndThePrinterNone) {
  rig.s.modes.emulate_3101 = true;
  rig.s.modes.capture_on = true;
  rig.files.open(capture_channel, "CAP.TXT", FileMode::output);
  rig.printer.open(rig.s.settings.print_port, true);
  rig.s.modes.printout_on = true;
  rig.serial.send("ab\r\n" + esc + "Y  c\x7f");
  ASSERT_EQ(rig.run(), std::nullopt);
  rig.files.close(capture_channel);
  EXPECT_EQ(rig.files.contents("CAP.TXT").value_or(""),
            "ab\r\n" + esc + "Y  c\x7f\x1a");  // the end mark comes with the close
  EXPECT_EQ(rig.printer.printed(), "");
  EXPECT_EQ(rig.s.received.print_buffer, "");
  EXPECT_EQ(rig.cols(1, 1, 3), "c\x7f ");
}

TEST_F(Ibm3101Program, TemporaryAltKeyEntryKeepsWorkingWhileTextArrives) {
  rig.s.modes.emulate_3101 = true;
  rig.screen.locate(3, 5);
  rig.keyboard.press_extended(scan::shift_tab);
  rig.keyboard.type("4ab");
  // The text ends in the middle of an address, and the c typed at 5 seconds must go to the key
  // entry without disturbing it.
  rig.serial.send_at(rig.world.now() + 1s, "hello\x1bY");
  rig.keyboard.type_at(rig.world.now() + 5s, "c");
  // Completes the address as row 3, column 6, where '!' replaces the e of "hello".
  rig.serial.send_at(rig.world.now() + 7s, "\"%!");
  rig.keyboard.type_at(rig.world.now() + 9s, "\r");
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.cols(3, 5, 9), "h!llo");
  EXPECT_EQ(rig.s.keys.alt_key(4), "abc");
  EXPECT_EQ(rig.serial_log.written(), "");
}

// The state machine alone.
TEST(Ibm3101Machine, HoldsValuesFromOutsideToTheScreen) {
  // The values are state, pending row, row and column, each out of range. An unknown state falls
  // back to 0, and positions go to the nearest edge, unlike an address from the line, which falls
  // back to 1.
  Ibm3101Machine m{7, 30, 25, 0};
  m.hold();
  EXPECT_EQ(m.state, 0);
  EXPECT_EQ(m.pending_row, 24);
  EXPECT_EQ(m.row, 24);
  EXPECT_EQ(m.col, 1);
}

// '(' is 40 and stands for row 9, but the row stays 1 while state 3 waits for the column. '*' is
// 42, column 11, and only then do both change together.
TEST(Ibm3101Machine, APendingRowIsTakenOnlyWithItsColumn) {
  Ibm3101Machine m;
  EXPECT_EQ(m.feed(27), Ibm3101Action::none);
  EXPECT_EQ(m.feed('Y'), Ibm3101Action::none);
  EXPECT_EQ(m.feed('('), Ibm3101Action::none);
  EXPECT_EQ(m.row, 1);
  EXPECT_EQ(m.state, 3);
  EXPECT_EQ(m.feed('*'), Ibm3101Action::move);
  EXPECT_EQ(m.row, 9);
  EXPECT_EQ(m.col, 11);
  EXPECT_EQ(m.state, 0);
}

}  // namespace
}  // namespace ferrule::fake

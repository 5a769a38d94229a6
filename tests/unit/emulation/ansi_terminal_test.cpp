// The ANSI reading through the whole incoming path: every script played
// whole, cut at every byte and one byte per batch, on a screen with a status
// text on row 25 (which the line never writes).
#include "emulation/ansi_terminal.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/program.hpp"
#include "support/split_runner.hpp"

namespace ferrule::fake {
namespace {

using namespace std::string_literals;

// Columns and rows count from 1. The status text goes down in 14 on 1, colours that differ from
// the 7 on 0 the scripts start in, so a stray write or a recolouring of row 25 shows up in
// row_25_kept. The last locate has to follow the write, because writing moves the cursor and the
// expected positions in the cases below are reckoned from 1,1.
void board_setup(ProgramRig& rig) {
  ansi_setup(rig);
  Console& console = rig.program.console;
  console.set_colors(14, 1);
  console.locate(25, 1);
  console.write("status");
  console.set_colors(7, 0);
  console.locate(1, 1);
}

// The text is read from column 1 to column 7 inclusive, one past the six letters of "status", so a
// character written just after the text is caught too. The cell comparison adds the colours, which
// the text alone would not show.
bool row_25_kept(const LineOutcome& out) {
  return out.text(25, 1, 7) == "status " && out.cell(25, 1) == (Cell{'s', 14, 1});
}

// The casts go through uint8_t because plain char may be signed: '\xc9' has to compare as 201, not
// as a negative number, and the braces refuse a narrowing conversion from int.
Cell cell(char ch, int fg = 7, int bg = 0) {
  return Cell{static_cast<std::uint8_t>(ch), static_cast<std::uint8_t>(fg), static_cast<std::uint8_t>(bg)};
}

// One script and the check on its result. bytes is a std::string rather than a C string, so a
// script can hold a NUL: NulAndDeleteShowNothing builds one with the s suffix, which keeps the
// characters after the zero. name becomes part of the test's name through name_of.
struct AnsiCase {
  const char* name;
  std::string bytes;
  std::function<void(const LineOutcome&)> check;
};

class AnsiAction : public ::testing::TestWithParam<AnsiCase> {};

// Runs one case: the script is handed to play_split with the setup as a function, not as a
// prepared screen, and the case's check sees the resulting LineOutcome. Row 25 is tested here for
// the whole suite, so the cases need not mention it.
TEST_P(AnsiAction, ShowsTheSameInEveryBatching) {
  const auto& c = GetParam();
  const LineOutcome out = play_split(LineScript().from_line(c.bytes), board_setup);
  c.check(out);
  EXPECT_TRUE(row_25_kept(out)) << out.row(25);
}

// The "X" the script ends with is at row, col in fg on bg.
std::function<void(const LineOutcome&)> x_at(int row, int col, int fg = 7, int bg = 0,
                                             std::function<void(const LineOutcome&)> also = {}) {
  // The captures are by value because the returned function outlives the arguments of x_at; a
  // reference would dangle by the time AnsiAction calls it.
  return [=](const LineOutcome& out) {
    EXPECT_EQ(out.cell(row, col), cell('X', fg, bg)) << "row " << row << ": \"" << out.row(row) << "\"";
    // Wrapping at column 80 is immediate, so an X in that column leaves the cursor on the next
    // row: x_at(5, 80) expects row 6. The cursor's column is not compared, which lets a script go
    // on writing on the same row after the X, as "a\tX\tY" does.
    EXPECT_EQ(out.cursor_row, row + (col == 80 ? 1 : 0));
    // An empty std::function tests false here; calling it would throw std::bad_function_call.
    if (also) also(out);
  };
}

// Element 0 is row 1, and a row is compared just as far as its expected string reaches. Trailing
// blanks in the expectation therefore matter: "Xbc " also proves column 4 empty, while "one" says
// nothing of what follows it on the row.
std::function<void(const LineOutcome&)> rows(std::vector<std::string> expected) {
  return [=](const LineOutcome& out) {
    for (std::size_t r = 0; r < expected.size(); ++r)
      EXPECT_EQ(out.text(static_cast<int>(r) + 1, 1, static_cast<int>(expected[r].size())), expected[r])
          << "row " << r + 1;
  };
}

// GoogleTest accepts letters, digits and underscores in these names and needs them unique within
// one instantiation, so a new case must not repeat a name from its own list.
std::string name_of(const ::testing::TestParamInfo<AnsiCase>& info) { return info.param.name; }

// Control characters outside sequences. Those with an action of their own (BEL, BS, HT, LF, FF,
// CR) are told apart from those that show as glyphs and from NUL and DEL, which leave no cell
// behind: "a", NUL, DEL, "X" puts the X in column 2. The default tab stops are columns 9, 17, 25
// and so on, so a tab after one letter lands on 9.
INSTANTIATE_TEST_SUITE_P(
    Controls, AnsiAction,
    ::testing::Values(
        AnsiCase{"CarriageReturnGoesToColumnOne", "abc\rX", x_at(1, 1, 7, 0, rows({"Xbc "}))},
        AnsiCase{"LineFeedKeepsTheColumn", "ab\nX", x_at(2, 3, 7, 0, rows({"ab ", "  X"}))},
        AnsiCase{"LineEndIsCrLf", "one\r\ntwo\r\nX", x_at(3, 1, 7, 0, rows({"one", "two"}))},
        AnsiCase{"LineFeedOnRow24ScrollsRows1To24", "top\x1b[24;1Hlast\nX",
                 x_at(24, 5, 7, 0,
                      [](const LineOutcome& out) {
                        // The line feed on row 24 moves rows 1 to 24 up by one and keeps the
                        // column: "last" ends on row 23 and the X lands at 24,5, just below the
                        // end of the word.
                        EXPECT_EQ(out.text(23, 1, 4), "last");
                        // Row 1 held "top", which the scroll pushed off the screen.
                        EXPECT_EQ(out.text(1, 1, 3), "   ");
                      })},
        AnsiCase{"BackspaceMovesLeftAndErasesNothing", "abc\b\bX", x_at(1, 2, 7, 0, rows({"aXc"}))},
        AnsiCase{"BackspaceStopsAtColumnOne", "\b\bX", x_at(1, 1)},
        AnsiCase{"TabToEveryEighthColumn", "a\tX\tY", x_at(1, 9, 7, 0, rows({"a       X       Y"}))},
        AnsiCase{"TabStopSetAndCleared", "\x1b[5G\x1bH\x1b[1G\tX\x1b[3g\r\tY",
                 [](const LineOutcome& out) {
                   // The stop set at column 5 comes before the default one at 9, so the tab from
                   // column 1 halts there.
                   EXPECT_EQ(out.cell(1, 5), cell('X'));
                   // "3g" removed the stops altogether, the set one and the default ones; with
                   // nothing to halt at, the tab runs to column 80.
                   EXPECT_EQ(out.cell(1, 80), cell('Y'));
                 }},
        AnsiCase{"TabStopClearedAtTheCursor", "\x1b[9G\x1b[g\r\tX", x_at(1, 17)},
        AnsiCase{"ForwardAndBackTabs", "\x1b[2IX\x1b[30G\x1b[ZY\x1b[3ZZ",
                 [](const LineOutcome& out) {
                   // Two forward tabs from column 1 pass 9 and reach 17.
                   EXPECT_EQ(out.cell(1, 17), cell('X'));
                   // One back tab from column 30 goes to the nearest stop on the left, 25.
                   EXPECT_EQ(out.cell(1, 25), cell('Y'));
                   // After the Y the cursor is at 26, so three back tabs step through 25 and 17 to
                   // 9. A stop lying directly before the cursor counts as one step.
                   EXPECT_EQ(out.cell(1, 9), cell('Z'));
                 }},
        AnsiCase{"BellBeeps", "a\aX", x_at(1, 2, 7, 0, [](const LineOutcome& out) { EXPECT_EQ(out.beeps, 1); })},
        AnsiCase{"FormFeedClearsRows1To24", "abc\fX", x_at(1, 1, 7, 0, rows({"X  "}))},
        AnsiCase{"OtherControlsAreGlyphs", "\x01\x06\x0b\x0e\x18\x1a\x1c\x1d\x1fX",
                 x_at(1, 10, 7, 0, rows({"\x01\x06\x0b\x0e\x18\x1a\x1c\x1d\x1f"}))},
        AnsiCase{"NulAndDeleteShowNothing", "a\0\x7fX"s, x_at(1, 2, 7, 0, rows({"aX "}))},
        AnsiCase{"WrapIsImmediateAtColumn80", "\x1b[1;79HabX", x_at(2, 1, 7, 0, [](const LineOutcome& out) {
                   // "a" and "b" fill columns 79 and 80. The wrap happens as "b" is written, not
                   // when the next character comes, so the X is at 2,1.
                   EXPECT_EQ(out.text(1, 79, 80), "ab");
                 })},
        AnsiCase{"TheLastCellScrolls", "top\x1b[24;80HX", [](const LineOutcome& out) {
                   // The X is written at 24,80 and the immediate wrap scrolls the rows at once, so
                   // it is found one row higher.
                   EXPECT_EQ(out.cell(23, 80), cell('X'));
                   EXPECT_EQ(out.cursor_row, 24);
                   EXPECT_EQ(out.cursor_col, 1);
                 }}),
    name_of);

// Positions are held to rows 1 to 24 and columns 1 to 80 instead of being refused: 25;1 acts as
// 24;1. CSI s and u keep the position alone, while ESC 7 and 8 keep the colours as well, hence 6
// on 1 after a reset in between. Some literals are split after \x1b because a hex escape swallows
// the hex digits that follow it: "\x1b" "7" and "\x1b" "D" would otherwise be read as one
// character that is too large.
INSTANTIATE_TEST_SUITE_P(
    Cursor, AnsiAction,
    ::testing::Values(
        AnsiCase{"PositionH", "\x1b[5;10HX", x_at(5, 10)}, AnsiCase{"PositionF", "\x1b[12;40fX", x_at(12, 40)},
        AnsiCase{"MissingParametersAreOne", "\x1b[5;5H\x1b[HX", x_at(1, 1)},
        AnsiCase{"ZeroParametersAreOne", "\x1b[0;0fX", x_at(1, 1)},
        AnsiCase{"RowOnlyGoesToColumnOne", "\x1b[7HX", x_at(7, 1)},
        // Column 80 of row 24 scrolls the rows at once (immediate wrap).
        AnsiCase{"HeldToRows1To24", "\x1b[30;90HX",
                 [](const LineOutcome& out) { EXPECT_EQ(out.cell(23, 80), cell('X')); }},
        AnsiCase{"Row25IsNeverWritten", "\x1b[25;1HX", x_at(24, 1)}, AnsiCase{"Up", "\x1b[10;10H\x1b[3AX", x_at(7, 10)},
        AnsiCase{"UpOne", "\x1b[10;10H\x1b[AX", x_at(9, 10)}, AnsiCase{"UpHeld", "\x1b[3;10H\x1b[99AX", x_at(1, 10)},
        AnsiCase{"Down", "\x1b[10;10H\x1b[3BX", x_at(13, 10)},
        AnsiCase{"DownHeld", "\x1b[10;10H\x1b[99BX", x_at(24, 10)},
        AnsiCase{"Right", "\x1b[10;10H\x1b[3CX", x_at(10, 13)},
        AnsiCase{"RightHeld", "\x1b[10;10H\x1b[99CX",
                 [](const LineOutcome& out) { EXPECT_EQ(out.cell(10, 80), cell('X')); }},
        AnsiCase{"Left", "\x1b[10;10H\x1b[3DX", x_at(10, 7)}, AnsiCase{"LeftHeld", "\x1b[10;10H\x1b[20DX", x_at(10, 1)},
        AnsiCase{"ColumnAbsolute", "\x1b[10;10H\x1b[20GX", x_at(10, 20)},
        AnsiCase{"RowAbsolute", "\x1b[10;10H\x1b[5dX", x_at(5, 10)},
        AnsiCase{"SaveAndRestore", "\x1b[5;6H\x1b[s\x1b[20;1Habc\x1b[uX", x_at(5, 6)},
        AnsiCase{"SaveAndRestoreWithColours",
                 "\x1b[5;6H\x1b[33;44m\x1b"
                 "7\x1b[0m\x1b[20;1Habc\x1b"
                 "8X",
                 x_at(5, 6, 6, 1)},
        AnsiCase{"RestoreByPositionKeepsColours", "\x1b[5;6H\x1b[s\x1b[32m\x1b[uX", x_at(5, 6, 2, 0)},
        AnsiCase{"IndexAndReverseIndex",
                 "\x1b[5;6H\x1b"
                 "D\x1b"
                 "D\x1bMX",
                 x_at(6, 6)},
        AnsiCase{"ReverseIndexOnRow1ScrollsDown", "top\r\x1bMX", x_at(1, 1, 7, 0, rows({"X  ", "top"}))}),
    name_of);

// Rows of ten letters from "a..." on row 1 to `last` on its row, the cursor at 5,3.
std::string letters(char last = 'x') {
  std::string out;
  // Row 1 gets "a" and row 24 gets "x", so a letter tells which row it came from after lines have
  // moved. The default stops at 'x' because it is the 24th letter. Ten columns stay clear of
  // column 80, so filling row 24 does not scroll.
  for (char c = 'a'; c <= last; ++c) out += "\x1b[" + std::to_string(c - 'a' + 1) + ";1H" + std::string(10, c);
  // The cursor is left inside row 5, with two letters to its left and eight from its own cell on,
  // so erasing or editing to the wrong side gives a different row.
  return out + "\x1b[5;3H";
}

// Erasing leaves the cursor where it is, except that 2J also goes home: after "2K" the X still
// lands in column 3 of the emptied row. The cell under the cursor belongs to both the left and the
// right part. ECH clears in place without shifting: four characters from column 3 leave columns 7
// to 10 as they were.
INSTANTIATE_TEST_SUITE_P(
    Erase, AnsiAction,
    ::testing::Values(
        AnsiCase{"Below", letters() + "\x1b[J",
                 [](const LineOutcome& out) {
                   EXPECT_EQ(out.text(4, 1, 10), "dddddddddd");
                   // Columns 1 and 2 stay, and erasing starts with the cursor's own cell in column
                   // 3.
                   EXPECT_EQ(out.text(5, 1, 10), "ee        ");
                   EXPECT_EQ(out.text(24, 1, 10), std::string(10, ' '));
                 }},
        AnsiCase{"Above", letters() + "\x1b[1J",
                 [](const LineOutcome& out) {
                   EXPECT_EQ(out.text(1, 1, 10), std::string(10, ' '));
                   // Three blanks, not two: the erased part includes the cursor's cell.
                   EXPECT_EQ(out.text(5, 1, 10), "   eeeeeee");
                   EXPECT_EQ(out.text(6, 1, 10), "ffffffffff");
                 }},
        AnsiCase{
            "AllAndHome", letters() + "\x1b[2JX",
            x_at(1, 1, 7, 0, [](const LineOutcome& out) { EXPECT_EQ(out.text(24, 1, 10), std::string(10, ' ')); })},
        AnsiCase{"InTheCurrentBackground", "abc\x1b[44m\x1b[1;2H\x1b[K",
                 [](const LineOutcome& out) {
                   EXPECT_EQ(out.cell(1, 1), cell('a'));
                   EXPECT_EQ(out.cell(1, 2), cell(' ', 7, 1));
                   // Erased cells take the background in force, 1 after "44m", right to the end of
                   // the row; the "a" written earlier keeps its own.
                   EXPECT_EQ(out.cell(1, 80), cell(' ', 7, 1));
                 }},
        AnsiCase{"LineRight", letters() + "\x1b[K",
                 rows({"aaaaaaaaaa", "bbbbbbbbbb", "cccccccccc", "dddddddddd", "ee        "})},
        AnsiCase{"LineLeft", letters() + "\x1b[1K",
                 rows({"aaaaaaaaaa", "bbbbbbbbbb", "cccccccccc", "dddddddddd", "   eeeeeee"})},
        AnsiCase{"LineAll", letters() + "\x1b[2KX",
                 x_at(5, 3, 7, 0, [](const LineOutcome& out) { EXPECT_EQ(out.text(5, 1, 10), "  X       "); })},
        AnsiCase{"Characters", letters() + "\x1b[4X",
                 rows({"aaaaaaaaaa", "bbbbbbbbbb", "cccccccccc", "dddddddddd", "ee    eeee"})}),
    name_of);

// The inserting and deleting sequences leave the cursor in place, so the X after them overwrites
// the first cell concerned. "abcdef" with two blanks inserted at column 3 becomes "ab  cdef", then
// "abX cdef"; with two deleted at column 2 it becomes "adef", then "aXef". What is pushed past
// column 80 or row 24 is lost.
INSTANTIATE_TEST_SUITE_P(
    Edit, AnsiAction,
    ::testing::Values(AnsiCase{"InsertCharacters", "abcdef\x1b[1;3H\x1b[2@X", x_at(1, 3, 7, 0, rows({"abX cdef "}))},
                      AnsiCase{"InsertPushesOffTheRow", "\x1b[1;79Hyz\x1b[1;79H\x1b[@X",
                               [](const LineOutcome& out) { EXPECT_EQ(out.text(1, 79, 80), "Xy"); }},
                      AnsiCase{"DeleteCharacters", "abcdef\x1b[1;2H\x1b[2PX", x_at(1, 2, 7, 0, rows({"aXef  "}))},
                      AnsiCase{"DeleteOne", "abcdef\x1b[1;2H\x1b[P", rows({"acdef "})},
                      AnsiCase{"InsertLines", letters() + "\x1b[2L",
                               [](const LineOutcome& out) {
                                 EXPECT_EQ(out.text(4, 1, 3), "ddd");
                                 EXPECT_EQ(out.text(5, 1, 3), "   ");
                                 EXPECT_EQ(out.text(6, 1, 3), "   ");
                                 EXPECT_EQ(out.text(7, 1, 3), "eee");
                                 // Two lines inserted at row 5 push rows 5 to 24 down by two: row
                                 // 24 shows "v", the 22nd letter, and "w" and "x" are gone.
                                 EXPECT_EQ(out.text(24, 1, 3), "vvv");
                               }},
                      AnsiCase{"DeleteLines", letters() + "\x1b[2M",
                               [](const LineOutcome& out) {
                                 EXPECT_EQ(out.text(4, 1, 3), "ddd");
                                 EXPECT_EQ(out.text(5, 1, 3), "ggg");
                                 // With rows 5 and 6 deleted, the last row's "x" moves from 24 to
                                 // 22 and blank rows follow it. Row 25 takes no part in the move.
                                 EXPECT_EQ(out.text(22, 1, 3), "xxx");
                                 EXPECT_EQ(out.text(23, 1, 3), "   ");
                               }},
                      AnsiCase{"ScrollUp", letters() + "\x1b[3S",
                               [](const LineOutcome& out) {
                                 // Scrolling up by three brings the fourth letter to row 1 and the
                                 // 24th to row 21.
                                 EXPECT_EQ(out.text(1, 1, 3), "ddd");
                                 EXPECT_EQ(out.text(21, 1, 3), "xxx");
                                 EXPECT_EQ(out.text(22, 1, 3), "   ");
                                 // The text moves under the cursor, which keeps its place on the
                                 // screen.
                                 EXPECT_EQ(out.cursor_row, 5);
                               }},
                      AnsiCase{"ScrollDown", letters() + "\x1b[2T",
                               [](const LineOutcome& out) {
                                 EXPECT_EQ(out.text(1, 1, 3), "   ");
                                 EXPECT_EQ(out.text(3, 1, 3), "aaa");
                                 EXPECT_EQ(out.text(24, 1, 3), "vvv");
                               }},
                      AnsiCase{"RepeatTheLastCharacter", "ab\x1b[3bX", x_at(1, 6, 7, 0, rows({"abbbbX"}))}),
    name_of);

// CSI M without a count can be a delete line or the start of a tune, and what follows decides.
// Notes closed by 0x0E play and leave the rows alone; ordinary text or a new escape sequence makes
// it a delete line, with the text shown after it. A count, as in "1M", settles it as a delete line
// at once, so "CDE" is text there. The same screen has to come out when the bytes are cut right
// after the M.
INSTANTIATE_TEST_SUITE_P(
    RemoteMusic, AnsiAction,
    ::testing::Values(AnsiCase{"MusicAfterDeleteLinePlays", letters() + "\x1b[MFT200L8CDE\x0eX",
                               x_at(5, 3, 7, 0,
                                    [](const LineOutcome& out) {
                                      EXPECT_EQ(out.notes.size(), 3u);
                                      EXPECT_EQ(out.text(5, 1, 4), "eeXe");  // no line was deleted
                                    })},
                      AnsiCase{"TextAfterDeleteLineIsADeleteLine", letters() + "\x1b[Mabc Hi",
                               [](const LineOutcome& out) {
                                 EXPECT_TRUE(out.notes.empty());
                                 // Row 6's "f"s have moved up to row 5 and the held-back text is
                                 // written over them from column 3, where the cursor stayed: two
                                 // "f"s, six characters, two "f"s.
                                 EXPECT_EQ(out.text(5, 1, 10), "ffabc Hiff");
                                 EXPECT_EQ(out.text(24, 1, 3), "   ");
                               }},
                      AnsiCase{"DeleteLineBeforeASequence", letters() + "\x1b[M\x1b[1;1HX",
                               x_at(1, 1, 7, 0, [](const LineOutcome& out) { EXPECT_EQ(out.text(5, 1, 3), "fff"); })},
                      AnsiCase{"DeleteLinesWithACountIsNeverMusic", letters() + "\x1b[1MCDE",
                               [](const LineOutcome& out) {
                                 EXPECT_TRUE(out.notes.empty());
                                 EXPECT_EQ(out.text(5, 1, 6), "ffCDEf");
                               }},
                      AnsiCase{"TooLongForMusicShowsTheRest", "\x1b[M" + std::string(260, 'C') + "\x0eX",
                               [](const LineOutcome& out) {
                                 EXPECT_TRUE(out.notes.empty());
                                 EXPECT_EQ(out.cell(1, 10), cell('X'));
                                 // ESC, "[" and "M" with 252 of the 260 "C"s make 255 bytes, the
                                 // most a sequence holds. The remaining 8 are shown, then the 0x0E
                                 // as a glyph, which puts the X in column 10.
                                 EXPECT_EQ(out.text(1, 1, 9), "CCCCCCCC\x0e");
                               }}),
    name_of);

// Expected colours use the PC's order, not the ANSI one: 33 gives 6, 44 gives 1, 31 gives 4. Bold
// adds 8 and blink adds 16 to the foreground, so bold 33 is 14 and blinking white is 23. The
// "DoNotClear" cases guard against the classic reading's positions, where the second field of
// "1;32m" is 2, which clears the screen. Extended colours must be skipped with their arguments: in
// "38;5;1" the 5 and the 1 would otherwise turn on blink and bold.
INSTANTIATE_TEST_SUITE_P(
    Colours, AnsiAction,
    ::testing::Values(
        AnsiCase{"BrownOnBlue", "\x1b[33;44mX", x_at(1, 1, 6, 1)},
        AnsiCase{"ParametersAreSplitAtSemicolons", "\x1b[1;33mX", x_at(1, 1, 14, 0)},
        AnsiCase{"ResetThenColoursDoNotClear", "top\r\n\x1b[0;32mX", x_at(2, 1, 2, 0, rows({"top"}))},
        AnsiCase{"BoldResetDoesNotClear", "top\r\n\x1b[1;32mX", x_at(2, 1, 10, 0, rows({"top"}))},
        AnsiCase{"BoardColours", "\x1b[0;1;33;44mX", x_at(1, 1, 14, 1)},
        AnsiCase{"EmptyIsReset", "\x1b[1;5;33;44m\x1b[mX", x_at(1, 1, 7, 0)},
        AnsiCase{"NotBoldNotBlink", "\x1b[1;5;31m\x1b[22;25mX", x_at(1, 1, 4, 0)},
        AnsiCase{"Blink", "\x1b[5;37mX", x_at(1, 1, 23, 0)},
        AnsiCase{"Reverse", "\x1b[33;44;7mX\x1b[27mY",
                 x_at(1, 1, 1, 6, [](const LineOutcome& out) { EXPECT_EQ(out.cell(1, 2), cell('Y', 6, 1)); })},
        AnsiCase{"Hidden", "\x1b[32;44;8mX\x1b[28mY",
                 x_at(1, 1, 1, 1, [](const LineOutcome& out) { EXPECT_EQ(out.cell(1, 2), cell('Y', 2, 1)); })},
        AnsiCase{"DefaultColours", "\x1b[33;44m\x1b[39mX\x1b[49mY",
                 x_at(1, 1, 7, 1, [](const LineOutcome& out) { EXPECT_EQ(out.cell(1, 2), cell('Y', 7, 0)); })},
        AnsiCase{"BrightColours", "\x1b[93;104mX", x_at(1, 1, 14, 1)},
        AnsiCase{"ExtendedColoursAreSkippedWhole", "\x1b[38;5;1;48;2;1;2;3;32mX", x_at(1, 1, 2, 0)},
        AnsiCase{"UnknownIgnored", "\x1b[4;99;32mX", x_at(1, 1, 2, 0)},
        AnsiCase{"PcFontShowsBellAndTabAsGlyphs", "\x1b[11ma\a\tb\x1b[10m\tX",
                 x_at(1, 9, 7, 0,
                      [](const LineOutcome& out) {
                        // Under font 11, BEL and TAB take one cell each, so "b" is in column 4.
                        // After font 10 the tab is a tab again and goes from column 5 to 9, where
                        // the X is.
                        EXPECT_EQ(out.text(1, 1, 4), "a\a\tb");
                        EXPECT_EQ(out.beeps, 0);
                      })},
        AnsiCase{"HighFontSetsTheTopBit", "\x1b[12mA\x1b[10mX", x_at(1, 2, 7, 0, rows({"\xc1X"}))}),
    name_of);

INSTANTIATE_TEST_SUITE_P(
    Modes, AnsiAction,
    ::testing::Values(AnsiCase{"BracketedPasteIsIgnored", "\x1b[?2004huser@host:~$ X",
                               x_at(1, 14, 7, 0, rows({"user@host:~$ X"}))},
                      AnsiCase{"OtherModesAreIgnored", "\x1b[=255h\x1b[4h\x1b[?1049lX", x_at(1, 1)},
                      AnsiCase{"WrapOff", "\x1b[?7l\x1b[1;79HabcdX\x1b[?7h",
                               [](const LineOutcome& out) {
                                 // With wrap off the cursor stays in column 80, so "b", "c", "d"
                                 // and "X" overwrite one another there and the last one remains.
                                 EXPECT_EQ(out.text(1, 79, 80), "aX");
                                 EXPECT_EQ(out.text(2, 1, 2), "  ");
                               }},
                      AnsiCase{"CursorHiddenAndShown", "\x1b[?25lX",
                               x_at(1, 1, 7, 0, [](const LineOutcome& out) { EXPECT_FALSE(out.cursor_visible); })},
                      AnsiCase{"ResetTerminal",
                               "\x1b[33;44mabc\x1b[?7l\x1b"
                               "cX",
                               x_at(1, 1, 7, 0, [](const LineOutcome& out) { EXPECT_EQ(out.text(1, 1, 3), "X  "); })},
                      AnsiCase{"CharacterSetsAreIgnored", "\x1b(B\x1b)0X", x_at(1, 1)},
                      AnsiCase{"TitleStringIsIgnored", "\x1b]0;title\aX\x1b]2;more\x1b\\Y", rows({"XY "})}),
    name_of);

// A reply is read from what the terminal sent to the line. CSI c and CSI 0c are answered alike,
// while the ">" form and the "?6n" report get nothing: two answers to three questions in the
// Attributes case.
INSTANTIATE_TEST_SUITE_P(
    Replies, AnsiAction,
    ::testing::Values(AnsiCase{"CursorPosition", "\x1b[5;10H\x1b[6n",
                               [](const LineOutcome& out) { EXPECT_EQ(out.sent, "\x1b[5;10R"); }},
                      AnsiCase{"Status", "\x1b[5n", [](const LineOutcome& out) { EXPECT_EQ(out.sent, "\x1b[0n"); }},
                      AnsiCase{"Attributes", "\x1b[c\x1b[0c\x1b[>c",
                               [](const LineOutcome& out) { EXPECT_EQ(out.sent, "\x1b[?1;0c\x1b[?1;0c"); }},
                      AnsiCase{"PrivateReportsAreNotOurs", "\x1b[?6nX",
                               x_at(1, 1, 7, 0, [](const LineOutcome& out) { EXPECT_EQ(out.sent, ""); })}),
    name_of);

// Where a sequence ends and what happens to the bytes around it. Backspace, CR and LF act at once
// without breaking the sequence: "3", backspace, "3m" is still 33. ESC drops the unfinished
// sequence and starts another; 0x18 and 0x1A drop it and show nothing, so the "m" after them is
// text. One parameter more than sixteen voids the whole sequence, and a number too large for an
// int is held to the edge of the screen.
INSTANTIATE_TEST_SUITE_P(
    Grammar, AnsiAction,
    ::testing::Values(AnsiCase{"UnknownSequenceLosesNothingAfterIt", "\x1b[5~\x1b[1 qabcX",
                               x_at(1, 4, 7, 0, rows({"abcX"}))},
                      AnsiCase{"UnknownEscapeLosesNothingAfterIt",
                               "\x1b"
                               "Fab\x1b=X",
                               x_at(1, 3, 7, 0, rows({"abX"}))},
                      AnsiCase{"ControlInsideASequenceActsAtOnce", "ab\x1b[3\b3mX", x_at(1, 2, 6, 0, rows({"aX"}))},
                      AnsiCase{"LineEndInsideASequence", "ab\x1b[3\r\n2mX", x_at(2, 1, 2, 0, rows({"ab"}))},
                      AnsiCase{"EscapeStartsAnew", "\x1b[33\x1b[34mX", x_at(1, 1, 1, 0)},
                      AnsiCase{"CancelEndsTheSequence", "\x1b[33\x18mX\x1b[34\x1amY", x_at(1, 2, 7, 0, rows({"mXmY"}))},
                      AnsiCase{"ByteOutsideTheGrammarShows", "\x1b[3\xc4X", x_at(1, 2, 7, 0, rows({"\xc4X"}))},
                      AnsiCase{"SixteenParametersAct", "\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;32mX", x_at(1, 1, 10, 0)},
                      AnsiCase{"SeventeenParametersDoNothing", "\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;32mX", x_at(1, 1)},
                      AnsiCase{"LargeParametersAreHeld", "\x1b[99999999999;99999999999HX",
                               [](const LineOutcome& out) { EXPECT_EQ(out.cell(23, 80), cell('X')); }},
                      AnsiCase{"SequencePast255BytesShowsTheRest", "\x1b[" + std::string(300, '1') + "mX",
                               [](const LineOutcome& out) {
                                 // ESC, "[" and 253 digits fill it: 47 digits and the final show.
                                 EXPECT_EQ(out.text(1, 1, 49), std::string(47, '1') + "mX");
                               }},
                      AnsiCase{"BoxDrawingShows", "\xc9\xcd\xbb\r\n\xba\xb0\xba\r\n\xc8\xcd\xbc",
                               rows({"\xc9\xcd\xbb", "\xba\xb0\xba", "\xc8\xcd\xbc"})},
                      AnsiCase{"SystemdLine", "top\r\n[\x1b[0;32m  OK  \x1b[0m] Started X",
                               [](const LineOutcome& out) {
                                 EXPECT_EQ(out.text(1, 1, 3), "top");
                                 // "[" is in column 1 and the two blanks put "O" in column 4; "]"
                                 // follows in column 8, after the reset. "top" on row 1 shows that
                                 // "0;32m" did not clear.
                                 EXPECT_EQ(out.text(2, 1, 17), "[  OK  ] Started ");
                                 EXPECT_EQ(out.cell(2, 4), cell('O', 2, 0));
                                 EXPECT_EQ(out.cell(2, 8), cell(']', 7, 0));
                               }}),
    name_of);

// The capture file and the printer get the same bytes whichever reading shows them.
TEST(AnsiPaths, CaptureAndPrinterSeeTheSameBytesInBothReadings) {
  // Holds a colour sequence as well as text, so a reading that passed on what it shows instead of
  // what it received would give a different file.
  const std::string received = "ab\r\n\x1b[1;32mc\r\n";
  for (Emulation emulation : {Emulation::classic, Emulation::ansi}) {
    ProgramRig rig;
    rig.program.emulation = emulation;
    rig.set_up_terminal();
    // Both outputs are opened and switched on before the bytes arrive, so that nothing received
    // goes by unrecorded.
    rig.s.modes.capture_on = true;
    rig.files.open(capture_channel, "CAP.TXT", FileMode::output);
    rig.printer.open(rig.s.settings.print_port, true);
    rig.s.modes.printout_on = true;
    rig.serial.send(received);
    ASSERT_EQ(rig.run(), std::nullopt);
    rig.files.close(capture_channel);
    // Closing the file adds the 0x1A that DOS text files end with; it was not received. value_or
    // turns a missing file into a failed comparison rather than an exception.
    EXPECT_EQ(rig.files.contents("CAP.TXT").value_or(""), received + "\x1a");
    EXPECT_EQ(rig.printer.printed(), "ab\r\n\x1b[1;32mc\r\n");  // the printer ends its lines itself
  }
}

// The classic shapes hosts written for this terminal use.
TEST(AnsiClassicShapes, ScreenModeAndLinePromptAsBefore) {
  // A screen mode request is consumed whole: the X at 1,1 shows that neither its digits nor its
  // final "]" reached the screen.
  const LineOutcome mode = play_split(LineScript().from_line("\x1b[00;01;00;00]X"), board_setup);
  EXPECT_EQ(mode.cell(1, 1), cell('X'));
  const LineOutcome prompt = play_split(LineScript().from_line("ask\x1b[|").keys("hi\r").from_line("X"), board_setup);
  // The prompt's "? " follows "ask" on the same row, and the user's line comes after it. Enter
  // ends the row, so the X received later is at 2,1.
  EXPECT_EQ(prompt.text(1, 1, 8), "ask? hi ");
  EXPECT_EQ(prompt.sent, "hi\r");
  EXPECT_EQ(prompt.cell(2, 1), cell('X'));
}

// A board's screen: colours, box drawing, a saved place, music, hang-up.
TEST(AnsiBoardScreen, ColoursGlyphsSavedCursorAndMusic) {
  const std::string screen =
      "\x1b[2J\x1b[0;1;33;44m\xc9\xcd\xcd\xbb\x1b[0m\r\n\x1b[s\x1b[10;1Hbelow\x1b[u\x1b[20CX\x1b[M"
      "BT120L16CDEFG\x0e";
  const LineOutcome out = play_split(LineScript().from_line(screen), board_setup);
  EXPECT_EQ(out.cell(1, 1), cell('\xc9', 14, 1));
  EXPECT_EQ(out.cell(1, 4), cell('\xbb', 14, 1));
  // The saved place is 2,1; "below" is written on row 10 in between, the restore comes back, and
  // 20 columns to the right of column 1 is column 21.
  EXPECT_EQ(out.cell(2, 21), cell('X'));
  EXPECT_EQ(out.text(10, 1, 5), "below");
  EXPECT_EQ(out.notes.size(), 5u);
}

// The strings terminfo's ansi entry gives ncurses, as tput prints them.
std::string tput(const std::string& args) {
  // The terminal type is given by -T, so the TERM of the test run does not matter. Error text is
  // thrown away, and a missing program or entry then shows as an empty string, which the callers
  // test for.
  const std::string command = "tput -T ansi " + args + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[256];
  // Appending by the count read, not as a C string, keeps a NUL in the output; a count of 0 ends
  // the loop at the end of the output or on an error.
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// One tput call and what the screen must show afterwards. after has a default so that an entry can
// leave it out. hts and tbc replace it, because a change of tab stops shows nowhere until the next
// tab.
struct Capability {
  const char* args;
  std::function<void(const LineOutcome&)> check;  // on letters('h'), the string, then `after`
  const char* after = "X";
};

TEST(AnsiCapabilities, EveryStringTputPrintsGivesItsScreen) {
  // "cup 0 0" serves as the probe: where it yields nothing, the test is skipped instead of failing
  // on a machine without tput or the entry.
  if (tput("cup 0 0").empty()) GTEST_SKIP() << "tput -T ansi gives nothing here (ncurses-bin, ncurses-base)";
  auto at = [](int row, int col, int fg = 7, int bg = 0) { return x_at(row, col, fg, bg); };
  // The last column is worked out from the length of the text, so an expectation of twelve
  // characters, as for "ich 2", is compared over twelve columns.
  auto text_at = [](int row, int from, std::string text) {
    return
        [=](const LineOutcome& out) { EXPECT_EQ(out.text(row, from, from + static_cast<int>(text.size()) - 1), text); };
  };
  // tput counts positions from 0 and the screen from 1, so "cup 9 19" is row 10, column 20.
  // Expected rows include the X: "dch 2" leaves eight "e"s and two blanks, and the X replaces the
  // third. "rep 120 4" writes character 120, "x", in columns 3 to 6, with the X in 7. After tbc
  // the tab finds no stop and goes to column 80, so x_at expects the cursor on row 6. "nel"
  // scrolls the rows up by one here, which is why "bbb" reaches row 1.
  const std::vector<Capability> capabilities{
      {"bel", [](const LineOutcome& out) { EXPECT_EQ(out.beeps, 1); }},
      {"blink", at(5, 3, 23)},
      {"bold", at(5, 3, 15)},
      {"cbt", at(5, 1)},
      {"clear", at(1, 1, 7, 0)},
      {"cr", at(5, 1)},
      {"cub 2", at(5, 1)},
      {"cub1", at(5, 2)},
      {"cud 3", at(8, 3)},
      {"cud1", at(6, 3)},
      {"cuf 4", at(5, 7)},
      {"cuf1", at(5, 4)},
      {"cup 9 19", at(10, 20)},
      {"cuu 2", at(3, 3)},
      {"cuu1", at(4, 3)},
      {"dch 2", text_at(5, 1, "eeXeeeee  ")},
      {"dch1", text_at(5, 1, "eeXeeeeee ")},
      {"dl 2", text_at(5, 1, "ggXgggggg")},
      {"dl1", text_at(5, 1, "ffXffffff")},
      {"ech 3", text_at(5, 1, "eeX  eeeee")},
      {"ed", [](const LineOutcome& out) { EXPECT_EQ(out.text(6, 1, 3), "   "); }},
      {"el", text_at(5, 1, "eeX       ")},
      {"el1", text_at(5, 1, "  Xeeeeeee")},
      {"home", at(1, 1)},
      {"hpa 39", at(5, 40)},
      {"ht", at(5, 9)},
      {"hts", at(5, 3), "\r\tX"},
      {"ich 2", text_at(5, 1, "eeX eeeeeeee")},
      {"il 2", [](const LineOutcome& out) { EXPECT_EQ(out.text(7, 1, 3), "eee"); }},
      {"il1", [](const LineOutcome& out) { EXPECT_EQ(out.text(6, 1, 3), "eee"); }},
      {"ind", at(6, 3)},
      {"indn 2", [](const LineOutcome& out) { EXPECT_EQ(out.text(1, 1, 3), "ccc"); }},
      {"invis", at(5, 3, 0, 0)},
      {"nel", [](const LineOutcome& out) { EXPECT_EQ(out.text(1, 1, 3), "bbb"); }},
      {"op", at(5, 3)},
      {"rep 120 4", text_at(5, 1, "eexxxxXeee")},
      {"rev", at(5, 3, 0, 7)},
      {"rin 2", [](const LineOutcome& out) { EXPECT_EQ(out.text(3, 1, 3), "aaa"); }},
      {"rmacs", at(5, 3)},
      {"rmpch", at(5, 3)},
      {"rmso", at(5, 3)},
      {"rmul", at(5, 3)},
      {"s0ds", at(5, 3)},
      {"s1ds", at(5, 3)},
      {"s2ds", at(5, 3)},
      {"s3ds", at(5, 3)},
      {"setab 4", at(5, 3, 7, 1)},
      {"setaf 3", at(5, 3, 6, 0)},
      {"setaf 1", at(5, 3, 4, 0)},
      {"sgr 1 0 0 0 0 1 0 0 0", at(5, 3, 8, 7)},  // standout and bold: 0 on 7, bold
      {"sgr0", at(5, 3)},
      {"smacs", at(5, 3)},
      {"smpch", at(5, 3)},
      {"smso", at(5, 3, 0, 7)},
      {"smul", at(5, 3)},
      {"tbc", at(5, 80), "\tX"},
      {"u7", [](const LineOutcome& out) { EXPECT_EQ(out.sent, "\x1b[5;3R"); }},
      {"u9", [](const LineOutcome& out) { EXPECT_EQ(out.sent, "\x1b[?1;0c"); }},
      {"vpa 11", at(12, 3)},
      {"mc4", at(5, 3)},
      {"mc5", at(5, 3)},
  };
  for (const Capability& c : capabilities) {
    // The capabilities share one test, so the trace is what names the failing one in the output.
    SCOPED_TRACE(c.args);
    const std::string bytes = tput(c.args);
    // An assertion, not an expectation: after the probe succeeded, an entry without a string ends
    // the test here.
    ASSERT_FALSE(bytes.empty());
    const LineOutcome out = play_split(LineScript().from_line(letters('h') + bytes + c.after), board_setup);
    c.check(out);
    EXPECT_TRUE(row_25_kept(out)) << out.row(25);
  }
}

// With the PC font of smacs, the line-drawing characters ncurses sends through
// acsc show as the PC's box glyphs, the control-code ones included.
TEST(AnsiCapabilities, LineDrawingShowsTheBoxGlyphs) {
  const std::string smacs = tput("smacs");
  if (smacs.empty()) GTEST_SKIP() << "tput -T ansi gives nothing here";
  // The last five bytes are control codes, among them 0x18, which would cancel an unfinished
  // sequence. Eleven glyphs and the X fill columns 1 to 12.
  const std::string drawn = "\xda\xc4\xbf\xb3\xc0\xd9\x10\x11\x18\x19\x04";
  const LineOutcome out = play_split(LineScript().from_line(smacs + drawn + tput("rmacs") + "X"), board_setup);
  EXPECT_EQ(out.text(1, 1, 12), drawn + "X");
}

}  // namespace
}  // namespace ferrule::fake

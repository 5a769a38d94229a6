/*
 * Plays scripts of received text and typed keys through the terminal loop and checks the screen,
 * the cursor, the bytes sent and the beeps. play_split plays one script with its text cut into
 * different batches and reports a failure when an outcome differs from the text played whole; the
 * tests then check the outcome it returns. A setup function prepares the rig first, for instance
 * with a nearly full receive buffer. The last tests turn to the comparison itself.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "support/split_runner.hpp"

namespace ferrule::fake {
namespace {

// Received text through the terminal loop's character path, in every batching.
struct ReceivedCase {
  const char* name;
  LineScript script;
  // Only as many columns are compared as the string has, so its trailing blank is what shows that
  // the text ends there.
  std::string row1, row2;  // the start of rows 1 and 2
  int cursor_row, cursor_col;
  std::string sent;
  int beeps = 0;
};

class ReceivedText : public ::testing::TestWithParam<ReceivedCase> {};

TEST_P(ReceivedText, IsTheSameInEveryBatching) {
  const auto& c = GetParam();
  const LineOutcome out = play_split(c.script);
  EXPECT_EQ(out.row(1).substr(0, c.row1.size()), c.row1);
  EXPECT_EQ(out.row(2).substr(0, c.row2.size()), c.row2);
  EXPECT_EQ(out.cursor_row, c.cursor_row);
  EXPECT_EQ(out.cursor_col, c.cursor_col);
  EXPECT_EQ(out.sent, c.sent);
  EXPECT_EQ(out.beeps, c.beeps);
}

// In ASequenceRunsOnIntoTheNextText the key k goes out while the sequence is still open, and "5J"
// then completes it as if nothing had come between. The typed "yes" is sent but does not show, and
// the two carriage returns leave the cursor on row 3.
INSTANTIATE_TEST_SUITE_P(
    Paths, ReceivedText,
    ::testing::Values(
        ReceivedCase{"LineFeedsAreDropped", LineScript().from_line("one\r\ntwo\n\n"), "one ", "two ", 2, 4, ""},
        ReceivedCase{"DeleteIsIgnored",
                     LineScript().from_line("a\x7f\x7f"
                                            "b"),
                     "ab ", " ", 1, 3, ""},
        ReceivedCase{"BackspaceErasesTheCharacterBefore", LineScript().from_line("abc\b\bX"), "aX  ", " ", 1, 3, ""},
        ReceivedCase{"AnEscapeSequenceIsHeldBackToItsFinal", LineScript().from_line("a\x1b[12;5fb\x1b[1;33mc"), "abc ",
                     " ", 1, 4, ""},
        ReceivedCase{"ASequenceRunsOnIntoTheNextText", LineScript().from_line("x\x1b[2").keys("k").from_line("5Jy"),
                     "xy ", " ", 1, 3, "k"},
        ReceivedCase{"ABellRings", LineScript().from_line("ding\x07!"), "ding! ", " ", 1, 6, "", 1},
        ReceivedCase{"TypedKeysGoOutBetweenTexts", LineScript().from_line("AT\r\n").keys("yes").from_line("OK\r\n"),
                     "AT ", "OK ", 3, 1, "yes"}),
    [](const auto& tc) { return std::string(tc.param.name); });

// The receive buffer holds `filled` bytes before the script's text arrives.
RigSetup with_buffer_filled(std::size_t filled) {
  // `filled` is captured by value because the setup runs after this function has returned.
  return [filled](ProgramRig& rig) {
    rig.set_up_terminal();
    rig.arrive(std::string(filled, '.'));
  };
}

TEST(ReceivedTextFlow, XoffWhenTheTextTakesTheFreeSpaceBelow128AndXonOnceTheBufferIsEmpty) {
  // 128 bytes are free at first, so a single character brings this down to 127. XOFF is therefore
  // due however the text is cut.
  const LineOutcome out = play_split(LineScript().from_line("ab\r\n"), with_buffer_filled(4096 - 128));
  EXPECT_EQ(out.sent, (std::string{State::xoff_char, State::xon_char}));
}

TEST(ReceivedTextFlow, NoXoffWithExactly128Free) {
  // The one character leaves exactly 128 free, which does not count as below 128.
  const LineOutcome out = play_split(LineScript().from_line("z"), with_buffer_filled(4096 - 129));
  EXPECT_EQ(out.sent, "");
}

TEST(ReceivedTextColours, ASequenceColoursOnlyTheTextAfterIt) {
  const LineOutcome out = play_split(LineScript().from_line("a\x1b[31mb\bc"));
  EXPECT_EQ(out.text(1, 1, 3), "ac ");
  EXPECT_EQ(out.cell(1, 1), (Cell{'a', 7, 0}));
  // The backspace erases the b and the c takes its cell, still in the colour set by 31, which is
  // stored as 4.
  EXPECT_EQ(out.cell(1, 2), (Cell{'c', 4, 0}));
}

// The runner itself: what differs between two plays is named.
TEST(SplitRunner, NamesWhatDiffers) {
  const LineScript script = LineScript().from_line("abc");
  const LineOutcome whole = play_batches(script, terminal_setup, {{}});
  // The inner list gives the batch sizes for the first text: one character, then two. An empty
  // list plays it whole.
  const LineOutcome split = play_batches(script, terminal_setup, {{1, 2}});
  EXPECT_EQ(whole.difference(split), "");

  LineOutcome changed = split;
  changed.sent = "x";
  EXPECT_EQ(whole.difference(changed), "sent \"\" against \"x\"");
  changed = split;
  // The cells count from 0 along row 1, so index 2 is the c in column 3.
  changed.cells[2].fg = 4;
  EXPECT_NE(whole.difference(changed).find("row 1 column 3: 'c' 7 on 0 against 'c' 4 on 0"), std::string::npos)
      << whole.difference(changed);
}

// Whole, the two characters leave 127 bytes free and bring an XOFF and later an XON. One at a
// time, the first leaves 128, and its batch makes room before the second arrives, so nothing is
// sent.
TEST(SplitRunner, FailsWhenTheLinesFlowControlDependsOnTheBatch) {
  // 3967 bytes waiting: only a batch of two or more takes the space below 128.
  EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(play_split(LineScript().from_line("ab"), with_buffer_filled(4096 - 129)),
                                         "played with text 1 in batches of 1 1, not whole: sent "
                                         "\"\\x13\\x11\" against \"\"");
}

}  // namespace
}  // namespace ferrule::fake

/*
 * These tests drive the terminal loop from both ends, with bytes sent by the simulated remote and
 * with keys pressed on the simulated keyboard. The results are then read from the screen, the
 * serial log, the printer and the capture file. Input is queued first and the loop is run
 * afterwards; a run that returns nullopt has not ended the program. State in the rig outlives a
 * run, so a test can split a sequence or a line over several batches and look at what is held
 * between them. The print buffer is also tested alone, by a direct call.
 */
#include "core/char_paths.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_rig.hpp"

namespace ferrule::fake {
namespace {

using namespace std::string_literals;

class Incoming : public ::testing::Test {
 protected:
  void SetUp() override { rig.set_up_terminal(); }
  // The remote sends `bytes`; the loop shows them.
  void receive(const std::string& bytes) {
    rig.serial.send(bytes);
    // A failed ASSERT leaves just this helper, not the test that called it, so the screen dump is
    // printed here, where the cause is nearest.
    ASSERT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
  }
  ProgramRig rig;
};

TEST_F(Incoming, CarriageReturnAndLineFeedShowOneLineEnd) {
  receive("one\r\ntwo");
  // Row 3 must stay blank and "two" must start in column 1 of row 2. If CR and LF each ended a
  // line, "two" would land on row 3.
  EXPECT_EQ(rig.cols(1, 1, 4), "one ");
  EXPECT_EQ(rig.cols(2, 1, 4), "two ");
  EXPECT_EQ(rig.cols(3, 1, 4), "    ");
  EXPECT_EQ(rig.screen.cursor_row(), 2);
  EXPECT_EQ(rig.screen.cursor_col(), 4);
}

TEST_F(Incoming, CaptureFileGetsTheLineFeedsAndSequences) {
  rig.files.open(capture_channel, "CAP.TXT", FileMode::output);
  // Channel and flag are set by hand, so the capture runs without going through the file prompt.
  rig.s.modes.capture_on = true;
  receive("a\r\n\x1b[2Jb");
  rig.files.close(capture_channel);
  // The eight bytes are a, CR, LF, the four of the clear-screen sequence, and b. Comparing just
  // these leaves room for anything that closing the file appends, and value_or turns a missing
  // file into a plain mismatch.
  EXPECT_EQ(rig.files.contents("CAP.TXT").value_or("").substr(0, 8), "a\r\n\x1b[2Jb");
}

TEST_F(Incoming, DelShowsNothing) {
  // The literal is split because b is a hex digit: written together, the compiler would read \x7fb
  // as a single escape.
  receive(
      "a\x7f"
      "b");
  EXPECT_EQ(rig.cols(1, 1, 3), "ab ");
}

// The pairs go into the strip table in the order given, and the name becomes the last part of the
// test's name.
struct StripCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> pairs;  // strip -> replace ("" removes)
  std::string received;
  std::string shown;
};

class StripConvert : public Incoming, public ::testing::WithParamInterface<StripCase> {};

TEST_P(StripConvert, AppliesEachPairOnceAndDropsNulOnlyWithPairs) {
  const StripCase& c = GetParam();
  rig.s.settings.strip_count = static_cast<int>(c.pairs.size());
  // Table slots count from 1 and the vector from 0, hence n - 1.
  for (int n = 1; n <= rig.s.settings.strip_count; ++n) {
    rig.s.settings.active_strip(n) = c.pairs[static_cast<std::size_t>(n - 1)].first;
    rig.s.settings.active_replace(n) = c.pairs[static_cast<std::size_t>(n - 1)].second;
  }
  receive(c.received);
  // One column more than the expected text is read, so a surplus character fails the test: for
  // "xyz" four columns must read "xyz ".
  EXPECT_EQ(rig.cols(1, 1, static_cast<int>(c.shown.size()) + 1), c.shown + " ");
}

// Each character passes through the pairs in order. In Chain, A becomes B and then C, while B
// becomes C, giving "CC"; in NoChainBack, A skips the first pair and becomes B, while B becomes A
// and then B again. The s suffix keeps the NUL inside the string, where conversion from a plain
// literal would stop at it.
INSTANTIATE_TEST_SUITE_P(Pairs, StripConvert,
                         ::testing::Values(StripCase{"AtoB", {{"A", "B"}}, "AAA", "BBB"},
                                           StripCase{"AtoEmpty", {{"A", ""}}, "xAyAAz", "xyz"},
                                           StripCase{"AtoA", {{"A", "A"}}, "AbA", "AbA"},
                                           // The second pair does not act on what the first produced twice over.
                                           StripCase{"Chain", {{"A", "B"}, {"B", "C"}}, "AB", "CC"},
                                           StripCase{"NoChainBack", {{"B", "A"}, {"A", "B"}}, "AB", "BB"},
                                           StripCase{"NulKeptWithoutPairs", {}, "a\0b"s, "a\0b"s},
                                           StripCase{"NulDroppedWithAPair", {{"q", "r"}}, "a\0b"s, "ab"}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(Incoming, EscapeSequenceStaysHiddenUntilItsFinalCharacter) {
  receive(
      "ab\x1b"
      "14");
  // Neither the escape nor the digits take up a column; they wait in esc_seq until the loop sees
  // how the sequence ends.
  EXPECT_EQ(rig.cols(1, 1, 6), "ab    ");
  EXPECT_TRUE(rig.s.screen.escape.esc_active);
  EXPECT_EQ(rig.s.screen.escape.esc_seq,
            "\x1b"
            "14");
  // The final character arrives in a later batch: the sequence ends there, once.
  receive("mcd");
  // The m is used up as the final character, so "cd" continues in column 3, right behind "ab".
  EXPECT_EQ(rig.cols(1, 1, 6), "abcd  ");
  EXPECT_FALSE(rig.s.screen.escape.esc_active);
  EXPECT_EQ(rig.s.screen.escape.esc_seq, "");
}

TEST_F(Incoming, OpenBracketKeepsTheSequenceOpenForItsParameters) {
  // A letter or similar sign ends a bare escape sequence, but the bracket must not, or "1;31"
  // would appear as text.
  receive("\x1b[1;31");
  EXPECT_EQ(rig.s.screen.escape.esc_seq, "\x1b[1;31");
  receive("mok");
  EXPECT_EQ(rig.cols(1, 1, 3), "ok ");
}

TEST_F(Incoming, BackspaceInsideASequenceMovesTheCursorAndIsNotCollected) {
  // The backspace acts at once, although a sequence is open: it erases the c and leaves the cursor
  // in column 3, while esc_seq still holds ESC and 1.
  receive(
      "abc\x1b"
      "1\b");
  EXPECT_EQ(rig.cols(1, 1, 4), "ab  ");
  EXPECT_EQ(rig.screen.cursor_col(), 3);
  EXPECT_EQ(rig.s.screen.escape.esc_seq,
            "\x1b"
            "1");
}

TEST_F(Incoming, OverlongSequenceEndsUnusedAndNothingWaitingIsDiscarded) {
  // ESC and 254 digits make 255 characters, which still fit; the sequence is full but open. The
  // "2" sent next would be the 256th.
  rig.arrive("\x1b" + std::string(254, '1'));
  ASSERT_EQ(rig.run(), std::nullopt);
  ASSERT_EQ(rig.s.screen.escape.esc_seq.size(), 255u);
  // The character that does not fit is text again, and so is all that follows:
  // the batch is shown once and what waits behind it stays waiting.
  rig.arrive("2tail");
  rig.arrive("more");
  EXPECT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
  EXPECT_FALSE(rig.s.screen.escape.esc_active);
  EXPECT_EQ(rig.s.screen.escape.esc_seq, "");
  EXPECT_EQ(rig.cols(1, 1, 10), "2tailmore ");
}

TEST_F(Incoming, EscapeInsideASequenceStartsANewOne) {
  receive("\x1b[33\x1b[44mX");
  EXPECT_EQ(rig.cols(1, 1, 2), "X ");
  // The first sequence never gets its m, so its 33 must not change the foreground, which stays 7.
  // The second is complete: ANSI 44 is a blue background, number 1 in the PC's colours.
  EXPECT_EQ(rig.screen.cell_at(1, 1), (Cell{'X', 7, 1}));
  EXPECT_FALSE(rig.s.screen.escape.esc_active);
}

TEST_F(Incoming, PrinterEchoGetsReceivedLinesWithoutLineFeeds) {
  rig.printer.open("LPT1:", true);
  rig.s.modes.printout_on = true;
  receive("one\r\ntwo");
  EXPECT_EQ(rig.printer.printed(), "one\r\n");
  // "two" has no line end yet, so it waits. A line feed that was kept would stand in front of it
  // here.
  EXPECT_EQ(rig.s.received.print_buffer, "two");
}

TEST_F(Incoming, PrintBufferOverflowSwitchesPrinterEchoOff) {
  rig.printer.open("LPT1:", true);
  rig.s.modes.printout_on = true;
  // Three characters wait in the buffer, and the 255 that follow would make 258, more than it
  // takes.
  receive("abc");
  rig.arrive(std::string(255, 'p'));
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_TRUE(rig.screen.shows("<<OVERFLOW--PRINTOUT OFF>>"));
  EXPECT_FALSE(rig.s.modes.printout_on);
  EXPECT_FALSE(rig.printer.is_open());
  // What was waiting is dropped with the overflow, not printed as a last partial line.
  EXPECT_EQ(rig.printer.printed(), "");
  // The terminal goes on.
  receive("\rafter");
  EXPECT_TRUE(rig.screen.shows("after"));
}

struct PendingCase {
  const char* name;
  std::string buffer;
  std::string printed;
  std::string left;
};

// Calls print_pending directly on a prepared buffer, so the result doesn't depend on how the loop
// divides its input.
class PrintPending : public ::testing::TestWithParam<PendingCase> {};

TEST_P(PrintPending, MovesWholeLinesToThePrinter) {
  ProgramRig rig;
  rig.set_up_terminal();
  rig.printer.open("LPT1:", true);
  rig.s.modes.printout_on = true;
  rig.s.received.print_buffer = GetParam().buffer;
  print_pending(rig.program);
  EXPECT_EQ(rig.printer.printed(), GetParam().printed);
  EXPECT_EQ(rig.s.received.print_buffer, GetParam().left);
}

// A CR in the buffer comes out as CR LF. Text without a line end is held up to 220 characters; at
// 221 it is cut into 80 + 80 + 61, and the last piece gets no line end, so later text can continue
// it. A backspace with nothing before it is dropped once a line end follows, but waits when it is
// alone.
INSTANTIATE_TEST_SUITE_P(
    Buffers, PrintPending,
    ::testing::Values(PendingCase{"BackspaceErasesTheCharacterBefore", "abc\bd\r", "abd\r\n", ""},
                      PendingCase{"TwoLinesAndARest", "a\rb\rc", "a\r\nb\r\n", "c"},
                      PendingCase{"LoneBackspaceWaits", "\b", "", "\b"},
                      PendingCase{"BackspaceAtTheHeadIsDropped", "\bxy\r", "xy\r\n", ""},
                      PendingCase{"LongTextWithoutLineEndIsFlushed", std::string(221, 'w'),
                                  std::string(80, 'w') + "\r\n" + std::string(80, 'w') + "\r\n" + std::string(61, 'w'),
                                  ""},
                      PendingCase{"TextUpTo220Waits", std::string(220, 'w'), "", std::string(220, 'w')}),
    [](const auto& tc) { return std::string(tc.param.name); });

class Outgoing : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.set_up_terminal();
    // With echo off, typed keys go to the serial line and leave the screen alone; tests that need
    // the echo switch it on themselves.
    rig.s.settings.echo_on = false;
  }
  void type(std::string_view keys) {
    rig.keyboard.type(keys);
    ASSERT_EQ(rig.run(), std::nullopt);
  }
  void press(int scan) {
    rig.keyboard.press_extended(scan);
    ASSERT_EQ(rig.run(), std::nullopt);
  }
  ProgramRig rig;
};

TEST_F(Outgoing, MarginAlarmBeepsFrom70To79AndCarriageReturnResets) {
  ASSERT_EQ(rig.s.settings.margin_width, 70);
  type(std::string(69, 'a'));
  EXPECT_EQ(rig.beeps(), 0);
  type(std::string(15, 'a'));  // counts 70..84
  // Counts 70 to 79 beep once each, which makes ten; 80 to 84 are past the band and silent.
  EXPECT_EQ(rig.beeps(), 10);
  type("\r");
  EXPECT_EQ(rig.s.screen.margin_count, 0);
  type(std::string(70, 'b'));
  // After the reset, 70 more characters touch the band just once, at the last one, so the total
  // goes from 10 to 11.
  EXPECT_EQ(rig.beeps(), 11);
}

TEST_F(Outgoing, BackspaceTakesOneOffTheMarginCount) {
  // The count goes 69, 68, 69. Had the backspace been counted as a character, it would have
  // reached 71 and beeped.
  type(std::string(69, 'a') + "\b" + "a");  // back to 69
  EXPECT_EQ(rig.beeps(), 0);
  type("a");
  EXPECT_EQ(rig.beeps(), 1);
}

TEST_F(Outgoing, KeyTextsCountByTheirLength) {
  rig.s.keys.func_key(1) = std::string(72, 'f');
  rig.s.keys.func_key(2) = "ATZ\r";
  press(scan::f1);  // 72: inside the alarm band, one beep for the whole text
  EXPECT_EQ(rig.s.screen.margin_count, 72);
  EXPECT_EQ(rig.beeps(), 1);
  // This text ends in a carriage return, so the count falls to 0 instead of rising to 76, and no
  // beep is added.
  press(scan::f1 + 1);
  EXPECT_EQ(rig.s.screen.margin_count, 0);
  press(scan::f1);
  EXPECT_EQ(rig.beeps(), 2);
  type(std::string(10, 'a'));  // 73..82: 73 to 79 beep
  EXPECT_EQ(rig.beeps(), 9);
}

TEST_F(Outgoing, NoAlarmWithMarginZero) {
  // Taken as an ordinary width, 0 would put the alarm band at the very start of the line; it
  // switches the alarm off instead.
  rig.s.settings.margin_width = 0;
  type(std::string(100, 'a'));
  EXPECT_EQ(rig.beeps(), 0);
}

TEST_F(Outgoing, EchoAndPrinterEchoPrintTheCorrectedLine) {
  rig.s.settings.echo_on = true;
  rig.printer.open("LPT1:", true);
  rig.s.modes.printout_on = true;
  type("abc\bd\r");
  EXPECT_EQ(rig.printer.printed(), "abd\r\n");
  EXPECT_EQ(rig.cols(1, 1, 4), "abd ");
  // The remote gets the keys as they were typed, backspace included; the correction is made for
  // the screen and the printer.
  EXPECT_EQ(rig.serial_log.written(), "abc\bd\r");
}

TEST_F(Outgoing, PrintBufferOverflowFromTypingStillSendsTheKey) {
  rig.s.settings.echo_on = true;
  rig.printer.open("LPT1:", true);
  rig.s.modes.printout_on = true;
  // 200 characters waiting and a key text of 60 make 260, which overflows the buffer in the middle
  // of handling one key.
  rig.s.received.print_buffer = std::string(200, 'p');
  rig.s.keys.func_key(1) = std::string(60, 'k');
  rig.keyboard.press_extended(scan::f1);
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.serial_log.written(), std::string(60, 'k'));
  // After 60 echoed characters an 80-column row has 20 columns left, exactly the length of the
  // part looked for.
  EXPECT_TRUE(rig.screen.shows("<<OVERFLOW--PRINTOUT")) << rig.screen.dump();
  EXPECT_FALSE(rig.s.modes.printout_on);
}

TEST_F(Outgoing, TypedTextNeverReachesThePrinterWithEchoOff) {
  rig.printer.open("LPT1:", true);
  rig.s.modes.printout_on = true;
  type("hello\b\r");
  EXPECT_EQ(rig.printer.printed(), "");
  EXPECT_EQ(rig.s.received.print_buffer, "");
  EXPECT_EQ(rig.cols(1, 1, 5), "     ");
  EXPECT_EQ(rig.serial_log.written(), "hello\b\r");
}

// Hosts that erase with DEL get it for Backspace; the screen and the printer
// take Backspace as before.
TEST_F(Outgoing, BackspaceSendsTheCodeChosenAndEchoesAsBefore) {
  for (char code : {State::bs_char, State::del_char}) {
    // A rig of its own for each code gives both rounds a blank screen, an empty log and an empty
    // printer.
    ProgramRig r;
    r.set_up_terminal();
    r.program.backspace_code = code;
    r.s.settings.echo_on = true;
    r.printer.open("LPT1:", true);
    r.s.modes.printout_on = true;
    r.keyboard.type("xy\bz\r");
    ASSERT_EQ(r.run(), std::nullopt);
    EXPECT_EQ(r.serial_log.written(), std::string("xy") + code + "z\r") << int(code);
    EXPECT_EQ(r.cols(1, 1, 3), "xz ") << int(code);
    EXPECT_EQ(r.printer.printed(), "xz\r\n") << int(code);
  }
}

TEST_F(Outgoing, DeleteSendsDelAndEchoesNothing) {
  rig.s.settings.echo_on = true;
  type("ab");
  press(scan::del);
  EXPECT_EQ(rig.serial_log.written(), "ab\x7f");
  // Echo is on, so "ab" shows, yet Del neither erases the b nor moves the cursor, unlike
  // Backspace.
  EXPECT_EQ(rig.cols(1, 1, 3), "ab ");
  EXPECT_EQ(rig.screen.cursor_col(), 3);
}

TEST_F(Outgoing, BackspaceWithEchoErasesOnScreen) {
  rig.s.settings.echo_on = true;
  type("xy\b");
  EXPECT_EQ(rig.cols(1, 1, 3), "x  ");
  EXPECT_EQ(rig.screen.cursor_col(), 2);
}

}  // namespace
}  // namespace ferrule::fake

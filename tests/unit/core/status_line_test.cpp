/*
 * Tests what row 25 shows: the help line, the Alt-key line, a status message, or the line being
 * typed in split-screen mode. The first groups call the drawing functions directly, while the
 * split-screen tests press keys and run the loop. Throughout, drawing on row 25 must not upset the
 * rest of the terminal: position and colours are given back, and received text stays in the rows
 * above. The split line is held in state as well as on the screen, which lets it be longer than
 * the row and be drawn again.
 */
#include "core/status_line.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/program_rig.hpp"

namespace ferrule::fake {
namespace {

// Exactly 78 characters, which fill columns 2 to 79.
constexpr const char* help_text = "^PrtSc=prnt  Alt- T=tran R=recv V=view D=dial E=echo M=mesg X=exit <Home>=Help";

class Line25 : public ::testing::Test {
 protected:
  void SetUp() override { rig.set_up_terminal(); }
  ProgramRig rig;
};

TEST_F(Line25, HelpLineFillsColumns2To79InReverse) {
  rig.screen.locate(7, 9);
  draw_line25_default(rig.program);
  EXPECT_EQ(rig.cols(25, 1, 80), std::string(" ") + help_text + " ");
  // The outer columns stay in normal colours; the reversed part in between has foreground 0 on
  // background 7.
  EXPECT_EQ(rig.screen.cell_at(25, 1), (Cell{' ', 7, 0}));
  for (int c = 2; c <= 79; ++c) {
    EXPECT_EQ(rig.screen.cell_at(25, c).fg, 0) << c;
    EXPECT_EQ(rig.screen.cell_at(25, c).bg, 7) << c;
  }
  EXPECT_EQ(rig.screen.cell_at(25, 80).bg, 0);
  // The reverse colours must not remain in force, or the next text in the terminal would be
  // printed in them.
  EXPECT_EQ(rig.screen.fg(), 7);
  EXPECT_EQ(rig.screen.bg(), 0);
}

TEST_F(Line25, WithoutHelpTheRowIsBlankAndTheCursorGoesBack) {
  rig.s.settings.line25_help = false;
  draw_help_line(rig.program);
  // The row is drawn first and the saved position set afterwards, so the cursor can reach row 4,
  // column 6 only through this saved position.
  rig.s.screen.cur_row = 4;
  rig.s.screen.cur_col = 6;
  draw_line25_default(rig.program);
  EXPECT_EQ(rig.row(25), std::string(80, ' '));
  EXPECT_EQ(rig.screen.cursor_row(), 4);
  EXPECT_EQ(rig.screen.cursor_col(), 6);
}

TEST_F(Line25, AltKeyLineShowsTenFieldsCutToSeven) {
  rig.s.keys.alt_key(1) = "ATDT5551212";
  rig.s.keys.alt_key(2) = "a\rb";
  // The explicit length takes both characters, the x and the control code.
  rig.s.keys.alt_key(3) = std::string("x\x01", 2);
  rig.s.keys.alt_key(10) = "0123456789";
  show_alt_keys(rig.program);
  EXPECT_EQ(rig.cols(25, 1, 8), "1ATDT555");
  // A carriage return is shown as a closing brace, not as a letter like other control codes.
  EXPECT_EQ(rig.cols(25, 9, 16), "2a}b    ");
  EXPECT_EQ(rig.cols(25, 17, 24), "3xA     ");
  EXPECT_EQ(rig.cols(25, 25, 32), "4       ");
  // Fields are 8 columns wide, so key 10 starts at column 73 with the label 0. Six characters of
  // its text fill columns 74 to 79, one fewer than in the other fields.
  EXPECT_EQ(rig.cols(25, 73, 80), "0012345 ") << "key 10 never reaches column 80";
  EXPECT_EQ(rig.screen.cell_at(25, 1), (Cell{'1', 7, 0}));
  EXPECT_EQ(rig.screen.cell_at(25, 2), (Cell{'A', 0, 7}));
  // Code 1 appears as the letter 64 places higher, A, and the bright foreground 15 tells it from a
  // real A. Field 3 starts at column 17, so this is the second character of its text.
  EXPECT_EQ(rig.screen.cell_at(25, 19), (Cell{'A', 15, 7}));
}

TEST_F(Line25, RedrawShowsKeysWhenAnyIsSetAndHelpOtherwise) {
  redraw_line25(rig.program);
  EXPECT_EQ(rig.cols(25, 2, 7), "^PrtSc");
  rig.s.keys.alt_key(5) = "hi";
  redraw_line25(rig.program);
  // Key 5 starts at column 4 * 8 + 1 = 33.
  EXPECT_EQ(rig.cols(25, 33, 40), "5hi     ");
}

struct StatusCase {
  const char* name;
  std::string message;
  std::string shown;  // columns 2-78
};

class StatusMessage : public Line25, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusMessage, FramesTheMessageInColumns1To79) {
  // A position away from row 25, to show that the message puts the cursor back.
  rig.screen.locate(3, 4);
  rig.s.entry.status_msg = GetParam().message;
  show_status_message(rig.program);
  EXPECT_EQ(rig.cols(25, 2, 78), GetParam().shown);
  // The two marks frame the message in colour 31, which is bright white 15 with 16 added for
  // blinking. They leave columns 2 to 78, 77 in all, for the text.
  EXPECT_EQ(rig.screen.cell_at(25, 1), (Cell{0x10, 31, 0}));
  EXPECT_EQ(rig.screen.cell_at(25, 79), (Cell{0x11, 31, 0}));
  EXPECT_EQ(rig.screen.cell_at(25, 40).bg, 7);
  EXPECT_EQ(rig.screen.cursor_row(), 3);
  EXPECT_EQ(rig.screen.cursor_col(), 4);
  EXPECT_EQ(rig.screen.fg(), 7);
}

// A short or empty message is padded to 77 columns so that nothing of the previous row shows
// through; a long one is cut there.
INSTANTIATE_TEST_SUITE_P(Messages, StatusMessage,
                         ::testing::Values(StatusCase{"Short", "Sending", "Sending" + std::string(70, ' ')},
                                           StatusCase{"Exact", std::string(77, 'e'), std::string(77, 'e')},
                                           StatusCase{"Long", std::string(77, 'l') + "CUT", std::string(77, 'l')},
                                           StatusCase{"Empty", "", std::string(77, ' ')}),
                         [](const auto& tc) { return std::string(tc.param.name); });

class SplitScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.set_up_terminal();
    rig.s.settings.echo_on = false;
    // Split screen is switched on by its key and not by setting the flag, so that the heading, the
    // beep and the cursor move have happened before a test begins.
    rig.keyboard.press_extended(scan::ctrl_home);
    EXPECT_EQ(rig.run(), std::nullopt);
    EXPECT_TRUE(rig.s.modes.split_screen);
  }
  void type(std::string_view keys) {
    rig.keyboard.type(keys);
    ASSERT_EQ(rig.run(), std::nullopt);
  }
  ProgramRig rig;
};

TEST_F(SplitScreen, SwitchingOnSaysSoAndMovesTheCursorToRow25) {
  EXPECT_TRUE(rig.screen.shows("===Split Screen Operation On"));
  EXPECT_EQ(rig.screen.cursor_row(), 25);
  EXPECT_EQ(rig.screen.cursor_col(), 1);
  EXPECT_EQ(rig.beeps(), 1);
}

TEST_F(SplitScreen, EnterSendsTheLineInOneWriteAndTheRemoteGetsIt) {
  // The rule is in place before the first key, so the remote can answer as soon as the line
  // arrives.
  rig.serial.expect("ATDT\r").reply("OK\r\n");
  type("ATDT");
  EXPECT_EQ(rig.cols(25, 1, 5), "ATDT ");
  // Until Enter the text exists just on this side; nothing has gone out.
  EXPECT_EQ(rig.serial_log.writes().size(), 0u);
  type("\r");
  // Comparing the list of writes, not the joined text, shows that the line and its carriage return
  // went out together.
  EXPECT_EQ(rig.serial_log.writes(), (std::vector<std::string>{"ATDT\r"}));
  EXPECT_EQ(rig.serial.sent(), "ATDT\r");
  EXPECT_TRUE(rig.serial.link().all_rules_matched());
  EXPECT_EQ(rig.row(25), std::string(80, ' '));
  EXPECT_TRUE(rig.screen.shows("OK")) << "the reply shows in the terminal area";
  EXPECT_EQ(rig.screen.cursor_row(), 25);
  EXPECT_EQ(rig.screen.cursor_col(), 1);
}

TEST_F(SplitScreen, EscapeDiscardsTheLine) {
  type("junk\x1b");
  EXPECT_EQ(rig.row(25), std::string(80, ' '));
  EXPECT_EQ(rig.screen.cursor_col(), 1);
  type("ok\r");
  // A line that was wiped from the screen but still held would be sent as "junkok".
  EXPECT_EQ(rig.serial_log.written(), "ok\r");
}

TEST_F(SplitScreen, BackspaceEditsAndIsIgnoredAtColumn1) {
  // The first two backspaces find column 1 and do nothing; the third removes the b, so c lands in
  // column 2.
  type("\b\bab\bc");
  EXPECT_EQ(rig.cols(25, 1, 3), "ac ");
  EXPECT_EQ(rig.screen.cursor_col(), 3);
  type("\r");
  EXPECT_EQ(rig.serial_log.written(), "ac\r");
}

TEST_F(SplitScreen, LongLineWrapsOnRow25ButIsSentWhole) {
  std::string line;
  for (int i = 0; i < 85; ++i) line += static_cast<char>('A' + i % 26);
  type(line);
  // Columns 1 to 79 take the first 79 characters. The remaining six start again at column 1 and
  // cover the oldest ones, so columns 7 to 79 still show characters 7 to 79.
  EXPECT_EQ(rig.cols(25, 1, 6), line.substr(79, 6));
  EXPECT_EQ(rig.cols(25, 7, 79), line.substr(6, 73));
  type("\r");
  EXPECT_EQ(rig.serial_log.written(), line + "\r");
}

TEST_F(SplitScreen, KeyTextAdvancesOnePositionButIsSentWhole) {
  rig.s.keys.func_key(1) = "dir";
  rig.keyboard.press_extended(scan::f1);
  type("x\r");
  // The key's text joins the pending line and waits for Enter; sent on its own, it would be a
  // separate write.
  EXPECT_EQ(rig.serial_log.writes(), (std::vector<std::string>{"dirx\r"}));
}

TEST_F(SplitScreen, ReceivedTextGoesToTheTerminalAreaAndTheCursorBackToTheLine) {
  type("ab");
  rig.serial.send("hello");
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_TRUE(rig.screen.shows("hello"));
  EXPECT_EQ(rig.cols(25, 1, 3), "ab ");
  EXPECT_EQ(rig.screen.cursor_row(), 25);
  // The cursor returns to the column behind "ab", so the c typed next continues the line.
  EXPECT_EQ(rig.screen.cursor_col(), 3);
  EXPECT_TRUE(rig.screen.cursor_visible());
  type("c\r");
  EXPECT_EQ(rig.serial_log.written(), "abc\r");
}

TEST_F(SplitScreen, ACommandPrintsInTheTerminalAreaAndTypingGoesOnWhereItWas) {
  type("ab");
  // The carriage return ends the received line, so the message of the command below starts on a
  // row of its own.
  rig.serial.send("one\r");
  ASSERT_EQ(rig.run(), std::nullopt);
  rig.keyboard.press_extended(scan::alt_e);
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.cols(25, 1, 3), "ab ") << "row 25 keeps the typed line";
  EXPECT_TRUE(rig.screen.shows("===ECHO ON==="));
  EXPECT_EQ(rig.screen.cursor_row(), 25);
  EXPECT_EQ(rig.screen.cursor_col(), 3);
  rig.serial.send("two");
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.row(6).substr(0, 3), "two") << "received text follows the message, not row 25\n" << rig.screen.dump();
}

TEST_F(SplitScreen, SwitchingOffBlanksRow25AndGoesBackToTheTerminalArea) {
  type("half");
  rig.keyboard.press_extended(scan::ctrl_home);
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_FALSE(rig.s.modes.split_screen);
  EXPECT_EQ(rig.s.screen.split_line, "");
  EXPECT_TRUE(rig.screen.shows("===Split Screen Operation Off"));
  EXPECT_EQ(rig.row(25), std::string(80, ' '));
  EXPECT_LT(rig.screen.cursor_row(), 25);
  type("x");
  // The abandoned "half" must not be sent with it, neither when the mode ends nor later.
  EXPECT_EQ(rig.serial_log.written(), "x") << "typing goes straight to the line again";
}

// The row of the terminal area that starts with `text`, 0 when none does.
int row_starting(const ProgramRig& rig, std::string_view text) {
  // Row 25 is left out of the search, so text that strayed there counts as not found.
  for (int r = 1; r <= 24; ++r)
    if (rig.row(r).starts_with(text)) return r;
  return 0;
}

TEST_F(SplitScreen, TextReceivedDuringTemporaryKeyEntryStaysInTheTerminalArea) {
  using namespace std::chrono_literals;
  const Time t = rig.world.now();
  // The key opens the entry, 1 picks the Alt key and "ab" begins its text. The entry then stays
  // open until the "c" and Enter at four seconds, while three batches arrive in between.
  rig.keyboard.press_extended(scan::shift_tab);
  rig.keyboard.type("1ab");
  rig.serial.send_at(t + 1s, "first batch\r\n");
  rig.serial.send_at(t + 2s, "second batch\r\n");
  rig.serial.send_at(t + 3s, "third\r\n");
  rig.keyboard.type_at(t + 4s, "c\r");
  rig.serial.send_at(t + 5s, "after entry\r\n");
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.s.keys.alt_key(1), "abc");
  const int first = row_starting(rig, "first batch");
  ASSERT_GT(first, 0) << rig.screen.dump();
  // Consecutive rows show that each batch went on where the one before it ended, and that the
  // entry on row 25 neither moved that position nor scrolled the area.
  EXPECT_EQ(row_starting(rig, "second batch"), first + 1) << rig.screen.dump();
  EXPECT_EQ(row_starting(rig, "third"), first + 2) << rig.screen.dump();
  EXPECT_EQ(row_starting(rig, "after entry"), first + 3) << rig.screen.dump();
  EXPECT_EQ(rig.row(25), std::string(80, ' ')) << "row 25 is the empty split line again";
  EXPECT_EQ(rig.screen.cursor_row(), 25);
  EXPECT_EQ(rig.screen.cursor_col(), 1);
}

TEST_F(SplitScreen, EchoedBackspaceErasesOneCharacterAndEnterDoesNotScroll) {
  rig.s.settings.echo_on = true;
  // The heading's row is noted because a carriage return echoed on the bottom row would scroll the
  // screen and move it up.
  const int heading = row_starting(rig, "===Split Screen Operation On");
  ASSERT_GT(heading, 0);
  type("abc\b");
  EXPECT_EQ(rig.cols(25, 1, 4), "ab  ");
  type("x");
  EXPECT_EQ(rig.cols(25, 1, 4), "abx ");
  EXPECT_EQ(rig.screen.cursor_col(), 4);
  type("\r");
  EXPECT_EQ(rig.serial_log.written(), "abx\r");
  EXPECT_EQ(row_starting(rig, "===Split Screen Operation On"), heading) << rig.screen.dump();
  EXPECT_EQ(rig.row(25), std::string(80, ' '));
}

class SplitScreenAfterScreen : public SplitScreen, public ::testing::WithParamInterface<int> {};

TEST_P(SplitScreenAfterScreen, Row25ShowsThePendingLineAgain) {
  rig.s.settings.line25_help = true;  // the screens put the help line back on row 25
  rig.s.defaults.defaults_value(19) = "Y";
  type("ab");
  rig.keyboard.press_extended(GetParam());
  // The two screens are left with different keys, queued together with the key that opens them so
  // that a single run goes in and comes back.
  rig.keyboard.type(GetParam() == scan::alt_p ? "1" : "\x1b\rn");
  ASSERT_EQ(rig.run(), std::nullopt);
  // Help is on, so the screen may have put its own text here; the pending line must replace all 80
  // columns of it.
  EXPECT_EQ(rig.row(25), "ab" + std::string(78, ' ')) << rig.screen.dump() << rig.s.settings.line25_help;
  EXPECT_EQ(rig.screen.cursor_row(), 25);
  EXPECT_EQ(rig.screen.cursor_col(), 3);
  type("c\r");
  EXPECT_EQ(rig.serial_log.written(), "abc\r");
}

INSTANTIATE_TEST_SUITE_P(Screens, SplitScreenAfterScreen, ::testing::Values(scan::alt_p, scan::alt_f),
                         [](const auto& i) { return std::string(i.param == scan::alt_p ? "AltP" : "AltF"); });

}  // namespace
}  // namespace ferrule::fake

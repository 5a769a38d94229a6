/*
 * Presses extended keys in a simulated terminal and checks what follows on the screen, on the
 * serial line, at the printer and in the settings. The shared fixture queues a key and the text
 * typed after it, then runs the program, so a prompt opened by the key finds its answer waiting.
 * Tests that look for drawing first fill rows 1 to 24 with letters and compare rows afterwards.
 * Case tables cover families of keys, and derived fixtures supply their case types. The rig keeps
 * its state between presses within one test, which the toggle and repeat tests rely on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_rig.hpp"

namespace ferrule::fake {
namespace {

class CommandKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.set_up_terminal();
    // With echo off, a character sent by a key is not drawn as well, so the screen comparisons see
    // what the key itself drew.
    rig.s.settings.echo_on = false;
  }
  // Both the key and the text are queued before the run starts, so then_type answers the prompt
  // that the key opens. The tests require an empty result before they look further.
  std::optional<int> press(int scan, std::string_view then_type = {}) {
    rig.keyboard.press_extended(scan);
    rig.keyboard.type(then_type);
    return rig.run();
  }
  // Rows 1-24 filled with a pattern, so that anything drawn over it shows.
  void fill_terminal_area() {
    // The letter comes from the row number, b for row 1 up to y for row 24, so no two rows look
    // alike and a shifted row shows as well as an overdrawn one.
    for (int r = 1; r <= 24; ++r) {
      rig.screen.locate(r, 1);
      rig.screen.write(std::string(r == 24 ? 79 : 80, static_cast<char>('a' + r % 26)));
    }
    // Column 7 lies left of the summary box, so text arriving at a restored cursor can be told
    // from the box.
    rig.screen.locate(5, 7);
  }
  ProgramRig rig;
};

// The box is 40 columns wide, 39 to 78: a border character, 38 characters of text or rule, and a
// border character. Some of its rows are compared exactly, then everything around it has to be as
// it was.
TEST_F(CommandKeys, HomeDrawsTheSummaryInColumns39To78Only) {
  fill_terminal_area();
  const std::string before_25 = rig.row(25);
  ASSERT_EQ(press(scan::home), std::nullopt);
  const std::string bar(1, '\xb3');
  EXPECT_EQ(rig.cols(1, 39, 78), "\xd5" + std::string(38, '\xcd') + "\xb8");
  EXPECT_EQ(rig.cols(2, 39, 78), bar + "  ===FERRULE III  COMMAND SUMMARY===  " + bar);
  EXPECT_EQ(rig.cols(3, 39, 78), "\xc3" + std::string(38, '\xc4') + "\xb4");
  EXPECT_EQ(rig.cols(4, 39, 78), bar + " \x18 PrtSc Print Screen Contents        " + bar);
  EXPECT_EQ(rig.cols(5, 39, 78), bar + " ^PrtSc Continuous Printout (^PgUp)   " + bar);
  EXPECT_EQ(rig.cols(22, 39, 78), bar + " ? @ Alt-T -R -V shows Free Disk Space" + bar);
  EXPECT_EQ(rig.cols(23, 39, 78), bar + "Ctrl-End = Send Sustained Break Signal" + bar);
  EXPECT_EQ(rig.cols(24, 39, 78), "\xd4" + std::string(38, '\xcd') + "\xbe");
  for (int r = 1; r <= 24; ++r) {
    const char fill = static_cast<char>('a' + r % 26);
    EXPECT_EQ(rig.cols(r, 1, 38), std::string(38, fill)) << "row " << r;
    EXPECT_EQ(rig.cols(r, 79, 79), std::string(1, fill)) << "row " << r;
  }
  EXPECT_EQ(rig.row(25), before_25);
  EXPECT_EQ(rig.screen.cursor_row(), 5);
  EXPECT_EQ(rig.screen.cursor_col(), 7);
  EXPECT_EQ(rig.serial_log.written(), "");

  // Twice: the same box, nothing else.
  std::vector<std::string> first;
  for (int r = 1; r <= 25; ++r) first.push_back(rig.row(r));
  ASSERT_EQ(press(scan::home), std::nullopt);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(rig.row(r), first[static_cast<std::size_t>(r - 1)]);
}

TEST_F(CommandKeys, ReceivedTextAfterHomeGoesToTheSavedCursor) {
  fill_terminal_area();
  ASSERT_EQ(press(scan::home), std::nullopt);
  rig.serial.send("XYZ");
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.cols(5, 7, 9), "XYZ");
}

// One key, the 3101 mode on or off, and the exact bytes it must put on the line; an empty sent
// means that nothing goes out.
struct SentCase {
  const char* name;
  bool emulate_3101;
  int scan;
  std::string sent;
};

class KeysThatSend : public CommandKeys, public ::testing::WithParamInterface<SentCase> {};

TEST_P(KeysThatSend, SendTheirCharacter) {
  rig.s.modes.emulate_3101 = GetParam().emulate_3101;
  fill_terminal_area();
  // Row 2 holds the box's title, so an unchanged row 2 is enough to show that the box was not
  // drawn.
  const std::string row2 = rig.row(2);
  ASSERT_EQ(press(GetParam().scan), std::nullopt);
  EXPECT_EQ(rig.serial_log.written(), GetParam().sent);
  EXPECT_EQ(rig.row(2), row2) << "no summary box";
}

// Left, Right and Delete send the same code in both modes. Up and Down stay silent without the
// 3101 mode, and with it Home sends its code in place of drawing the summary.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeysThatSend,
    ::testing::Values(SentCase{"Up3101", true, scan::up, "\x1e"}, SentCase{"Home3101", true, scan::home, "\x0b"},
                      SentCase{"Down3101", true, scan::down, "\x1f"}, SentCase{"Left", false, scan::left, "\x1d"},
                      SentCase{"Right", false, scan::right, "\x1c"}, SentCase{"Left3101", true, scan::left, "\x1d"},
                      SentCase{"Right3101", true, scan::right, "\x1c"}, SentCase{"UpWithout3101", false, scan::up, ""},
                      SentCase{"DownWithout3101", false, scan::down, ""}, SentCase{"Delete", false, scan::del, "\x7f"},
                      SentCase{"Delete3101", true, scan::del, "\x7f"}),
    [](const auto& tc) { return std::string(tc.param.name); });

// In the ANSI reading the cursor keys send what terminfo's ansi names, and
// the IBM 3101's codes while it is on; Right never sends FS (a Linux host's quit).
class AnsiKeysThatSend : public KeysThatSend {};

// Deriving from KeysThatSend shares its fixture and case type but does not run its tests again.
// The 3101 mode wins over the ANSI reading: Up sends ESC [ A without it and \x1e with it.
TEST_P(AnsiKeysThatSend, SendTheirCharacters) {
  rig.program.emulation = Emulation::ansi;
  rig.s.modes.emulate_3101 = GetParam().emulate_3101;
  fill_terminal_area();
  const std::string row2 = rig.row(2);
  ASSERT_EQ(press(GetParam().scan), std::nullopt);
  EXPECT_EQ(rig.serial_log.written(), GetParam().sent);
  EXPECT_EQ(rig.row(2), row2) << "no summary box";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, AnsiKeysThatSend,
    ::testing::Values(SentCase{"Up", false, scan::up, "\x1b[A"}, SentCase{"Down", false, scan::down, "\x1b[B"},
                      SentCase{"Right", false, scan::right, "\x1b[C"}, SentCase{"Left", false, scan::left, "\x1b[D"},
                      SentCase{"Up3101", true, scan::up, "\x1e"}, SentCase{"Down3101", true, scan::down, "\x1f"},
                      SentCase{"Right3101", true, scan::right, "\x1c"}, SentCase{"Left3101", true, scan::left, "\x1d"},
                      SentCase{"Home3101", true, scan::home, "\x0b"}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(CommandKeys, HomeStaysTheCommandSummaryInTheAnsiReading) {
  rig.program.emulation = Emulation::ansi;
  fill_terminal_area();
  const std::string row2 = rig.row(2);
  ASSERT_EQ(press(scan::home), std::nullopt);
  EXPECT_EQ(rig.serial_log.written(), "");
  EXPECT_NE(rig.row(2), row2) << "the summary box";
}

TEST_F(CommandKeys, ARefusedCharacterBeepsAndSendsNothing) {
  EXPECT_EQ(press(scan::refused, "ok"), std::nullopt);
  EXPECT_EQ(rig.serial_log.written(), "ok");
  EXPECT_EQ(rig.beeps(), 1);
}

TEST_F(CommandKeys, UnlistedKeysDoNothing) {
  // One rig serves all five keys, so the screen is filled and recorded afresh for each; the beep
  // count runs on from key to key and has to stay at 0.
  for (int scan_code : {scan::end, scan::ins, scan::alt_b, scan::alt_o, scan::ctrl_pg_dn}) {
    fill_terminal_area();
    std::vector<std::string> before;
    for (int r = 1; r <= 25; ++r) before.push_back(rig.row(r));
    ASSERT_EQ(press(scan_code), std::nullopt);
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(rig.row(r), before[static_cast<std::size_t>(r - 1)]) << scan_code;
    EXPECT_EQ(rig.beeps(), 0) << scan_code;
    EXPECT_EQ(rig.serial_log.written(), "") << scan_code;
  }
}

TEST_F(CommandKeys, PageKeysActAsTheirAltKeys) {
  ASSERT_EQ(press(scan::pg_dn, "\r"), std::nullopt);  // Enter cancels the file prompt
  // The scan code kept in entry is the Alt key's and not the one pressed, so the page key has been
  // turned into it.
  EXPECT_EQ(rig.s.entry.scan_code, scan::alt_r);
  EXPECT_TRUE(rig.screen.shows("===RECEIVE A FILE==="));
  ASSERT_EQ(press(scan::pg_up, "\r"), std::nullopt);
  EXPECT_EQ(rig.s.entry.scan_code, scan::alt_t);
  EXPECT_TRUE(rig.screen.shows("===TRANSMIT A FILE==="));
}

struct KeyTextCase {
  const char* name;
  int scan;
  bool alt_key;
  int entry;
};

class KeyTexts : public CommandKeys, public ::testing::WithParamInterface<KeyTextCase> {};

TEST_P(KeyTexts, GoOutExactlyAsStored) {
  // Each entry gets a text that names its own number, so a key reading a neighbour's entry is
  // caught. The Alt texts go on after the carriage return, which catches sending that stops there.
  for (int n = 1; n <= 40; ++n) rig.s.keys.func_key(n) = "F" + std::to_string(n) + "\r";
  for (int n = 1; n <= 10; ++n) rig.s.keys.alt_key(n) = "A" + std::to_string(n) + "\rx";
  const auto& c = GetParam();
  ASSERT_EQ(press(c.scan), std::nullopt);
  const std::string expected = c.alt_key ? rig.s.keys.alt_key(c.entry) : rig.s.keys.func_key(c.entry);
  EXPECT_EQ(rig.serial_log.written(), expected);
}

// The forty texts are four groups of ten: plain keys from 1, Alt from 11, Shift from 21, Ctrl from
// 31. The first and last key of each group are tried; alt_f1 + 9, for instance, is Alt-F10 and
// entry 20. Alt-0 is entry 10.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTexts,
    ::testing::Values(KeyTextCase{"F1", scan::f1, false, 1}, KeyTextCase{"F10", scan::f10, false, 10},
                      KeyTextCase{"AltF1", scan::alt_f1, false, 11}, KeyTextCase{"AltF10", scan::alt_f1 + 9, false, 20},
                      KeyTextCase{"ShiftF1", scan::shift_f1, false, 21},
                      KeyTextCase{"ShiftF10", scan::shift_f1 + 9, false, 30},
                      KeyTextCase{"CtrlF1", scan::ctrl_f1, false, 31},
                      KeyTextCase{"CtrlF10", scan::ctrl_f1 + 9, false, 40}, KeyTextCase{"Alt1", scan::alt_1, true, 1},
                      KeyTextCase{"Alt0", scan::alt_0, true, 10}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(CommandKeys, EmptyKeyTextSendsNothing) {
  ASSERT_EQ(press(scan::f1), std::nullopt);
  EXPECT_EQ(rig.serial_log.written(), "");
}

TEST_F(CommandKeys, KeyTextIsEchoedWhenEchoIsOn) {
  rig.s.settings.echo_on = true;
  rig.s.keys.func_key(3) = "dir";
  // f1 + 2 is F3, whose text is entry 3. The blank expected in column 4 shows that the text was
  // drawn once.
  ASSERT_EQ(press(scan::f1 + 2), std::nullopt);
  EXPECT_EQ(rig.cols(1, 1, 4), "dir ");
}

TEST_F(CommandKeys, TogglesFlipAndSay) {
  ASSERT_EQ(press(scan::alt_e), std::nullopt);
  EXPECT_TRUE(rig.s.settings.echo_on);
  EXPECT_TRUE(rig.screen.shows("===ECHO ON==="));
  ASSERT_EQ(press(scan::alt_e), std::nullopt);
  EXPECT_FALSE(rig.s.settings.echo_on);
  EXPECT_TRUE(rig.screen.shows("===ECHO OFF==="));
  ASSERT_EQ(press(scan::alt_m), std::nullopt);
  EXPECT_TRUE(rig.s.settings.messages_on);
  EXPECT_TRUE(rig.screen.shows("===MESSAGES ON==="));
  EXPECT_EQ(rig.beeps(), 3);
}

TEST_F(CommandKeys, AltQWithNothingDialledSaysSo) {
  ASSERT_EQ(press(scan::alt_q), std::nullopt);
  EXPECT_TRUE(rig.screen.shows("(nothing to redial)"));
  EXPECT_TRUE(rig.screen.shows("===Proceed ..."));
  EXPECT_EQ(rig.beeps(), 1);
  EXPECT_EQ(rig.serial_log.written(), "");
}

// A key that opens a prompt, the reply typed to it, and both settings as they must stand
// afterwards. The setting that the prompt does not ask about keeps its starting value, A: or 70.
struct ReplyCase {
  const char* name;
  int scan;
  std::string typed;
  std::string logged_drive;
  int margin_width;
};

class Prompts : public CommandKeys, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(Prompts, TakeTheReply) {
  const auto& c = GetParam();
  rig.s.screen.margin_count = 12;
  ASSERT_EQ(press(c.scan, c.typed), std::nullopt);
  EXPECT_EQ(rig.s.settings.logged_drive, c.logged_drive);
  EXPECT_EQ(rig.s.settings.margin_width, c.margin_width);
  EXPECT_EQ(rig.s.screen.margin_count, 12) << "the prompt leaves the count alone";
  EXPECT_TRUE(rig.screen.shows("===Proceed ..."));
  EXPECT_EQ(rig.serial_log.written(), "");
}

// A drive reply keeps its first letter and gains a colon, so cd becomes c:, and a refused third
// key does not spoil it. A width is rounded, 7.6 to 8, and text that is no number gives 0, which
// turns the alarm off. Enter by itself keeps the old value.
INSTANTIATE_TEST_SUITE_P(Replies, Prompts,
                         ::testing::Values(ReplyCase{"DriveB", scan::alt_l, "b\r", "b:", 70},
                                           ReplyCase{"DriveTwoLetters", scan::alt_l, "cd\r", "c:", 70},
                                           ReplyCase{"DriveThirdKeyRefused", scan::alt_l, "cde\r", "c:", 70},
                                           ReplyCase{"DriveKept", scan::alt_l, "\r", "A:", 70},
                                           ReplyCase{"Margin45", scan::alt_w, "45\r", "A:", 45},
                                           ReplyCase{"MarginAbcIsOff", scan::alt_w, "abc\r", "A:", 0},
                                           ReplyCase{"MarginRounded", scan::alt_w, "7.6\r", "A:", 8},
                                           ReplyCase{"MarginKept", scan::alt_w, "\r", "A:", 70}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(CommandKeys, PromptsShowTheCurrentValue) {
  ASSERT_EQ(press(scan::alt_w, "\r"), std::nullopt);
  EXPECT_TRUE(rig.screen.shows("===SPECIFY WIDTH ALARM==="));
  EXPECT_TRUE(rig.screen.shows("Current setting for right margin: 70 "));
  EXPECT_TRUE(rig.screen.shows("New setting: "));
  ASSERT_EQ(press(scan::alt_l, "\r"), std::nullopt);
  EXPECT_TRUE(rig.screen.shows("Current default for file specs: A:"));
}

TEST_F(CommandKeys, AltCClearsAndRedrawsLine25) {
  fill_terminal_area();
  ASSERT_EQ(press(scan::alt_c), std::nullopt);
  for (int r = 1; r <= 24; ++r) EXPECT_EQ(rig.row(r), std::string(80, ' ')) << r;
  // The fill left the cursor at row 5, column 7, so a clear that forgets to move it fails here.
  EXPECT_EQ(rig.screen.cursor_row(), 2);
  EXPECT_EQ(rig.screen.cursor_col(), 1);
  EXPECT_EQ(rig.cols(25, 2, 7), "^PrtSc");
  EXPECT_EQ(rig.beeps(), 0);
}

TEST_F(CommandKeys, CtrlEndHoldsABreakForAboutFourTicks) {
  ASSERT_EQ(press(scan::ctrl_end), std::nullopt);
  std::vector<ScriptedLink::Event> breaks;
  for (const auto& e : rig.serial.link().events())
    if (e.what.rfind("break", 0) == 0) breaks.push_back(e);
  ASSERT_EQ(breaks.size(), 2u);
  EXPECT_EQ(breaks[0].what, "break 1");
  EXPECT_EQ(breaks[1].what, "break 0");
  // The PC's timer ticks about every 55 ms. A wait for four ticks that starts partway through one
  // lasts between three and four of them, hence more than 162 ms and at most 220 ms.
  const auto held = breaks[1].when - breaks[0].when;
  EXPECT_GT(held, 3 * 54ms);
  EXPECT_LE(held, 4 * 55ms);
  EXPECT_FALSE(rig.serial.link().in_break());
  EXPECT_EQ(rig.beeps(), 0);
  EXPECT_EQ(rig.serial.link().settings().data_bits, 7) << "the line format is written back as it was";
}

TEST_F(CommandKeys, PrinterEchoToggleOpensAndClosesThePrinter) {
  // The literal is in two pieces because a hex escape takes in the hex digits that follow it: in
  // one piece the E would be read as part of the escape.
  rig.s.settings.print_init =
      "\x1b"
      "E";
  // Both keys toggle the same mode. The second pass expects the init string just once again, so
  // take_printed has to hand over the text and forget it.
  for (int toggle_key : {scan::ctrl_prtsc, scan::ctrl_pg_up}) {
    ASSERT_EQ(press(toggle_key), std::nullopt);
    EXPECT_TRUE(rig.s.modes.printout_on);
    EXPECT_TRUE(rig.printer.is_open());
    EXPECT_TRUE(rig.printer.opened_for_echo());
    EXPECT_TRUE(rig.screen.shows("===PRINTOUT ON==="));
    EXPECT_EQ(rig.printer.take_printed(),
              "\x1b"
              "E");
    ASSERT_EQ(press(toggle_key), std::nullopt);
    EXPECT_FALSE(rig.s.modes.printout_on);
    EXPECT_FALSE(rig.printer.is_open());
    EXPECT_TRUE(rig.screen.shows("===PRINTOUT OFF==="));
  }
}

class PrinterEchoFailure : public CommandKeys, public ::testing::WithParamInterface<int> {};

TEST_P(PrinterEchoFailure, ShowsCheckPrinterAndStaysOff) {
  rig.printer.fail_next_open(GetParam());
  ASSERT_EQ(press(scan::ctrl_prtsc), std::nullopt);
  EXPECT_TRUE(rig.screen.shows("<<CHECK PRINTER>>"));
  EXPECT_FALSE(rig.s.modes.printout_on);
  EXPECT_EQ(rig.beeps(), 2);
  // The terminal goes on and the next toggle tries again.
  ASSERT_EQ(press(scan::ctrl_prtsc), std::nullopt);
  EXPECT_TRUE(rig.s.modes.printout_on);
}

// Out of paper (27) and an unavailable device (68) must both end in the same note when the printer
// is opened.
INSTANTIATE_TEST_SUITE_P(Numbers, PrinterEchoFailure, ::testing::Values(27, 68));

}  // namespace
}  // namespace ferrule::fake

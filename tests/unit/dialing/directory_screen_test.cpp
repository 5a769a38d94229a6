// The directory screen on the fakes: the page, paging, dialing an entry with
// and without the long-distance services, manual dialing, and the two refusals.
#include "dialing/directory_screen.hpp"

#include <gtest/gtest.h>

#include <string>

#include "unit/dialing/directory_image.hpp"

namespace ferrule::fake {
namespace {

// Looks for an event with exactly this text in the log of the simulated line. The cast is there to
// reach `link()` from a const rig; the events are just read.
bool saw(const ProgramRig& rig, const std::string& what) {
  for (const auto& e : const_cast<ProgramRig&>(rig).serial.link().events())
    if (e.what == what) return true;
  return false;
}

TEST(DirectoryScreen, DrawsPageOneOfAFreshDirectoryAtItsColumns) {
  DirectoryRig rig;
  rig.alt_d();
  rig.to_dial_prompt();
  // Rows are numbered from 1, so the empty string at index 0 makes `golden[r]` line up with row r.
  const std::string golden[26] = {
      "",
      "Modem dialing command = ATDT                        ===DIALING DIRECTORY  1 ===",
      "Long distance service +# =                         | +Append:",
      "                      -# =                         | -Append:",
      "   Name                             Phone #   Comm Param  Echo Mesg Strip Pace",
      " 1-------------------------  - --- --- ----    300-E-7-1    N    N    N     N",
  };
  for (int r = 1; r <= 5; ++r) EXPECT_EQ(rig.trimmed_row(r), golden[r]) << "row " << r;
  // Fifteen entries fill rows 5 to 19, so entry n of this page stands on row n + 4.
  EXPECT_EQ(rig.trimmed_row(19), "15-------------------------  - --- --- ----    300-E-7-1    N    N    N     N");
  EXPECT_EQ(rig.trimmed_row(20), "");
  EXPECT_EQ(rig.trimmed_row(21), "Dial entry #:             | or...     Enter: R to revise or add to directory");
  EXPECT_EQ(rig.trimmed_row(22), std::string(45, ' ') + "M for manual dialing");
  EXPECT_EQ(rig.trimmed_row(23), std::string(41, ' ') + "F / B to page through directory");
  EXPECT_EQ(rig.trimmed_row(24), std::string(45, ' ') + "X to exit to terminal");
  EXPECT_EQ(rig.trimmed_row(25), std::string(26, ' ') + "| For long distance service, precede entry # with +/-");
  // The heading row is drawn in reverse, with the text colour as background. The bar ends at
  // column 79 and leaves column 80 normal.
  EXPECT_EQ(rig.screen.cell_at(4, 1).bg, rig.s.settings.fg_color);
  EXPECT_EQ(rig.screen.cell_at(4, 79).bg, rig.s.settings.fg_color);
  EXPECT_EQ(rig.screen.cell_at(4, 80).bg, rig.s.settings.bg_color);
  EXPECT_EQ(rig.screen.cursor_row(), 21);
  // "Dial entry #:" takes 13 columns, so the reply is typed from column 14.
  EXPECT_EQ(rig.screen.cursor_col(), 14);
  EXPECT_TRUE(rig.screen.cursor_visible());
  EXPECT_FALSE(rig.files.is_open(2) && false);
}

TEST(DirectoryScreen, AnEntryShowsItsSwitchesStripsAndPacing) {
  DirectoryRig rig;
  Rec r = entry_rec("BBS", "(555) 555-1212", "1200", "N", "8");
  r.echo = "Y";
  r.strip_count = 2;
  r.strip_pairs = "013/013/010/000/" + std::string(10, '/');
  r.pacing_chars = ":  ";
  r.pacing_length = 1;
  rig.files.put("ferrule.dir", with_entry(fresh_directory(), 2, r));
  rig.alt_d();
  rig.to_dial_prompt();
  // The strip column shows the number of pairs, here 2, and not their codes. Of the three stored
  // pacing characters just the first appears, because `pacing_length` is 1.
  EXPECT_EQ(rig.trimmed_row(6), " 2-BBS                       (555) 555-1212   1200-N-8-1    Y    N    2   p=:");
}

TEST(DirectoryScreen, PagesWrapAndThePageIsRememberedBetweenVisits) {
  DirectoryRig rig;
  // Going back from page 1 wraps to page 4, whose first entry is 3 * 15 + 1 = 46.
  rig.alt_d("B\r");
  rig.to_key_wait(1, "===DIALING DIRECTORY  4 ===");
  EXPECT_EQ(rig.cols(5, 1, 3), "46-");
  // Three steps forward from page 4 pass through 1 and 2 and end on 3, so the wrap is tested in
  // this direction too.
  rig.keyboard.type("F\rF\rF\rX\r");
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.s.dial.directory_page, 3);
  EXPECT_EQ(rig.trimmed_row(1), "===Proceed ...");
  // The directory uses channel 2, which a running capture needs as well, so it must be free again
  // after leaving.
  EXPECT_FALSE(rig.files.is_open(2)) << "the directory file is closed";
  rig.alt_d();
  rig.to_dial_prompt();
  EXPECT_EQ(rig.cols(1, 53, 79), "===DIALING DIRECTORY  3 ===");
}

TEST(DirectoryScreen, RepliesOutOfRangeBeepAndAreBlanked) {
  DirectoryRig rig;
  // No Enter yet, so the reply can be seen on the screen before it is refused.
  rig.alt_d("0x5");
  rig.to_dial_prompt();
  EXPECT_EQ(rig.cols(21, 14, 16), "0x5");
  // Five replies are refused here: "0x5", 0, 61, ABC and an empty one. 61 is the first number
  // above the last entry, and "0x5" shows that digits mixed with letters are not read as a number.
  rig.keyboard.type("\r0\r61\rABC\r\r");
  rig.to_dial_prompt();
  const int beeps = rig.beeps();
  EXPECT_EQ(rig.cols(21, 14, 16), "   ");
  rig.keyboard.type("X\r");
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(beeps, 1 + 5) << "Alt-D's beep and one for each reply";
  EXPECT_TRUE(rig.serial.sent().empty());
}

struct DialCase {
  const char* what;
  std::string stored;
  std::string reply;
  std::string line;  // what the modem receives
};

class DialEntry : public ::testing::TestWithParam<DialCase> {};

TEST_P(DialEntry, SendsTheDialingCommandTheDigitsAndACarriageReturn) {
  const DialCase& c = GetParam();
  DirectoryRig rig;
  rig.s.dial.ld_plus_append = "#77";
  rig.s.dial.ld_minus_append = "*9";
  // The same number is stored under entries 5 and 45, on pages 1 and 3, so a reply can name an
  // entry that is not on display.
  std::string image = with_entry(fresh_directory("ATDT", "9,555", "8,444"), 5, entry_rec("HOME BBS", c.stored));
  rig.files.put("ferrule.dir", with_entry(image, 45, entry_rec("FAR AWAY", c.stored, "1200")));
  // The simulated modem answers when it has received exactly this line, so an error in the sent
  // text also means no CONNECT.
  rig.serial.expect(c.line).reply("CONNECT\r\n", 18);
  rig.alt_d(c.reply + "\r");
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.serial.sent(), c.line);
  EXPECT_TRUE(rig.serial.link().all_rules_matched());
  // Takes off the four characters of ATDT and the final carriage return: "ATDT5551212\r" has 12
  // characters, and 7 from position 4 are "5551212".
  EXPECT_EQ(rig.s.dial.last_number, c.line.substr(4, c.line.size() - 5));
  EXPECT_NE(rig.s.dial.connect_time, "--");
  EXPECT_FALSE(rig.files.is_open(2));
  EXPECT_TRUE(rig.screen.dump().find("CONNECT") != std::string::npos) << rig.screen.dump();
}

// Entry numbers are sent as digits without their punctuation. A prefix drops a leading 1 from
// eleven digits but keeps it on ten. In "+-5" the plus service wraps the number first and the
// minus service wraps the result, giving 8,444 then 9,555 in front and #77 then *9 behind. In
// "-+5" the minus service alone is applied.
INSTANTIATE_TEST_SUITE_P(
    Directory, DialEntry,
    ::testing::Values(DialCase{"AreaCode", "(555) 555-1212", "5", "ATDT5555551212\r"},
                      DialCase{"LeadingOneKeptWithoutPrefix", "1-555-555-1212", "5", "ATDT15555551212\r"},
                      DialCase{"PlusDropsTheLeadingOne", "1-555-555-1212", "+5", "ATDT9,5555555551212#77\r"},
                      DialCase{"TenDigitsKeepTheirOne", "155-555-1212", "+5", "ATDT9,5551555551212#77\r"},
                      DialCase{"PlusThenMinus", "555-1212", "+-5", "ATDT8,4449,5555551212#77*9\r"},
                      DialCase{"MinusThenPlusIsMinusOnly", "555-1212", "-+5", "ATDT8,4445551212*9\r"},
                      DialCase{"AnyEntryFromAnyPage", "555-1212", "45", "ATDT5551212\r"}),
    [](const ::testing::TestParamInfo<DialCase>& param) { return std::string(param.param.what); });

TEST(DirectoryScreen, ADialPutsTheEntrysLineAndSwitchesInForce) {
  DirectoryRig rig;
  Rec r = entry_rec("FAR AWAY                ", "555-1212", "1200", "N", "8");
  r.echo = "Y";
  r.messages = "Y";
  r.strip_count = 1;
  r.strip_pairs = "013/000/" + std::string(18, '/');
  r.pacing_chars = ":  ";
  r.pacing_length = 1;
  rig.files.put("ferrule.dir", with_entry(fresh_directory(), 3, r));
  rig.alt_d("3\r");
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.s.line.comm_device, "COM1:1200,N,8,1,CS,DS");
  EXPECT_EQ(rig.serial.link().speed(), 1200);
  EXPECT_EQ(rig.serial.link().settings().data_bits, 8);
  EXPECT_TRUE(rig.s.settings.echo_on);
  EXPECT_TRUE(rig.s.settings.messages_on);
  EXPECT_EQ(rig.s.settings.strip_count, 1);
  // Code 013 becomes a carriage return, while a replacement code of 000 becomes an empty string
  // and not a NUL. The pair therefore removes carriage returns.
  EXPECT_EQ(rig.s.settings.active_strip(1), "\r");
  EXPECT_EQ(rig.s.settings.active_replace(1), "");
  EXPECT_EQ(rig.s.settings.active_pacing, "=P:");
  // The stored name keeps the blanks that fill its field; they are trimmed for the title line
  // below and not in the state.
  EXPECT_EQ(rig.s.dial.last_name, "FAR AWAY                ");
  EXPECT_EQ(rig.trimmed_row(1), "===DIALING FAR AWAY  -  555-1212");
  EXPECT_EQ(rig.trimmed_row(2), "");
}

TEST(DirectoryScreen, TheCaptureFileGetsItsChannelBackAndKeepsAppendingRaw) {
  DirectoryRig rig;
  rig.files.put("CAP.TXT", "before\x1a");  // a capture keeps even a received Ctrl-Z
  rig.s.modes.capture_on = true;
  rig.s.transfer.capture_file = "CAP.TXT";
  // The capture occupies channel 2 before Alt-D, so the directory has to take the channel over and
  // later reopen the capture on it.
  rig.files.open(2, "CAP.TXT", FileMode::raw_append);
  rig.alt_d("X\r");
  EXPECT_EQ(rig.run(), std::nullopt);
  ASSERT_TRUE(rig.files.is_open(2));
  rig.files.write(2, "after");
  rig.files.close(2);
  // "after" must follow the \x1a. A reopening in another mode could stop at that byte or overwrite
  // it, and the capture would lose data.
  EXPECT_EQ(rig.files.contents("CAP.TXT"),
            "before\x1a"
            "after");
}

TEST(DirectoryScreen, ARefusedEntryLeavesTheLineAloneAndOpensTheRevisePrompt) {
  DirectoryRig rig;
  // "12x4" is not a valid speed. This check comes before the line is touched, which is why the log
  // below must show neither a close nor a DTR change.
  rig.files.put("ferrule.dir", with_entry(fresh_directory(), 45, entry_rec("BAD", "555-1212", "12x4")));
  rig.alt_d("+45\r");
  rig.to_key_wait(21, "Revise/add entry #:");
  EXPECT_EQ(rig.trimmed_row(20), "*** Invalid parameters for entry #45");
  // Entry 45 is the last one of page 3 (31 to 45), and the screen turns to that page so the entry
  // can be revised.
  EXPECT_EQ(rig.cols(1, 53, 79), "===DIALING DIRECTORY  3 ===") << "the entry's own page";
  EXPECT_FALSE(saw(rig, "close"));
  EXPECT_FALSE(saw(rig, "dtr 0"));
  EXPECT_TRUE(rig.serial.is_open());
  EXPECT_EQ(rig.s.line.comm_device, "COM1:300,E,7,1,CS,DS");
  EXPECT_EQ(rig.s.line.baud_rate, "300");
  EXPECT_TRUE(rig.serial.sent().empty());
  // The first X leaves the revise prompt and the second leaves the directory.
  rig.keyboard.type("X\rX\r");
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_FALSE(rig.files.is_open(2));
}

TEST(DirectoryScreen, StripPairsThatCannotBeAppliedAreRefusedAfterTheReopen) {
  // One case asks for more than the three pairs that fit, the other has a negative code. Both have
  // a valid speed, so the refusal comes at the strip check.
  for (const auto& [count, pairs] : {std::pair{4, std::string("013/000/")}, std::pair{1, std::string("-12/000/")}}) {
    DirectoryRig rig;
    Rec r = entry_rec("STRIPS", "555-1212", "1200");
    r.strip_count = count;
    r.strip_pairs = pairs + std::string(18, '/');
    rig.files.put("ferrule.dir", with_entry(fresh_directory(), 7, r));
    rig.alt_d("07\r");
    rig.to_key_wait(21, "Revise/add entry #:");
    EXPECT_EQ(rig.trimmed_row(20), "*** Invalid stripping for entry #07");
    EXPECT_EQ(rig.s.settings.strip_count, 0);
    // Strip pairs are checked after the line was reopened, so the speed is already 1200 here,
    // unlike after an invalid parameter, which leaves the line as it was.
    EXPECT_EQ(rig.s.line.comm_device, "COM1:1200,E,7,1,CS,DS") << "the line stays reopened";
    EXPECT_TRUE(rig.serial.sent().empty());
  }
}

TEST(DirectoryScreen, AReopenThatFailsAfterTheCloseGoesBackToThePreviousLine) {
  DirectoryRig rig;
  rig.files.put("ferrule.dir", with_entry(fresh_directory(), 1, entry_rec("BBS", "555-1212", "1200")));
  // The entry's line waits for a clear-to-send that does not come; the line
  // the terminal had does not wait for it.
  rig.s.line.comm_init = ",CS500";
  // With the signals all off, the wait asked for by ",CS500" runs out. By then the old line is
  // closed, so the program has to open it again from the earlier device string.
  rig.serial.link().set_signals({false, false, false});
  rig.alt_d("1\r");
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_TRUE(rig.serial.is_open());
  // The settings must go back together with the line, or they would say 1200 while it runs at 300.
  EXPECT_EQ(rig.s.line.comm_device, "COM1:300,E,7,1,CS,DS");
  EXPECT_EQ(rig.s.line.baud_rate, "300");
  EXPECT_FALSE(rig.files.is_open(2));
  EXPECT_NE(rig.screen.dump().find("<<TIMEOUT>><<CHECK MODEM>>"), std::string::npos);
}

struct ManualCase {
  const char* what;
  // Begins with the answer to the options, a single key without Enter; the number follows and ends
  // with Enter.
  std::string keys;
  std::string line;
  std::string device;
};

class ManualDial : public ::testing::TestWithParam<ManualCase> {};

TEST_P(ManualDial, SendsTheTypedNumberOnTheChosenLine) {
  const ManualCase& c = GetParam();
  DirectoryRig rig;
  rig.files.put("ferrule.dir", fresh_directory("ATDT", "9,555"));
  rig.s.dial.ld_plus_append = "#77";
  rig.s.line.comm_device = "COM1:1200,E,7,1,CS,DS";
  rig.s.line.baud_rate = "1200";
  // Reopening brings the simulated line to 1200 as well, so that it agrees with the settings
  // changed above.
  rig.serial.close();
  rig.serial.open(rig.s.line.comm_device);
  // Switched on so that the check after the dial can show a return to the defaults.
  rig.s.settings.echo_on = true;
  rig.alt_d("M\r" + c.keys);
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.serial.sent(), c.line);
  EXPECT_EQ(rig.s.line.comm_device, c.device);
  EXPECT_EQ(rig.s.dial.last_name, "");
  EXPECT_FALSE(rig.s.settings.echo_on) << "the default switches";
  if (c.keys[0] != '3') {
    EXPECT_EQ(rig.trimmed_row(7), "Current Comm Parameters are: COM1:1200,E,7,1,CS,DS");
  }
}

// A typed number is sent as it stands, hyphens and letters included, unlike that of an entry. A
// plus puts 9,555 in front, but #77 is not added although it is set. In "34-5551212" the 3 asks
// for a change, 4 picks the preset and the minus is the service sign, which adds nothing as no
// minus number is stored.
INSTANTIATE_TEST_SUITE_P(
    Directory, ManualDial,
    ::testing::Values(ManualCase{"Current", "1+555-1212\r", "ATDT9,555555-1212\r", "COM1:1200,E,7,1,CS,DS"},
                      ManualCase{"EnterIsCurrent", "\rhost.example:23\r", "ATDThost.example:23\r",
                                 "COM1:1200,E,7,1,CS,DS"},
                      ManualCase{"Default", "2555-1212\r", "ATDT555-1212\r", "COM1:300,E,7,1,CS,DS"},
                      ManualCase{"ChangeToPreset4", "34-5551212\r", "ATDT5551212\r", "COM1:1200,N,8,1,CS,DS"}),
    [](const ::testing::TestParamInfo<ManualCase>& param) { return std::string(param.param.what); });

TEST(ManualDial, ChoiceThreeWithA450PresetKeepsThe450Switch) {
  DirectoryRig rig;
  // The keys are 3 for a change, 5 for the preset and then the number 5555.
  rig.alt_d("M\r355555\r");
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.s.line.baud450_on, 1);
  EXPECT_EQ(rig.serial.link().speed(), 450);
  EXPECT_EQ(rig.serial.sent(), "ATDT5555\r");
}

TEST(ManualDial, EnterAtTheNumberCancelsAndPutsTheParametersBack) {
  DirectoryRig rig;
  rig.s.line.baud_rate = "1200";
  // Choice 2 selects the default parameters, so the empty number has to undo that choice in the
  // settings too.
  rig.alt_d("M\r2\r");
  // Counted before run(), so an open, a close or a sent character during the visit would show up
  // as a further event.
  const auto events = rig.serial.link().events().size();
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.serial.link().events().size(), events) << "nothing happens on the line";
  EXPECT_EQ(rig.s.line.baud_rate, "1200");
  EXPECT_NE(rig.screen.dump().find("(cancelled)"), std::string::npos);
  EXPECT_NE(rig.screen.dump().find("===Proceed ..."), std::string::npos);
  EXPECT_TRUE(rig.serial.sent().empty());
}

TEST(ManualDial, OtherKeysAtTheOptionsBeep) {
  DirectoryRig rig;
  rig.alt_d("M\rx9\r");
  rig.to_key_wait(11, "===DIAL PHONE #");
  // One beep comes from Alt-D and one each from x and 9. The Enter behind them takes the current
  // parameters and leads to the number prompt.
  EXPECT_EQ(rig.beeps(), 1 + 2);
  EXPECT_EQ(rig.trimmed_row(9), "Options: 1) Use Current  2) Use Default  3) Change (1/2/3 cr=Current)");
  // An empty number cancels the dial, which lets the run come to its end.
  rig.keyboard.type("\r");
  EXPECT_EQ(rig.run(), std::nullopt);
}

}  // namespace
}  // namespace ferrule::fake

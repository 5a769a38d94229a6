// The Alt-P screen, its presets, the status block and the 450-baud switch, on the fakes.
#include "settings/comm_params.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/program.hpp"
#include "platform/keyboard.hpp"
#include "settings/defaults.hpp"
#include "support/program_rig.hpp"
#include "support/test_helpers.hpp"

namespace ferrule::fake {
namespace {

// The terminal with the built-in defaults, the Alt-P key and then `keys`.
struct ParamsRig : ProgramRig {
  // The keys are only queued here and nothing runs until run() is called. A test can therefore
  // still change the state or queue more keys after building the rig, and the first Alt-P screen
  // will see those changes.
  explicit ParamsRig(const std::string& keys) {
    set_up_terminal();
    keyboard.press_extended(scan::alt_p);
    keyboard.type(keys);
  }
  std::size_t events_before = 0;
  // Trailing blanks are cut but leading ones stay, which is why the expected option rows begin
  // with their own indentation.
  std::string row_t(int r) const { return trimmed(row(r)); }
  // Looks for an exact match in the link's event log, starting at index `from`. Part of an event's
  // text does not count: "speed" would not find "speed 450".
  bool saw(const std::string& what, std::size_t from = 0) {
    const auto& ev = serial.link().events();
    for (std::size_t i = from; i < ev.size(); ++i)
      if (ev[i].what == what) return true;
    return false;
  }
};

TEST(ParameterScreen, ShowsTheHeadingPresentParametersAndOptions) {
  ParamsRig rig("X");
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.row_t(1), "");
  EXPECT_EQ(rig.row_t(2), "===COMMUNICATIONS PARAMETERS===");
  EXPECT_EQ(rig.row_t(3), "");
  // The text after "COM1:" is shown ten characters wide. "300,E,7,1,CS,DS" therefore keeps the
  // comma after the stop bits, while "1200,E,7,1" fills the ten characters without it.
  EXPECT_EQ(rig.row_t(4), "Present parameters: 300,E,7,1,");
  EXPECT_EQ(rig.row_t(5), "");
  EXPECT_EQ(rig.row_t(6), "Echo-N Mesg-N Strip-N Pace-N");
  EXPECT_EQ(rig.row_t(7), "");
  EXPECT_EQ(rig.row_t(8), "Options:");
  EXPECT_EQ(rig.row_t(9), "   1 -  300,E,7,1  (text)      2 -  300,N,8,1  (binary)");
  EXPECT_EQ(rig.row_t(10), "   3 - 1200,E,7,1  (text)      4 - 1200,N,8,1  (binary)");
  EXPECT_EQ(rig.row_t(11), "   5 -  450,E,7,1  (text)      6 -  450,N,8,1  (binary)");
  EXPECT_EQ(rig.row_t(12), "               F - reset params to defaults");
  EXPECT_EQ(rig.row_t(13), "               X - exit to terminal");
  EXPECT_EQ(rig.row_t(14), "Choose: X");
  EXPECT_EQ(rig.row_t(15), "");
  EXPECT_EQ(rig.row_t(16), "(Present parameters still in effect)");
  EXPECT_EQ(rig.row_t(17).substr(0, 14), "===Proceed ...");
  EXPECT_GE(rig.beeps(), 1);
  // The parameters in force stand out in reversed colours.
  const Cell c = rig.screen.cell_at(4, 21);
  // "Present parameters: " is 20 characters long, so column 21 is the first character of the
  // values. The heading at column 1 keeps the normal colours.
  EXPECT_EQ(c.fg, rig.s.settings.bg_color);
  EXPECT_EQ(c.bg, rig.s.settings.fg_color);
  EXPECT_EQ(rig.screen.cell_at(4, 1).fg, rig.s.settings.fg_color);
}

TEST(ParameterScreen, XLeavesTheLineAlone) {
  ParamsRig rig("x");
  // The built-in default for echo is off, so a leave that put the defaults back would show up as a
  // changed switch.
  rig.s.settings.echo_on = true;
  // The terminal's line is already open at this point and its events are logged. An equal count
  // afterwards means that X sent nothing to the line.
  const auto before = rig.serial.link().events().size();
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.serial.link().events().size(), before);
  EXPECT_EQ(rig.s.line.comm_device, "COM1:300,E,7,1,CS,DS");
  EXPECT_TRUE(rig.s.settings.echo_on);
  EXPECT_EQ(rig.row_t(16), "(Present parameters still in effect)");
}

TEST(ParameterScreen, KeysOtherThanTheChoicesBeepWithoutEcho) {
  ParamsRig rig("");
  // Nine refused characters: four digits, two letters, the blank, carriage return and escape. F1
  // below makes ten, and the closing X is accepted without a further beep.
  rig.keyboard.type("0789az \r\x1b");
  rig.keyboard.press_extended(scan::f1);
  rig.keyboard.type("X");
  const int before = rig.beeps();
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.beeps() - before, 1 + 10);  // the screen's own beep and one per refused key
  EXPECT_EQ(rig.row_t(14), "Choose: X");
  EXPECT_EQ(rig.s.line.comm_device, "COM1:300,E,7,1,CS,DS");
}

// The device text and the real rate are separate fields because they differ at 450 baud. Preset 5
// leaves "COM1:300,E,7,1,CS,DS" in comm_device while the line runs at 450, and baud450 is then 1.
struct PresetCase {
  char key;
  std::string device;  // comm_device after the choice
  int speed;           // the line's real rate
  int data_bits;
  char parity;
  std::string block;  // the status block's first part
  int baud450;
};

class Presets : public ::testing::TestWithParam<PresetCase> {};

// Each preset is checked in three places that must agree: the texts in the line state, the
// settings of the link itself, and the rows on the screen. The event log also shows how the change
// was made, not just its result.
TEST_P(Presets, PutTheLineAtThePresetsRateAndFormat) {
  const PresetCase& c = GetParam();
  ParamsRig rig(std::string(1, c.key));
  rig.s.line.baud_rate = "1200";  // a line that differs from every preset's leftovers
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.s.line.comm_device, c.device);
  EXPECT_EQ(rig.s.line.baud450_on, c.baud450);
  EXPECT_EQ(rig.serial.link().speed(), c.speed);
  EXPECT_EQ(rig.serial.link().settings().data_bits, c.data_bits);
  EXPECT_EQ(rig.serial.link().settings().parity, c.parity);
  EXPECT_EQ(rig.serial.link().settings().stop_bits, 1);
  EXPECT_TRUE(rig.serial.is_open());
  // Changed on the open line: DTR never falls, so a call through the modem stays up.
  EXPECT_FALSE(rig.saw("close"));
  EXPECT_FALSE(rig.saw("dtr 0"));
  EXPECT_TRUE(rig.serial.link().dtr());
  // A digit is echoed with one more blank in front than the letters X and F get, hence two blanks
  // after the colon.
  EXPECT_EQ(rig.row_t(14), std::string("Choose:  ") + c.key);
  EXPECT_EQ(rig.row_t(15), "");
  EXPECT_EQ(rig.row_t(16), "New parameters are: " + c.block);
  EXPECT_EQ(rig.row_t(17), "");
  EXPECT_EQ(rig.row_t(18), "Echo-N Mesg-N Strip-N Pace-N");
  // "New parameters are: " is 20 characters long as well, so the reversed colours again begin at
  // column 21.
  EXPECT_EQ(rig.screen.cell_at(16, 21).bg, rig.s.settings.fg_color);
  EXPECT_TRUE(rig.screen.cursor_visible());
  // Every text the status line and transfers read describes the line.
  EXPECT_EQ(rig.s.line.data_bits, std::to_string(c.data_bits));
  EXPECT_EQ(rig.s.line.parity, std::string(1, c.parity));
}

// Odd keys give the 7-bit even-parity format and even keys the 8-bit format without parity. The
// block text for 450 has no trailing comma because it is put together from its parts and not cut
// from comm_device.
INSTANTIATE_TEST_SUITE_P(AltP, Presets,
                         ::testing::Values(PresetCase{'1', "COM1:300,E,7,1,CS,DS", 300, 7, 'E', "300,E,7,1,", 0},
                                           PresetCase{'2', "COM1:300,N,8,1,CS,DS", 300, 8, 'N', "300,N,8,1,", 0},
                                           PresetCase{'3', "COM1:1200,E,7,1,CS,DS", 1200, 7, 'E', "1200,E,7,1", 0},
                                           PresetCase{'4', "COM1:1200,N,8,1,CS,DS", 1200, 8, 'N', "1200,N,8,1", 0},
                                           PresetCase{'5', "COM1:300,E,7,1,CS,DS", 450, 7, 'E', "450,E,7,1", 1},
                                           PresetCase{'6', "COM1:300,N,8,1,CS,DS", 450, 8, 'N', "450,N,8,1", 1}));

TEST(ParameterScreen, FourHundredFiftyReachesTheLineThroughTheDivisorLatch) {
  ParamsRig rig("5");
  EXPECT_EQ(rig.run(), std::nullopt);
  const auto& ev = rig.serial.link().events();
  ASSERT_FALSE(ev.empty());
  // The open comes first at 300, then the speed changes beneath it.
  std::size_t open_at = 0, speed_at = 0;
  // The loop keeps the last index of each event. If "speed 450" was not logged, speed_at stays 0
  // and the comparison below fails, since open_at cannot be less than 0.
  for (std::size_t i = 0; i < ev.size(); ++i) {
    if (ev[i].what == "open") open_at = i;
    if (ev[i].what == "speed 450") speed_at = i;
  }
  EXPECT_GT(speed_at, open_at);
  // The latch is closed again and the word format is the one the open set.
  EXPECT_EQ(rig.program.uart.in(0x3FB) & 0x80, 0);
  // The mask drops the break bit and the latch bit and leaves the format. 0x1A is 7 data bits
  // (0x02) with even parity (0x18) and one stop bit.
  EXPECT_EQ(rig.program.uart.in(0x3FB) & 0x3F, 0x1A);
}

TEST(ParameterScreen, FourHundredFiftyOnComTwoProgramsTheSecondUart) {
  ParamsRig rig("6");
  rig.serial.link().set_adapter_present(2, true);
  // Item 26 is the comm. port. parse_defaults builds the open strings from it, but the line is
  // still open on the first adapter, so it is closed and opened again with the new comm_device.
  rig.s.defaults.defaults_value(26) = "COM2:";
  parse_defaults(rig.program);
  rig.serial.close();
  rig.serial.open(rig.s.line.comm_device);
  // Stops here if the line is not on the second adapter, because the 450-baud checks below would
  // then prove nothing about the second UART.
  ASSERT_EQ(rig.serial.adapter(), 2);
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.s.line.comm_device, "COM2:300,N,8,1,CS,DS");
  EXPECT_EQ(rig.serial.adapter(), 2);
  EXPECT_EQ(rig.serial.link().speed(), 450);
  EXPECT_EQ(rig.row_t(16), "New parameters are: 450,N,8,1");
}

TEST(ParameterScreen, ALaterReopenEndsFourHundredFifty) {
  ParamsRig rig("5");
  // Queued behind the "5", so a single run goes through both screens. The rows checked below
  // belong to the second one, which starts again at the top.
  rig.keyboard.press_extended(scan::alt_p);
  rig.keyboard.type("1");
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.s.line.baud450_on, 0);
  EXPECT_EQ(rig.serial.link().speed(), 300);
  EXPECT_EQ(rig.row_t(16), "New parameters are: 300,E,7,1,");
}

TEST(ParameterScreen, FPutsEveryDefaultBackAfterAPreset) {
  ParamsRig rig("4");
  // These switches differ from the defaults. Preset 4 must leave them alone, so the second screen
  // can show them, and F must then clear them.
  rig.s.settings.echo_on = true;
  rig.s.settings.messages_on = true;
  rig.s.settings.strip_count = 1;
  rig.s.settings.active_strip(1) = "\n";
  rig.s.settings.active_pacing = "=P:";
  rig.keyboard.press_extended(scan::alt_p);
  rig.keyboard.type("f");
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.s.line.comm_device, "COM1:300,E,7,1,CS,DS");
  EXPECT_EQ(rig.s.line.baud_rate, "300");
  EXPECT_EQ(rig.s.line.parity, "E");
  EXPECT_EQ(rig.s.line.data_bits, "7");
  EXPECT_EQ(rig.serial.link().speed(), 300);
  EXPECT_EQ(rig.serial.link().settings().data_bits, 7);
  EXPECT_EQ(rig.serial.link().settings().parity, 'E');
  EXPECT_FALSE(rig.s.settings.echo_on);
  EXPECT_FALSE(rig.s.settings.messages_on);
  EXPECT_EQ(rig.s.settings.strip_count, 0);
  EXPECT_EQ(rig.s.settings.active_pacing, "");
  // The second screen still showed the switches the preset left alone.
  EXPECT_EQ(rig.row_t(4), "Present parameters: 1200,N,8,1");
  EXPECT_EQ(rig.row_t(6), "Echo-Y Mesg-Y Strip-1 Pace-=P:");
  // Codes take three places, so 10 is padded with a blank. No replacement was set for this pair,
  // and an empty one is shown as 000.
  EXPECT_EQ(rig.row_t(7), "Strip #1 - / 10/000/");
  // The strip line takes one more row, so this and the later rows stand one lower than on a screen
  // without strip pairs, where "Choose:" is on row 14.
  EXPECT_EQ(rig.row_t(15), "Choose: F");
  EXPECT_EQ(rig.row_t(16), "");
  EXPECT_EQ(rig.row_t(17), "Parameters reset to:300,E,7,1,");
  EXPECT_EQ(rig.row_t(19), "Echo-N Mesg-N Strip-N Pace-N");
  EXPECT_EQ(rig.row_t(20), "");
}

TEST(ParameterScreen, FAfterFourHundredFiftyShowsTheDefaultRate) {
  ParamsRig rig("6");
  rig.keyboard.press_extended(scan::alt_p);
  rig.keyboard.type("F");
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.s.line.baud450_on, 0);
  EXPECT_EQ(rig.serial.link().speed(), 300);
  EXPECT_EQ(rig.row_t(16), "Parameters reset to:300,E,7,1,");
}

TEST(ParameterScreen, ForTheDialerItReturnsWithFourHundredFiftyInForce) {
  // The plain rig is used because parameter_screen is called directly. An Alt-P in the queue would
  // be read by the screen itself as a choice.
  ProgramRig rig;
  rig.set_up_terminal();
  rig.s.settings.params_for_dial = true;
  rig.keyboard.type("5");
  parameter_screen(rig.program);
  EXPECT_EQ(rig.s.line.baud450_on, 1);
  EXPECT_EQ(rig.serial.link().speed(), 450);
  EXPECT_FALSE(rig.screen.shows("===Proceed"));
}

// The status block printed at the cursor of a clear screen.
struct BlockCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything and must work on
  // the State they are given.
  void (*set)(State&);
  std::vector<std::string> rows;
};

class StatusBlock : public ::testing::TestWithParam<BlockCase> {};

TEST_P(StatusBlock, ShowsWhatIsInForce) {
  ProgramRig rig;
  rig.set_up_terminal();
  GetParam().set(rig.s);
  rig.screen.locate(1, 1);
  show_parameter_status(rig.program);
  const auto& rows = GetParam().rows;
  // Row i of the table is expected on screen row i + 1, because the block starts at the top left
  // corner.
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(trimmed(rig.row(static_cast<int>(i) + 1)), rows[i]) << "row " << i + 1;
  EXPECT_EQ(trimmed(rig.row(static_cast<int>(rows.size()) + 1)), "");
  // With three expected rows, row 4 is the empty line and the cursor waits at the start of row 5.
  EXPECT_EQ(rig.screen.cursor_row(), static_cast<int>(rows.size()) + 2);  // after the closing empty line
  EXPECT_EQ(rig.screen.cursor_col(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusBlock,
    ::testing::Values(BlockCase{"Defaults", [](State&) {}, {"300,E,7,1,", "", "Echo-N Mesg-N Strip-N Pace-N"}},
                      BlockCase{"TwelveHundred",
                                [](State& s) { s.line.comm_device = "COM1:1200,N,8,1,CS,DS"; },
                                {"1200,N,8,1", "", "Echo-N Mesg-N Strip-N Pace-N"}},
                      BlockCase{"FourFifty",
                                [](State& s) {
                                  // With the flag on, the block takes its format from these three
                                  // fields. comm_device still says E,7,1 here, yet the row reads
                                  // 450,O,7,2.
                                  s.line.baud450_on = 1;
                                  s.line.parity = "O";
                                  s.line.data_bits = "7";
                                  s.line.stop_bits = "2";
                                },
                                {"450,O,7,2", "", "Echo-N Mesg-N Strip-N Pace-N"}},
                      BlockCase{"SwitchesAndPacing",
                                [](State& s) {
                                  s.settings.echo_on = true;
                                  s.settings.messages_on = true;
                                  s.settings.active_pacing = "=P:";
                                },
                                {"300,E,7,1,", "", "Echo-Y Mesg-Y Strip-N Pace-=P:"}},
                      BlockCase{"TwoStripLines",
                                [](State& s) {
                                  // The number after "Strip-" is this count, and one line follows
                                  // for each pair: 13 replaced by "A" is shown as 13 and 65, each
                                  // padded to three places.
                                  s.settings.strip_count = 2;
                                  s.settings.active_strip(1) = "\n";
                                  s.settings.active_replace(1) = "";
                                  s.settings.active_strip(2) = "\r";
                                  s.settings.active_replace(2) = "A";
                                },
                                {"300,E,7,1,", "", "Echo-N Mesg-N Strip-2 Pace-N", "Strip #1 - / 10/000/",
                                 "Strip #2 - / 13/ 65/"}},
                      BlockCase{"HighCodes",
                                [](State& s) {
                                  // A char of 0xFF must be shown as 255. Where char is signed, a
                                  // plain conversion to int would give -1 instead.
                                  s.settings.strip_count = 1;
                                  s.settings.active_strip(1) = "\xff";
                                  s.settings.active_replace(1) = "\x7f";
                                },
                                {"300,E,7,1,", "", "Echo-N Mesg-N Strip-1 Pace-N", "Strip #1 - /255/127/"}}),
    [](const ::testing::TestParamInfo<BlockCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace ferrule::fake

// Alt-H against modems that answer, stay silent or have lost the call already.
#include "dialing/hangup.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "support/program_rig.hpp"
#include "support/test_helpers.hpp"

namespace ferrule::fake {
namespace {

// Presses Alt-H in the running terminal and checks what the user sees, what goes out on the line
// and what state is left behind. A test first queues the modem's answers on a HangupRig, then
// presses the key and runs the program; only after run() returns does it read the fake screen,
// serial link, sound output and virtual clock. The parameterized suite replays one set of checks
// over several modem behaviours, and separate tests pin the colours, the duration and a leftover
// try count.
const char* const failure_lines[] = {
    "Failed on the first try . . . Hold on...........I AM retrying . . .",
    "Failed on the second try . . . . WAIT ONE . . . Let's try it again!",
    "Failed on the third try . . . . . . . . Let's try it one more time!",
};
const char* const give_up_line = "I haven't received HANGUP VERIFICATION after 4 tries";
const char* const cd_line = "Check Modem CD lite.  If lit, try ALT-H again.";

// The terminal on a fast line, so a 2000-byte stream fits in the escape's wait.
struct HangupRig : ProgramRig {
  // The new device string takes effect only through the close and open. With 10 bits a character,
  // 19200 baud carries 1920 characters a second, so 2000 take about 1.04 s. The event count is
  // taken last, or this reopening would be counted as the hang-up's own.
  HangupRig() {
    set_up_terminal();
    s.line.comm_device = "COM1:19200,E,7,1,CS,DS";
    serial.close();
    serial.open(s.line.comm_device);
    events_before = serial.link().events().size();
  }
  int line_events(const std::string& what) {
    int n = 0;
    const auto& ev = serial.link().events();
    for (std::size_t i = events_before; i < ev.size(); ++i) n += ev[i].what == what;
    return n;
  }
  // "MFL64N36" is the only tune of the command with 1/64 notes.
  int closing_notes() const {
    int n = 0;
    // At 120 quarter notes a minute a 1/64 note lasts about 31 ms, hence the 0.04 s limit.
    for (const auto& played : sound.output().notes()) n += played.note.seconds() < 0.04;
    return n;
  }
  std::size_t events_before = 0;
};

struct HangupCase {
  const char* name;
  std::function<void(HangupRig&)> script;
  // Counts unanswered escapes, not unconfirmed ATH0s: the silent modem gets 3 of these lines and
  // no ATH0, while the one that never confirms gets four ATH0s and none of the lines.
  int failure_lines_shown;
  bool gives_up;
  int ath0_sent;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HangupCase.
void PrintTo(const HangupCase& c, std::ostream* os) { *os << c.name; }

class Hangup : public ::testing::TestWithParam<HangupCase> {};

TEST_P(Hangup, EndsTheCallAndReopensTheLine) {
  const HangupCase& c = GetParam();
  HangupRig rig;
  c.script(rig);
  rig.keyboard.press_extended(scan::alt_h);
  ASSERT_EQ(rig.run(), std::nullopt);

  // Checks presence and absence together: with a count of 1, the first line must be on the screen
  // and the other two must not.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(rig.screen.shows(failure_lines[i]), i < c.failure_lines_shown) << failure_lines[i];
  EXPECT_EQ(rig.screen.shows(give_up_line), c.gives_up);
  EXPECT_EQ(rig.screen.shows(cd_line), c.gives_up);
  EXPECT_EQ(count_of(rig.serial.sent(), "ATH0\r"), c.ath0_sent);
  // Giving up costs a second close and open, so the DTR drops double as well and the short notes
  // go from 2 to 4.
  const int reopens = c.gives_up ? 2 : 1;
  EXPECT_EQ(rig.line_events("close"), reopens);
  EXPECT_EQ(rig.line_events("open"), reopens);
  EXPECT_EQ(rig.line_events("dtr 0"), reopens) << "each close drops DTR";
  EXPECT_EQ(rig.closing_notes(), 2 * reopens);
  EXPECT_EQ(rig.s.dial.hangup_count, 0);
  EXPECT_EQ(rig.s.line.comm_device, "COM1:19200,E,7,1,CS,DS");
  // An empty line, then the proceed line, where the command's text ends.
  const int proceed_row = rig.screen.cursor_row() - 1;
  EXPECT_EQ(rig.row(proceed_row).substr(0, 14), "===Proceed ...");
  EXPECT_EQ(rig.row(proceed_row - 1), std::string(80, ' '));
  EXPECT_FALSE(rig.screen.shows("OK")) << "nothing the modem says is shown";
}

INSTANTIATE_TEST_SUITE_P(
    Modems, Hangup,
    ::testing::Values(HangupCase{"OkToBoth",
                                 [](HangupRig& r) {
                                   r.serial.expect("+++").reply("OK\r\n", 18);
                                   r.serial.expect("ATH0\r").reply("OK\r\n");
                                 },
                                 0, false, 1},
                      HangupCase{"Silent", [](HangupRig&) {}, 3, true, 0},
                      // A modem whose call is gone already says so to the escape.
                      HangupCase{"AlreadyOffline",
                                 [](HangupRig& r) {
                                   // Only carrier is down; CTS and DSR stay up, so this is a lost
                                   // call and not a missing modem. NO CARRIER then settles the
                                   // hang-up at the escape, and no ATH0 is sent.
                                   r.serial.link().set_signals({.cts = true, .dsr = true, .cd = false});
                                   r.serial.expect("+++").reply("NO CARRIER\r\n", 18);
                                 },
                                 0, false, 0},
                      HangupCase{"NoCarrierToAth0",
                                 [](HangupRig& r) {
                                   r.serial.expect("+++").reply("OK\r\n", 18);
                                   // Counts as confirmation just as OK does: one ATH0, no retry
                                   // and no report.
                                   r.serial.expect("ATH0\r").reply("NO CARRIER\r\n");
                                 },
                                 0, false, 1},
                      // An OK that was waiting before the key is no answer to the escape.
                      HangupCase{"OkWaitingBeforeTheKey",
                                 [](HangupRig& r) {
                                   // Taking this early OK for the answer would send ATH0 after the
                                   // first escape with no failure line. The empty first reply
                                   // makes that mistake visible, because one failure line is
                                   // expected.
                                   r.arrive("OK\r\n");
                                   r.serial.expect("+++").reply("");
                                   r.serial.expect("+++").reply("OK\r\n", 18);
                                   r.serial.expect("ATH0\r").reply("OK\r\n");
                                 },
                                 1, false, 1},
                      // The answer behind more than the 255 characters of one read.
                      HangupCase{"OkAfterAStream",
                                 [](HangupRig& r) {
                                   // Seven reads of 255 cover 1785 characters, so the OK at 2001
                                   // turns up only in the eighth.
                                   r.serial.expect("+++").reply(std::string(2000, 'x') + "OK\r\n", 1);
                                   r.serial.expect("ATH0\r").reply("OK\r\n");
                                 },
                                 0, false, 1},
                      // Answers to "+++" but never confirms the hang-up: four ATH0, then the report.
                      HangupCase{"NoConfirmation", [](HangupRig& r) { r.serial.expect("+++").reply("OK\r\n", 18); }, 0,
                                 true, 4}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(HangupColours, TheGiveUpReportIsHighlightedThenNormal) {
  HangupRig rig;
  // Nothing is scripted, so every try fails: the three failure lines fill rows 1 to 3 and the
  // report starts at row 4.
  rig.keyboard.press_extended(scan::alt_h);
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.row(4).substr(0, 52), give_up_line);
  EXPECT_EQ(rig.screen.cell_at(4, 1).fg, rig.s.settings.hi_color);
  EXPECT_EQ(rig.row(5).substr(0, 46), cd_line);
  EXPECT_EQ(rig.screen.cell_at(5, 1).fg, rig.s.settings.fg_color);
  EXPECT_EQ(rig.screen.cell_at(1, 1).fg, rig.s.settings.fg_color) << "failure lines in the colours in force";
}

TEST(HangupTiming, ACleanHangUpTakesAboutTwoSeconds) {
  HangupRig rig;
  rig.serial.expect("+++").reply("OK\r\n", 18);
  rig.serial.expect("ATH0\r").reply("OK\r\n");
  const Time start = rig.world.now();
  rig.keyboard.press_extended(scan::alt_h);
  ASSERT_EQ(rig.run(), std::nullopt);
  // Tune and tick, "+++", 31 ticks; ATH0, tune and tick; the closing tunes.
  EXPECT_LT(rig.world.now() - start, 3s) << "a clean hang-up takes about 2.3 s";
  // The 31 ticks alone last about 1.7 s at the PC's 18.2 a second. Without that wait the whole
  // command would take some 0.6 s and fail here.
  EXPECT_GT(rig.world.now() - start, 2s);
}

TEST(HangupAgain, ASecondAltHStartsAtTheFirstAttempt) {
  HangupRig rig;
  rig.s.dial.hangup_count = 3;  // as an error elsewhere might leave it
  // One silent escape is needed to show which try the program thinks it is on: starting from the
  // leftover 3, it would not print the first failure line.
  rig.serial.expect("+++").reply("");
  rig.serial.expect("+++").reply("OK\r\n", 18);
  rig.serial.expect("ATH0\r").reply("OK\r\n");
  rig.keyboard.press_extended(scan::alt_h);
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_TRUE(rig.screen.shows(failure_lines[0]));
  EXPECT_FALSE(rig.screen.shows(give_up_line));
}

}  // namespace
}  // namespace ferrule::fake

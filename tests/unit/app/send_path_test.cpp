// Text for a line that does not take it: the terminal goes on (keys, command
// keys, received text) while it waits, it goes out in order once the line
// moves, and a line that takes nothing for 10 s is a time-out.
#include "core/send_path.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/status_line.hpp"
#include "support/program_rig.hpp"

namespace ferrule::fake {
namespace {

std::string paste_of(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s;
}

TEST(SendPath, APasteTheLineDoesNotTakeLeavesCommandKeysWorkingAndAltXLeavesPromptly) {
  ProgramRig rig;
  ASSERT_EQ(rig.start(), std::nullopt);
  rig.serial.link().hold_output(true);  // the remote reads nothing
  const std::string paste = paste_of(20000);
  rig.keyboard.type(paste);
  rig.keyboard.press_extended(scan::alt_e);
  const Time typed = rig.world.now();

  ASSERT_EQ(rig.run(Until::screen_shows("===ECHO ON===")), std::nullopt) << rig.screen.dump();
  EXPECT_LT(rig.world.now() - typed, 1s) << "Alt-E waited for the line";
  EXPECT_TRUE(rig.keyboard.empty());
  EXPECT_EQ(rig.s.line.send_pending, paste.substr(send_queue_size));

  rig.serial.send("hello from the remote");
  ASSERT_EQ(rig.run(Until::screen_shows("hello from the remote")), std::nullopt) << rig.screen.dump();

  rig.keyboard.press_extended(scan::alt_x);
  rig.keyboard.type("y");
  const Time asked = rig.world.now();
  EXPECT_EQ(rig.run(), 0);
  // Close gives up on a queue that stays stalled for 2 s.
  EXPECT_LT(rig.world.now() - asked, 3s);
  EXPECT_FALSE(rig.serial.link().dtr());
  EXPECT_EQ(rig.serial.sent(), "") << "nothing of the paste ever went out";
}

struct OrderCase {
  const char* name;
  bool split_screen;
  std::string after_paste;  // keys typed after the paste (F1 is pressed among them)
  std::string sent_after;   // what follows the paste on the line
};

class SendOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(SendOrder, TextTypedWhileThePasteWaitsFollowsItInOrderOnceTheLineMoves) {
  const OrderCase& c = GetParam();
  ProgramRig rig;
  rig.set_up_terminal();
  if (c.split_screen) split_toggle(rig.program);
  rig.s.keys.func_key(1) = "[F1]";
  rig.serial.link().hold_output(true);
  const std::string paste = paste_of(300);
  rig.keyboard.type(paste);
  rig.keyboard.type(c.after_paste.substr(0, 1));
  rig.keyboard.press_extended(scan::f1);
  rig.keyboard.type(c.after_paste.substr(1));
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.serial.sent(), "");
  EXPECT_FALSE(rig.s.line.send_pending.empty());

  rig.serial.link().hold_output_at(rig.world.now() + 5s, false);
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.serial.sent(), paste + c.sent_after);
  EXPECT_TRUE(rig.s.line.send_pending.empty());
  EXPECT_FALSE(rig.screen.shows("TIMEOUT")) << "the line moved within 10 s";
}

INSTANTIATE_TEST_SUITE_P(Table, SendOrder,
                         ::testing::Values(OrderCase{"Typed", false, "<end\r", "<[F1]end\r"},
                                           // The paste is one long line; Enter sends it.
                                           OrderCase{"SplitScreen", true, "\r<end\r", "\r[F1]<end\r"}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(SendPath, TheProgramsXoffAndXonGoAheadOfWaitingText) {
  ProgramRig rig;
  rig.set_up_terminal();
  rig.serial.close();
  rig.serial.open("COM1:9600,N,8,1");
  rig.serial.link().hold_output(true);
  const std::string paste = paste_of(300);
  rig.keyboard.type(paste);
  ASSERT_EQ(rig.run(), std::nullopt);
  rig.arrive(std::string(4000, 'r'));  // the receive buffer nearly full: XOFF, and XON once it is read
  ASSERT_LT(rig.serial.free_space(), 128);
  ASSERT_EQ(rig.run(), std::nullopt);

  rig.serial.link().hold_output(false);
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.serial.sent(), "\x13\x11" + paste);
}

TEST(SendPath, ALineThatTakesNothingFor10SecondsIsATimeOutAndTheWaitingTextIsDropped) {
  ProgramRig rig;
  rig.set_up_terminal();
  rig.printer.open("LPT1:", true);
  rig.s.modes.printout_on = true;  // printer echo has nothing to do with it
  rig.screen.locate(6, 1);
  rig.serial.link().hold_output(true);
  const std::string paste = paste_of(1000);
  const Time start = rig.world.now();
  rig.keyboard.type(paste);

  ASSERT_EQ(rig.run(Until::screen_shows("<<CHECK MODEM>>")), std::nullopt) << rig.screen.dump();
  EXPECT_GE(rig.world.now() - start, 10s);
  EXPECT_LT(rig.world.now() - start, 10s + 200ms);
  EXPECT_EQ(rig.cols(6, 1, 26), "<<TIMEOUT>><<CHECK MODEM>>") << rig.screen.dump();
  EXPECT_FALSE(rig.screen.shows("PRINTOUT OFF"));
  EXPECT_TRUE(rig.s.modes.printout_on);
  EXPECT_TRUE(rig.s.line.send_pending.empty());

  rig.serial.link().hold_output(false);
  rig.keyboard.type("z");
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.serial.sent(), paste.substr(0, send_queue_size) + "z") << "only what the queue held went out";
}

TEST(SendPath, ASlowLineThatKeepsTakingNeverTimesOut) {
  ProgramRig rig;
  rig.set_up_terminal();  // 300 baud: this paste takes over 30 s
  const std::string paste = paste_of(1000);
  rig.keyboard.type(paste);
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_GT(rig.world.now(), 30s);
  EXPECT_EQ(rig.serial.sent(), paste);
  EXPECT_FALSE(rig.screen.shows("TIMEOUT"));
}

TEST(SendPath, WaitingTextStillGoesOutDuringTemporaryKeyEntry) {
  ProgramRig rig;
  rig.set_up_terminal();
  const std::string paste = paste_of(400);
  rig.keyboard.type(paste);
  rig.keyboard.press_extended(scan::shift_tab);
  ASSERT_EQ(rig.run(Until::line_received(paste)), std::nullopt);
  EXPECT_TRUE(rig.s.modes.tempkey_entry);
}

}  // namespace
}  // namespace ferrule::fake

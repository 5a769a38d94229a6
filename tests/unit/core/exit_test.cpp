/*
 * Covers the two ways the program ends here: Alt-X with a confirmed answer, which gives status 0,
 * and a start-up that gets no serial port, which gives status 1. Both run and start return an
 * optional status, and nullopt means that the program goes on. Both endings show the goodbye line,
 * so its absence after a declined exit shows that the program didn't begin to leave.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/program_rig.hpp"

namespace ferrule::fake {
namespace {

// The match starts at column 1: 32 blanks and the 16 characters of the text make 48 columns, which
// centres it on an 80-column row.
bool shows_goodbye(const ProgramRig& rig) {
  for (int r = 1; r <= 24; ++r)
    if (rig.cols(r, 1, 48) == std::string(32, ' ') + "Have a good day!") return true;
  return false;
}

class ExitCommand : public ::testing::TestWithParam<Key> {
 protected:
  void SetUp() override {
    rig.set_up_terminal();
    // Puts something on the screen that a declined exit has to clear away.
    rig.serial.send("old text");
    EXPECT_EQ(rig.run(), std::nullopt);
  }
  std::optional<int> answer(Key key) {
    // Both keys are queued before the loop runs, so the answer is already waiting when the
    // question appears.
    rig.keyboard.press_extended(scan::alt_x);
    rig.keyboard.press(key);
    return rig.run();
  }
  ProgramRig rig;
};

class ExitConfirmed : public ExitCommand {};

TEST_P(ExitConfirmed, EndsWithStatusZeroAndTheGoodbye) {
  EXPECT_EQ(answer(GetParam()), 0);
  EXPECT_TRUE(rig.screen.shows("===EXIT TO DOS==="));
  EXPECT_TRUE(rig.screen.shows("Do you want to do this (y/n)?"));
  EXPECT_TRUE(shows_goodbye(rig)) << rig.screen.dump();
  EXPECT_TRUE(rig.screen.shows("(returning to DOS)"));
  EXPECT_FALSE(rig.screen.shows(GetParam().text() + GetParam().text())) << "the answer is not shown";
}

INSTANTIATE_TEST_SUITE_P(Answers, ExitConfirmed, ::testing::Values(typed('y'), typed('Y')));

class ExitDeclined : public ExitCommand {};

TEST_P(ExitDeclined, GoesBackToTerminalModeOnAClearedScreen) {
  EXPECT_EQ(answer(GetParam()), std::nullopt);
  EXPECT_TRUE(rig.screen.shows("===Proceed ..."));
  EXPECT_FALSE(rig.screen.shows("old text"));
  EXPECT_FALSE(shows_goodbye(rig));
  // The answer is taken by the question and must not reach the remote; the "a" typed afterwards
  // must.
  EXPECT_EQ(rig.serial_log.written(), "");
  rig.keyboard.type("a");
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.serial_log.written(), "a");
}

// Anything but y or Y declines, including Enter and a second Alt-X.
INSTANTIATE_TEST_SUITE_P(Answers, ExitDeclined,
                         ::testing::Values(typed('n'), typed('\r'), typed(' '), typed('x'),
                                           Key::extended(scan::alt_x)));

TEST(NoSerialPort, StartUpEndsWithTheSerialPortMessage) {
  ProgramRig rig;
  rig.serial.link().set_adapter_present(1, false);
  EXPECT_EQ(rig.start(), 1);
  EXPECT_TRUE(rig.screen.shows("*** This program requires that you have a serial port.")) << rig.screen.dump();
  EXPECT_TRUE(shows_goodbye(rig));
  // Start-up has to stop before it gets to rebuilding the defaults file.
  EXPECT_FALSE(rig.screen.shows("*** Re-initializing Default File ***"));
}

TEST(NoSerialPort, TheReasonFollowsTheMessage) {
  ProgramRig rig;
  // Here the adapter is present but opening it fails, so there is a reason to show below the
  // general message.
  rig.serial.link().fail_next_open("/dev/ttyS0: permission denied");
  EXPECT_EQ(rig.start(), 1);
  EXPECT_TRUE(rig.screen.shows("*** This program requires that you have a serial port.")) << rig.screen.dump();
  EXPECT_TRUE(rig.screen.shows("*** /dev/ttyS0: permission denied"));
  EXPECT_TRUE(shows_goodbye(rig));
}

TEST(NoSerialPort, ALongReasonBreaksBetweenWords) {
  ProgramRig rig;
  const std::string reason =
      "/dev/ttyUSB0: Permission denied (your user may need to be in the dialout group) and more words";
  rig.serial.link().fail_next_open(reason);
  EXPECT_EQ(rig.start(), 1);
  // With "*** " in front, the text up to "dialout" takes 76 columns; " group)" would need 83, so
  // the break comes before it.
  EXPECT_TRUE(rig.screen.shows("*** /dev/ttyUSB0: Permission denied (your user may need to be in the dialout"))
      << rig.screen.dump();
  EXPECT_TRUE(rig.screen.shows("group) and more words")) << rig.screen.dump();
}

}  // namespace
}  // namespace ferrule::fake

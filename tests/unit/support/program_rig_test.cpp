/*
 * Pins down where a run of the rig stops and what it leaves behind. A test scripts keys or line
 * bytes, then calls run(), which yields no value when the program pauses and the exit status when
 * it ends. A paused program keeps its place, so the next run() continues from there. Without a
 * condition, a run aims for the top of the terminal loop.
 */
#include "support/program_rig.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

namespace ferrule::fake {
namespace {

class RunsEndWhereTheTestSays : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.set_up_terminal();
    rig.s.settings.echo_on = false;
  }
  ProgramRig rig;
};

// The first run stops inside the entry, so the rig is paused but not at the top. The second run
// feeds the same entry, which stores "dir" without the closing return.
TEST_F(RunsEndWhereTheTestSays, AnAltKeyEntryStaysOpenAcrossTwoRuns) {
  rig.keyboard.press_extended(scan::shift_tab);
  rig.keyboard.type("3");
  ASSERT_EQ(rig.run(Until::row_shows(25, "Alt- 3")), std::nullopt);
  EXPECT_TRUE(rig.paused());
  EXPECT_FALSE(rig.paused_at_top());
  EXPECT_TRUE(rig.s.modes.tempkey_entry);

  rig.keyboard.type("dir\r");
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_TRUE(rig.paused_at_top());
  EXPECT_EQ(rig.s.keys.alt_key(3), "dir");
  EXPECT_EQ(rig.serial_log.written(), "") << "the keys belong to the entry, not to the line";
}

// No return key is scheduled, so the entry can't finish and the top is never reached. The run
// gives up with a test failure after at least ten minutes of the rig's clock, and does not count
// as paused.
TEST_F(RunsEndWhereTheTestSays, AnIdleAwayFromTheTopLetsTimeGoOnUntilTheQuietLimit) {
  rig.keyboard.press_extended(scan::shift_tab);
  rig.keyboard.type("3");
  // The macro expects exactly one nonfatal failure containing this text, and also catches one
  // raised on another thread. The text stops at the opening quote, leaving the content of row 25
  // open.
  EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(rig.run(),
                                         "with nothing scheduled, waiting for the program back at the top of the "
                                         "terminal loop\nrow 25: \"");
  EXPECT_GE(rig.world.now(), Time(std::chrono::minutes(10)));
  EXPECT_FALSE(rig.paused());
}

// Answering n returns to the terminal loop; the later "a" reaching the line shows that the loop is
// working again.
TEST_F(RunsEndWhereTheTestSays, ABlockingKeyReadPausesForAScreenTextAndGoesOn) {
  rig.keyboard.press_extended(scan::alt_x);
  ASSERT_EQ(rig.run(Until::screen_shows("Do you want to do this (y/n)?")), std::nullopt);
  EXPECT_TRUE(rig.paused());
  rig.keyboard.type("n");
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_TRUE(rig.screen.shows("===Proceed ..."));
  rig.keyboard.type("a");
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.serial_log.written(), "a");
}

// The x due at 60s is still pending when the condition is met, so the first run must stop short of
// it and leave it for the second.
TEST_F(RunsEndWhereTheTestSays, BytesOnTheLineEndARunBeforeLaterEvents) {
  rig.keyboard.type("ATZ\r");
  rig.keyboard.type_at(60s, "x");
  ASSERT_EQ(rig.run(Until::line_received("ATZ\r")), std::nullopt);
  EXPECT_LT(rig.world.now(), 60s);
  EXPECT_EQ(rig.serial.sent(), "ATZ\r");
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.serial.sent(), "ATZ\rx");
}

// Being at the top isn't enough to stop while bytes are due at 5s; an earlier return would leave
// row 1 without "late".
TEST_F(RunsEndWhereTheTestSays, TheTopOfTheLoopWaitsForEverythingScheduled) {
  rig.serial.send_at(5s, "late");
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.cols(1, 1, 4), "late");
  EXPECT_TRUE(rig.paused_at_top());
}

TEST_F(RunsEndWhereTheTestSays, AnExitEndsTheRunWithItsStatus) {
  rig.keyboard.press_extended(scan::alt_x);
  rig.keyboard.type("y");
  EXPECT_EQ(rig.run(), 0);
  EXPECT_FALSE(rig.paused());
}

TEST(StartUpRuns, StopAtTheTopWithTheLoopRunning) {
  ProgramRig rig;
  ASSERT_EQ(rig.start(), std::nullopt);
  EXPECT_TRUE(rig.paused_at_top());
  rig.keyboard.type("k");
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.serial_log.written(), "k");
}

// Keys queued before start() are consumed during it, so a condition can stop that first run inside
// an entry.
TEST(StartUpRuns, AnAltKeyEntryDuringStartUpRunsIsNotTheTop) {
  ProgramRig rig;
  rig.keyboard.type(" ");
  rig.keyboard.press_extended(scan::shift_tab);
  rig.keyboard.type("5");
  ASSERT_EQ(rig.start(Until::row_shows(25, "Alt- 5")), std::nullopt);
  EXPECT_FALSE(rig.paused_at_top());
  rig.keyboard.type("hi\r");
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.s.keys.alt_key(5), "hi");
}

// The rig is held by pointer so that it can be destroyed inside the test body, while the program
// still waits for its y/n answer.
TEST(ProgramRigLifetime, ARigPausedInsideACommandGoesAwayCleanly) {
  auto rig = std::make_unique<ProgramRig>();
  rig->set_up_terminal();
  rig->keyboard.press_extended(scan::alt_x);
  ASSERT_EQ(rig->run(Until::screen_shows("(y/n)?")), std::nullopt);
  ASSERT_TRUE(rig->paused());
  rig.reset();  // unwinds the paused program without a failure
}

}  // namespace
}  // namespace ferrule::fake

/*
 * Checks that a loop which polls the program's services without idling is stopped instead of
 * hanging the test. Each case polls one source for ever; the detector reports a failure and throws
 * RunAborted, which is the way out of the loop. The message has to name the source and quote row
 * 25. A last test shows that idling between polls keeps the detector quiet.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/program_rig.hpp"

namespace ferrule::fake {
namespace {

// A loop that polls one source of the program's services and never idles.
struct SpinCase {
  // Becomes the end of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  const char* source;  // as the failure names it
  std::function<void(Program&)> poll;
};

class SpinningLoop : public ::testing::TestWithParam<SpinCase> {
 protected:
  void SetUp() override {
    rig.set_up_terminal();
    rig.screen.locate(25, 1);
    // Put on row 25 so that the failure message has a known text to quote.
    rig.screen.write("waiting for the modem");
  }
  ProgramRig rig;
};

TEST_P(SpinningLoop, FailsWithTheSourceAndTheScreen) {
  const auto& c = GetParam();
  bool aborted = false;
  EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
      {
        try {
          for (;;) c.poll(rig.program);
        } catch (const RunAborted&) {
          // Proves that the loop was left through the exception.
          aborted = true;
        }
      },
      "poll loop without idle");
  EXPECT_TRUE(aborted);

  // The message names the source and what was on the screen and row 25.
  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
    // The same rig spins a second time, so the detector must fire again after a first abort; this
    // time the failure is kept so that its text can be read.
    try {
      for (;;) c.poll(rig.program);
    } catch (const RunAborted&) {
    }
  }
  ASSERT_EQ(failures.size(), 1);
  const std::string message = failures.GetTestPartResult(0).message();
  EXPECT_NE(message.find(std::string(c.source) + ": "), std::string::npos) << message;
  EXPECT_NE(message.find("row 25: \"waiting for the modem\""), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, SpinningLoop,
    ::testing::Values(SpinCase{"SerialNothingWaiting", "serial nothing_waiting",
                               [](Program& p) { (void)p.serial.nothing_waiting(); }},
                      SpinCase{"SerialWaiting", "serial waiting", [](Program& p) { (void)p.serial.waiting(); }},
                      SpinCase{"SerialReadOfNothing", "serial read", [](Program& p) { (void)p.serial.read(1); }},
                      SpinCase{"Clock", "clock read_tick_count", [](Program& p) { (void)p.clock.read_tick_count(); }},
                      SpinCase{"Keyboard", "keyboard poll", [](Program& p) { (void)p.keyboard.poll(); }}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(SpinDetector, ALoopThatIdlesPollsAsOftenAsItLikes) {
  ProgramRig rig;
  rig.set_up_terminal();
  // 300,000 polls in total but 1000 between idles, so the total alone must not trip the detector.
  for (int pass = 0; pass < 300; ++pass) {
    for (int i = 0; i < 1000; ++i) (void)rig.program.serial.nothing_waiting();
    rig.program.idle.idle();
  }
  EXPECT_EQ(rig.world.idle_count(), 300);
}

}  // namespace
}  // namespace ferrule::fake

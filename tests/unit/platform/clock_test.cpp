/*
 * Runs tick_wait and the fake clock's counters in virtual time. ticks_waited gives each case its
 * own world and clock, sets the 16-bit count the clock starts from, and returns how many ticks the
 * wait spanned.
 */
#include "platform/clock.hpp"

#include <gtest/gtest.h>

#include "support/fake_clock.hpp"

namespace ferrule {
namespace {

using fake::FakeClock;
using fake::VirtualWorld;
using namespace std::chrono_literals;

std::int64_t ticks_waited(std::uint16_t start_tick, double wait, fake::Time start_offset = {}) {
  VirtualWorld world;
  FakeClock clock(world, 0, start_tick);
  world.advance_to(start_offset);
  // Read only after the world has moved to start_offset, so ticks that passed before the wait are
  // not counted.
  auto before = clock.ticks_elapsed();
  tick_wait(clock, wait);
  return clock.ticks_elapsed() - before;
}

TEST(TickWait, EndsOnTheNthTickChange) {
  EXPECT_EQ(ticks_waited(100, 37), 37);
  EXPECT_EQ(ticks_waited(100, 1), 1);
  EXPECT_EQ(ticks_waited(100, 0), 0);
  EXPECT_EQ(ticks_waited(100, 2.5), 3);
}

TEST(TickWait, LastsItsFullLengthAcrossTheWrap) {
  EXPECT_EQ(ticks_waited(65530, 20), 20);  // 65535 -> 0
  EXPECT_EQ(ticks_waited(32760, 20), 20);  // 32767 -> -32768 when signed
}

TEST(TickWait, FirstTickMayBeAlmostOver) {
  // Started late in a tick period, a one-tick wait lasts less than a period.
  VirtualWorld world;
  FakeClock clock(world, 0, 0);
  world.advance_to(50ms);  // a tick is about 54.9 ms
  tick_wait(clock, 1);
  EXPECT_LT(world.now(), 55ms);
}

TEST(FakeClockTest, CountsSixtyFiveThousandFiveHundredThirtySixTicksAnHour) {
  VirtualWorld world;
  FakeClock clock(world, 0, 0);
  world.advance_to(std::chrono::hours(1));
  EXPECT_EQ(clock.ticks_elapsed(), 65536);
  // An hour is 65536 ticks, or 2^16, so the 16-bit count is back at 0 while ticks_elapsed keeps
  // the full total.
  EXPECT_EQ(clock.read_tick_count(), 0);
  EXPECT_EQ(clock.time_of_day(), "01:00:00");
}

}  // namespace
}  // namespace ferrule

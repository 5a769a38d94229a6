/*
 * Checks a tick counter and the wall-clock strings against the system's own clocks, in real time.
 * The counter has 16 bits and goes round once an hour, so differences are taken modulo 65536. A
 * clock built with a number starts counting there, and one built without starts from the local
 * time of day. Time limits carry slack because a busy machine may wake late.
 */
#include "host/host_clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <regex>

namespace ferrule::host {
namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

// 3600 / 65536 seconds is about 54.9 ms.
constexpr auto tick = std::chrono::duration<double>(3600.0 / 65536.0);

std::string local(const char* format) {
  std::time_t t = std::time(nullptr);
  std::tm parts{};
  localtime_r(&t, &parts);
  char text[32];
  std::strftime(text, sizeof text, format, &parts);
  return text;
}

TEST(HostClock, TimeOfDayAndDateInTheirFormats) {
  HostClock clock;
  // The second, or even the day, may change between two readings, so samples are taken on both
  // sides and a match with either one passes.
  auto before_time = local("%H:%M:%S"), before_date = local("%m-%d-%Y");
  auto time = clock.time_of_day();
  auto date = clock.date();
  auto after_time = local("%H:%M:%S"), after_date = local("%m-%d-%Y");
  EXPECT_TRUE(std::regex_match(time, std::regex(R"(([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9])"))) << time;
  EXPECT_TRUE(std::regex_match(date, std::regex(R"((0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])-[0-9]{4})"))) << date;
  EXPECT_TRUE(time == before_time || time == after_time) << time;
  EXPECT_TRUE(date == before_date || date == after_date) << date;
}

// Ticks the counter moved on from `before` to `after`, across the wrap.
int moved(std::uint16_t before, std::uint16_t after) { return static_cast<std::uint16_t>(after - before); }

TEST(HostClock, EachTickChangeMovesTheCounterOnByOneAcrossTheWrap) {
  // Three ticks below the wrap, so five changes are sure to cross it: 65533 + 5 comes out as 2.
  HostClock clock(65533);
  std::uint16_t last = clock.read_tick_count();
  EXPECT_LE(moved(65533, last), 1);
  auto start = steady::now();
  int total = 0;
  for (int i = 0; i < 5; ++i) {
    clock.wait_for_tick_change();
    std::uint16_t now = clock.read_tick_count();
    int step = moved(last, now);
    EXPECT_GE(step, 1);
    EXPECT_LE(step, 3);  // a busy machine may oversleep a little
    total += step;
    last = now;
  }
  EXPECT_LT(last, 100);  // passed 65535 -> 0
  // Five changes take no more than five tick periods of real time (plus a
  // tick of slack), and the counter kept pace with it.
  auto elapsed = std::chrono::duration<double>(steady::now() - start);
  EXPECT_LE(elapsed, tick * 5 + tick + 200ms);
  // The first read can fall anywhere within a tick, so the first change may come early and only
  // total - 1 ticks are sure to have passed in full.
  EXPECT_GE(elapsed, tick * (total - 1) - 5ms);
}

TEST(HostClock, TickWaitLastsItsTicks) {
  HostClock clock(32766);  // across 32767 -> -32768 as tick_wait counts
  auto start = steady::now();
  std::uint16_t first = clock.read_tick_count();
  tick_wait(clock, 3);
  auto elapsed = std::chrono::duration<double>(steady::now() - start);
  EXPECT_GE(moved(first, clock.read_tick_count()), 3);
  // Three changes may take little more than two ticks when the first is already partly over.
  EXPECT_GE(elapsed, tick * 2 - 1ms);
  EXPECT_LT(elapsed, tick * 3 + 200ms);
}

TEST(HostClock, StartsAtTheTicksSinceMidnight) {
  std::time_t t = std::time(nullptr);
  std::tm parts{};
  localtime_r(&t, &parts);
  long seconds = parts.tm_hour * 3600L + parts.tm_min * 60L + parts.tm_sec;
  // The cast keeps the position within the hour: 01:00:10 is 3610 seconds, which gives 65718 ticks
  // and is stored as 182.
  auto expected = static_cast<std::uint16_t>(seconds * 65536 / 3600);
  HostClock clock;
  int distance = moved(expected, clock.read_tick_count());
  // A counter slightly behind the expected value shows as a distance just under 65536, so both
  // ends of the range count as near.
  EXPECT_TRUE(distance <= 40 || distance >= 65536 - 40) << distance;  // within about two seconds
}

TEST(HostClock, SleepLastsAtLeastItsLength) {
  HostClock clock(0);
  auto start = HostClock::monotonic_now();
  clock.sleep(30ms);
  EXPECT_GE(HostClock::monotonic_now() - start, 30ms);
  clock.sleep(-5ms);  // nothing to wait for
  clock.sleep(0ms);
  EXPECT_LT(HostClock::monotonic_now() - start, 2s);
}

}  // namespace
}  // namespace ferrule::host

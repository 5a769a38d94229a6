// Clock: time of day, date and the 16-bit tick counter.
// The counter runs at 65536 ticks an hour (about 18.2 Hz, 54.9 ms a tick) and
// wraps from 65535 to 0. Waits block (sleep); nothing here spins. Throws nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace ferrule {

inline constexpr double ticks_per_second = 65536.0 / 3600.0;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::string time_of_day() = 0;  // "hh:mm:ss", 24-hour
  virtual std::string date() = 0;         // "mm-dd-yyyy"
  virtual std::uint16_t read_tick_count() = 0;
  // Blocks until read_tick_count may return a different value.
  virtual void wait_for_tick_change() = 0;
  // How long from now until read_tick_count may return a different value,
  // for a wait that also wakes on input (an idle bounded by it).
  virtual std::chrono::nanoseconds time_to_tick_change() = 0;
  virtual void sleep(std::chrono::nanoseconds how_long) = 0;
  // Time on a line that never goes back, from any origin: for waits shorter
  // than a tick and for "how long ago" that must not wrap with the counter.
  virtual std::chrono::nanoseconds elapsed() = 0;
};

// Waits `wait_ticks` ticks by the counter, across its wrap: it ends once the
// counter has moved on by at least that many ticks from its value at the start,
// so a wait of n lasts between n-1 and n tick periods. Sleeps between ticks.
void tick_wait(Clock& clock, double wait_ticks);

}  // namespace ferrule

// The clock on Linux: local time of day and date from the system clock, the
// tick counter and waits on CLOCK_MONOTONIC, so setting the system time never
// disturbs a wait. The counter starts like a PC's at the ticks since local
// midnight (low 16 bits) and then simply runs on; it is not reset at midnight,
// so a wait across midnight lasts its full length.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/clock.hpp"

namespace ferrule::host {

class HostClock : public Clock {
 public:
  // `start_tick` fixes the counter's value now (tests start near the wrap).
  explicit HostClock(std::optional<std::uint16_t> start_tick = std::nullopt);

  std::string time_of_day() override;
  std::string date() override;
  std::uint16_t read_tick_count() override;
  void wait_for_tick_change() override;
  std::chrono::nanoseconds time_to_tick_change() override;
  void sleep(std::chrono::nanoseconds how_long) override;
  std::chrono::nanoseconds elapsed() override { return monotonic_now(); }

  // CLOCK_MONOTONIC, the time line of sleep() (for NoteSound).
  static std::chrono::nanoseconds monotonic_now();

  // Runs before every wait (the console shows its screen), so that what the
  // program wrote before a pause is seen during it.
  void set_before_block(std::function<void()> hook) { before_block_ = std::move(hook); }

 private:
  std::function<void()> before_block_;
  std::chrono::nanoseconds origin_;  // monotonic time at which the count was start_tick_
  std::uint16_t start_tick_;
};

}  // namespace ferrule::host

/*
 * Derives a 16-bit tick count of 65536 ticks an hour from the nanoseconds since origin_, and
 * formats local time and date from the system clock. Waits for a tick compute the absolute time of
 * the next boundary from the same origin, so rounding does not add up from one wait to the next.
 */
#include "host/host_clock.hpp"

#include <time.h>

#include <cerrno>
#include <cstdio>

namespace ferrule::host {
namespace {

constexpr std::int64_t ns_per_hour = 3'600'000'000'000;
constexpr std::int64_t ticks_per_hour = 65536;

struct tm local_now() {
  time_t t = time(nullptr);
  struct tm parts {};
  localtime_r(&t, &parts);
  return parts;
}

// Ticks since `origin` at `ns` after it, split by hours so the product fits.
std::int64_t ticks_at(std::int64_t ns) {
  // The direct product would overflow after about 39 hours. The remainder is under an hour, so its
  // product stays near 2.4e17 at most. One second gives 18 ticks (18.2 cut).
  return ns / ns_per_hour * ticks_per_hour + ns % ns_per_hour * ticks_per_hour / ns_per_hour;
}

// First time, after origin, at which `ticks` whole ticks have passed.
std::int64_t boundary_of(std::int64_t ticks) {
  // Rounds up, as a tick is 54931640.625 ns: boundary_of(1) is 54931641, where ticks_at() gives 1.
  // One nanosecond less still gives 0.
  return ticks / ticks_per_hour * ns_per_hour +
         (ticks % ticks_per_hour * ns_per_hour + ticks_per_hour - 1) / ticks_per_hour;
}

void sleep_until(std::chrono::nanoseconds when) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(when.count() / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(when.count() % 1'000'000'000);
  // Absolute, so a signal only resumes the same wait.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

}  // namespace

std::chrono::nanoseconds HostClock::monotonic_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec);
}

HostClock::HostClock(std::optional<std::uint16_t> start_tick) : origin_(monotonic_now()) {
  if (start_tick) {
    start_tick_ = *start_tick;
  } else {
    struct tm parts = local_now();
    std::int64_t seconds = parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec;
    // 01:30:00 is 5400 seconds, or 98304 ticks, of which the low 16 bits are 32768.
    start_tick_ = static_cast<std::uint16_t>(seconds * ticks_per_hour / 3600);
  }
}

std::string HostClock::time_of_day() {
  struct tm parts = local_now();
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

std::string HostClock::date() {
  struct tm parts = local_now();
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", parts.tm_mon + 1, parts.tm_mday, parts.tm_year + 1900);
  return text;
}

std::uint16_t HostClock::read_tick_count() {
  // The cast wraps the sum: ten ticks after a start at 65530 it reads 4.
  return static_cast<std::uint16_t>(start_tick_ + ticks_at((monotonic_now() - origin_).count()));
}

void HostClock::wait_for_tick_change() {
  if (before_block_) before_block_();
  std::int64_t ticks = ticks_at((monotonic_now() - origin_).count());
  sleep_until(origin_ + std::chrono::nanoseconds(boundary_of(ticks + 1)));
}

std::chrono::nanoseconds HostClock::time_to_tick_change() {
  // Read once, so both uses below see the same moment and the result is at least 1 ns.
  const std::int64_t elapsed = (monotonic_now() - origin_).count();
  return std::chrono::nanoseconds(boundary_of(ticks_at(elapsed) + 1) - elapsed);
}

void HostClock::sleep(std::chrono::nanoseconds how_long) {
  if (how_long <= std::chrono::nanoseconds::zero()) return;
  if (before_block_) before_block_();
  // The start is read after the hook, so drawing does not shorten the pause.
  sleep_until(monotonic_now() + how_long);
}

}  // namespace ferrule::host

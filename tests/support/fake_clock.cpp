/*
 * Lets code that waits, idles or reads keys run in virtual time, with no real delay. The clock,
 * the idle and the keyboard share one VirtualWorld: each wait reports itself there first and then
 * moves time forward or runs the next event, while polls are only noted. Keys scheduled for later
 * are events in that world, so they arrive only as time moves.
 */
#include "support/fake_clock.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace ferrule::fake {
namespace {

constexpr std::int64_t ns_per_hour = 3'600'000'000'000;

// First virtual time at which `ticks` whole ticks have passed.
Time tick_boundary(std::int64_t ticks) {
  // An hour has 65536 ticks, about 54.93 ms each. Rounding up makes this the inverse of
  // ticks_elapsed(): tick 1 begins at 54,931,641 ns, and one nanosecond earlier the count is still
  // 0.
  std::int64_t hours = ticks / 65536, rest = ticks % 65536;
  return Time(hours * ns_per_hour + (rest * ns_per_hour + 65535) / 65536);
}

}  // namespace

std::int64_t FakeClock::ticks_elapsed() const {
  std::int64_t ns = world_.now().count();
  // Whole hours are split off because multiplying the full time by 65536 would overflow 64 bits
  // after about 39 hours.
  return ns / ns_per_hour * 65536 + (ns % ns_per_hour) * 65536 / ns_per_hour;
}

std::string FakeClock::time_of_day() {
  auto s = (start_seconds_ + std::chrono::duration_cast<std::chrono::seconds>(world_.now()).count()) % 86400;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
                static_cast<int>(s % 60));
  return text;
}

std::uint16_t FakeClock::read_tick_count() {
  world_.note_poll("clock read_tick_count");
  // The cast wraps the counter: started at 65535, it reads 0 one tick later.
  return static_cast<std::uint16_t>(start_tick_ + ticks_elapsed());
}

void FakeClock::wait_for_tick_change() {
  world_.at_wait(Wait::clock);
  world_.note_idle();
  world_.advance_to(tick_boundary(ticks_elapsed() + 1));
}

std::chrono::nanoseconds FakeClock::time_to_tick_change() { return tick_boundary(ticks_elapsed() + 1) - world_.now(); }

void FakeClock::sleep(std::chrono::nanoseconds how_long) {
  world_.at_wait(Wait::clock);
  world_.note_idle();
  world_.advance_by(how_long);
}

void FakeIdle::idle_at_most(std::chrono::nanoseconds at_most) {
  world_.count_idle();
  world_.at_wait(Wait::idle);
  world_.note_idle();
  if (!world_.has_events()) world_.note_quiet_idle();
  // A negative limit counts as zero. With a limit of 80 ms and an event due in 20 ms, the cap
  // gives 50 and the event then cuts it to 20.
  auto deadline = world_.now() + std::clamp<Time>(at_most, Time{0}, timeout);
  if (auto next = world_.next_event_time(); next && *next < deadline) deadline = *next;
  world_.advance_to(deadline);
}

ScriptedKeyboard::ScriptedKeyboard(VirtualWorld& world) : world_(world) {
  world_.add_pending_source([this] { return !keys_.empty(); });
}

void ScriptedKeyboard::type(std::string_view characters) {
  for (char c : characters) keys_.push_back(Key::character(c));
}

void ScriptedKeyboard::press(Key key) { keys_.push_back(key); }

void ScriptedKeyboard::press_at(Time when, Key key) {
  world_.at(when, [this, key] { keys_.push_back(key); });
}

void ScriptedKeyboard::type_at(Time when, std::string_view characters) {
  // The text is copied because the caller's characters may be gone when the event runs.
  world_.at(when, [this, text = std::string(characters)] { type(text); });
}

Key ScriptedKeyboard::poll() {
  world_.note_poll("keyboard poll");
  if (keys_.empty()) return {};
  const Key key = keys_.front();
  keys_.pop_front();
  return key;
}

Key ScriptedKeyboard::wait() {
  world_.at_wait(Wait::key);
  world_.note_idle();
  // An event need not press a key, so events run until one does. When none are left the wait could
  // never end; ADD_FAILURE() only records that, and the throw is what stops the run.
  while (keys_.empty()) {
    if (!world_.run_next_event()) {
      ADD_FAILURE() << "waited for a key with the keyboard script empty, waiting for "
                    << (world_.waiting_for().empty() ? std::string("nothing") : world_.waiting_for()) << "\n"
                    << world_.describe();
      throw RunAborted("keyboard script ran dry");
    }
  }
  return poll();
}

}  // namespace ferrule::fake

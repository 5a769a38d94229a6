// Clock, idle and keyboard on the virtual world.
#pragma once

#include <deque>
#include <string>

#include "platform/clock.hpp"
#include "platform/idle.hpp"
#include "platform/keyboard.hpp"
#include "support/virtual_world.hpp"

namespace ferrule::fake {

// Time of day starts at `start_seconds` after midnight on `date`; the tick
// counter starts at `start_tick` (so a test can start a wait just before the wrap).
class FakeClock : public Clock {
 public:
  explicit FakeClock(VirtualWorld& world, int start_seconds = 12 * 3600, std::uint16_t start_tick = 0,
                     std::string date = "12-22-2026")
      : world_(world), start_seconds_(start_seconds), start_tick_(start_tick), date_(std::move(date)) {}

  std::string time_of_day() override;
  std::string date() override { return date_; }
  std::uint16_t read_tick_count() override;
  void wait_for_tick_change() override;
  std::chrono::nanoseconds time_to_tick_change() override;
  void sleep(std::chrono::nanoseconds how_long) override;
  std::chrono::nanoseconds elapsed() override { return world_.now(); }

  std::int64_t ticks_elapsed() const;  // whole ticks since virtual time 0

 private:
  VirtualWorld& world_;
  int start_seconds_;
  std::uint16_t start_tick_;
  std::string date_;
};

// Idle jumps to the earlier of 50 ms later and the next event. Where a run
// ends is the rig's business (through the wait hook), not the idle's.
class FakeIdle : public Idle {
 public:
  static constexpr Time timeout = 50ms;
  explicit FakeIdle(VirtualWorld& world) : world_(world) {}
  void idle() override { idle_at_most(timeout); }
  // No later than `at_most`, nor than 50 ms.
  void idle_at_most(std::chrono::nanoseconds at_most) override;

 private:
  VirtualWorld& world_;
};

// Keys typed now or at a virtual time. A blocking wait with the script empty
// fails the test and names what was on the screen.
class ScriptedKeyboard : public Keyboard {
 public:
  explicit ScriptedKeyboard(VirtualWorld& world);

  void type(std::string_view characters);  // one key per character
  void press(Key key);
  void press_extended(int scan_code) { press(Key::extended(scan_code)); }
  void press_at(Time when, Key key);
  void type_at(Time when, std::string_view characters);
  bool empty() const { return keys_.empty(); }

  Key poll() override;
  Key wait() override;

 private:
  VirtualWorld& world_;
  std::deque<Key> keys_;
};

}  // namespace ferrule::fake

// One virtual world for all fakes: virtual time and a time-ordered queue of
// scheduled events (keys, bytes from the remote, printer state changes).
// Time moves only when the program waits or idles: it jumps to the earlier of
// the deadline and the next event, so every run is exact and repeatable.
//
// Three guards make the fakes catch real faults:
// - the run ends (RunFinished) when the program idles with nothing scheduled
//   and nothing pending;
// - a poll loop that polls many times without idling fails ("poll loop without
//   idle"), which catches CPU spinning;
// - a virtual-time budget per test catches endless loops.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ferrule::fake {

using Time = std::chrono::nanoseconds;
using namespace std::chrono_literals;

// Thrown to end a run; tests catch it through run_until_idle-style helpers.
struct RunFinished : std::runtime_error {
  RunFinished() : std::runtime_error("run finished: idle with nothing scheduled") {}
};
// Thrown after a guard reported a test failure, to stop the program under test.
struct RunAborted : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class VirtualWorld {
 public:
  static constexpr int max_polls_without_idle = 100000;

  Time now() const { return now_; }
  void at(Time when, std::function<void()> event);
  void after(Time delay, std::function<void()> event) { at(now_ + delay, std::move(event)); }
  bool has_events() const { return !events_.empty(); }
  std::optional<Time> next_event_time() const;

  // Moves time to `t`, running every event due on the way, in time order
  // (events scheduled for the same time run in the order they were scheduled).
  void advance_to(Time t);
  void advance_by(Time d) { advance_to(now_ + d); }
  // Runs the next event, moving time to it. False when there is none.
  bool run_next_event();

  // Something that holds input the program has not taken yet (a typed key).
  void add_pending_source(std::function<bool()> pending) { sources_.push_back(std::move(pending)); }
  bool quiescent() const;

  void note_poll();  // a non-blocking poll of some source
  void note_idle() { polls_since_idle_ = 0; }
  int idle_count() const { return idles_; }
  void count_idle() { ++idles_; }

  void set_budget(Time budget) { budget_ = budget; }
  // Describes the screen in failure messages (set by the fake console's owner).
  void set_describer(std::function<std::string()> d) { describe_ = std::move(d); }
  std::string describe() const { return describe_ ? describe_() : std::string{}; }

 private:
  Time now_{0};
  Time budget_ = std::chrono::hours(48);
  std::uint64_t sequence_ = 0;
  std::multimap<std::pair<Time, std::uint64_t>, std::function<void()>> events_;
  std::vector<std::function<bool()>> sources_;
  std::function<std::string()> describe_;
  int polls_since_idle_ = 0;
  int idles_ = 0;
};

}  // namespace ferrule::fake

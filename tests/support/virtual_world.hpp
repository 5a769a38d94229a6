// One virtual world for all fakes: virtual time and a time-ordered queue of
// scheduled events (keys, bytes from the remote, printer state changes).
// Time moves only when the program waits or idles: it jumps to the earlier of
// the deadline and the next event, so every run is exact and repeatable.
//
// Three guards make the fakes catch real faults:
// - every wait of the program (idle, a blocking key read, a clock wait) first
//   asks the wait hook, through which the rig ends a run where the test said;
//   a wait anywhere else lets the world go on;
// - a poll loop that polls many times without idling fails ("poll loop without
//   idle") and names the sources it polled, which catches CPU spinning;
// - idling with nothing scheduled for longer than the quiet limit fails (a
//   program that waits forever), and so does passing the overall budget.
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

// Thrown after a guard reported a test failure, to stop the program under test.
struct RunAborted : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The kinds of wait a program makes.
enum class Wait { idle, key, clock };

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
  // Runs events in time order until `done` holds, stopping at the event that
  // made it hold, or moves time to `deadline` when none does.
  void advance_until(const std::function<bool()>& done, Time deadline);

  // Something that holds input the program has not taken yet (a typed key).
  void add_pending_source(std::function<bool()> pending) { sources_.push_back(std::move(pending)); }
  bool input_pending() const;
  // Nothing scheduled and nothing pending.
  bool quiescent() const { return events_.empty() && !input_pending(); }

  // A non-blocking poll of `source` ("serial nothing_waiting", "keyboard poll").
  void note_poll(const char* source);
  void note_idle();
  int idle_count() const { return idles_; }
  void count_idle() { ++idles_; }

  // Called by the fakes at the start of every wait of the program.
  void set_wait_hook(std::function<void(Wait)> hook) { wait_hook_ = std::move(hook); }
  void at_wait(Wait w) {
    if (wait_hook_) wait_hook_(w);
  }
  // What the current run waits for, named in failure messages.
  void set_waiting_for(std::string what) { waiting_for_ = std::move(what); }
  const std::string& waiting_for() const { return waiting_for_; }

  // An idle with nothing scheduled and nothing pending: time goes on, but
  // not past the quiet limit.
  void note_quiet_idle();
  void reset_quiet() { quiet_since_.reset(); }
  void set_quiet_limit(Time limit) { quiet_limit_ = limit; }
  void set_budget(Time budget) { budget_ = budget; }
  // Describes the screen in failure messages (set by the fake console's owner).
  void set_describer(std::function<std::string()> d) { describe_ = std::move(d); }
  std::string describe() const { return describe_ ? describe_() : std::string{}; }

 private:
  Time now_{0};
  Time budget_ = std::chrono::hours(48);
  Time quiet_limit_ = std::chrono::minutes(10);
  std::optional<Time> quiet_since_;
  std::uint64_t sequence_ = 0;
  std::multimap<std::pair<Time, std::uint64_t>, std::function<void()>> events_;
  std::vector<std::function<bool()>> sources_;
  std::function<std::string()> describe_;
  std::function<void(Wait)> wait_hook_;
  std::string waiting_for_;
  int polls_since_idle_ = 0;
  std::map<std::string, int> polled_;  // polls since the last idle, by source
  int idles_ = 0;
};

}  // namespace ferrule::fake

/*
 * Runs scheduled events in time order on a virtual clock and stops a program that would otherwise
 * go on forever. run_next_event and advance_until both move time through advance_to. Three guards
 * add a test failure and throw RunAborted: the time budget, too many polls without an idle, and
 * idling too long with nothing scheduled.
 */
#include "support/virtual_world.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace ferrule::fake {

void VirtualWorld::at(Time when, std::function<void()> event) {
  // A time already past becomes now, so the clock does not run backwards. The sequence number
  // keeps events of equal time in the order they were added.
  if (when < now_) when = now_;
  events_.emplace(std::make_pair(when, sequence_++), std::move(event));
}

std::optional<Time> VirtualWorld::next_event_time() const {
  if (events_.empty()) return std::nullopt;
  return events_.begin()->first.first;
}

void VirtualWorld::advance_to(Time t) {
  if (t > budget_) {
    ADD_FAILURE() << "virtual-time budget of " << std::chrono::duration_cast<std::chrono::seconds>(budget_).count()
                  << " s exceeded (endless loop?)\n"
                  << describe();
    throw RunAborted("virtual-time budget exceeded");
  }
  while (!events_.empty() && events_.begin()->first.first <= t) {
    auto it = events_.begin();
    now_ = it->first.first;
    auto event = std::move(it->second);
    // Removed before it runs, since the event may schedule others; those due by t also run in this
    // loop.
    events_.erase(it);
    quiet_since_.reset();
    event();
  }
  if (t > now_) now_ = t;
}

bool VirtualWorld::run_next_event() {
  auto t = next_event_time();
  if (!t) return false;
  advance_to(*t);
  return true;
}

void VirtualWorld::advance_until(const std::function<bool()>& done, Time deadline) {
  while (!done()) {
    auto t = next_event_time();
    if (!t || *t > deadline) {
      // With a deadline already past, max keeps the time where it is.
      advance_to(std::max(deadline, now_));
      return;
    }
    advance_to(*t);
  }
}

bool VirtualWorld::input_pending() const {
  for (const auto& pending : sources_)
    if (pending()) return true;
  return false;
}

void VirtualWorld::note_poll(const char* source) {
  ++polled_[source];
  if (++polls_since_idle_ <= max_polls_without_idle) return;
  std::string sources;
  for (const auto& [name, count] : polled_) sources += "\n  " + name + ": " + std::to_string(count);
  polls_since_idle_ = 0;
  polled_.clear();
  ADD_FAILURE() << "poll loop without idle: " << max_polls_without_idle << " polls and no idle call, polled:" << sources
                << "\n"
                << describe();
  throw RunAborted("poll loop without idle");
}

void VirtualWorld::note_idle() {
  polls_since_idle_ = 0;
  polled_.clear();
}

void VirtualWorld::note_quiet_idle() {
  // Marks the start of a quiet stretch; advance_to clears it whenever an event runs.
  if (!quiet_since_) quiet_since_ = now_;
  if (now_ - *quiet_since_ < quiet_limit_) return;
  ADD_FAILURE() << "idled " << std::chrono::duration_cast<std::chrono::seconds>(now_ - *quiet_since_).count()
                << " s of virtual time with nothing scheduled, waiting for "
                << (waiting_for_.empty() ? std::string("nothing") : waiting_for_) << "\n"
                << describe();
  quiet_since_.reset();
  throw RunAborted("idle with nothing scheduled");
}

}  // namespace ferrule::fake

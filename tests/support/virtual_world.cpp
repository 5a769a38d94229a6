#include "support/virtual_world.hpp"

#include <gtest/gtest.h>

namespace ferrule::fake {

void VirtualWorld::at(Time when, std::function<void()> event) {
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
    events_.erase(it);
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

bool VirtualWorld::quiescent() const {
  if (!events_.empty()) return false;
  for (const auto& pending : sources_)
    if (pending()) return false;
  return true;
}

void VirtualWorld::note_poll() {
  if (++polls_since_idle_ > max_polls_without_idle) {
    polls_since_idle_ = 0;
    ADD_FAILURE() << "poll loop without idle: " << max_polls_without_idle << " polls and no idle call\n" << describe();
    throw RunAborted("poll loop without idle");
  }
}

}  // namespace ferrule::fake

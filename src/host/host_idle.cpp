/*
 * Runs one poll(2) per wait: first a drawing hook, then the descriptors of watches and sources
 * with the nearest time limit, then the callbacks of those that were ready. A wait may return with
 * nothing done, so callers must loop and look for work themselves.
 */
#include "host/host_idle.hpp"

#include <poll.h>

#include <algorithm>
#include <limits>

namespace ferrule::host {

void HostIdle::add_wake_fd(int fd, std::function<void()> on_ready) {
  for (auto& watch : watches_) {
    if (watch.fd == fd) {
      watch.on_ready = std::move(on_ready);
      return;
    }
  }
  watches_.push_back(Watch{fd, std::move(on_ready)});
}

void HostIdle::remove_wake_fd(int fd) {
  std::erase_if(watches_, [fd](const Watch& watch) { return watch.fd == fd; });
}

int HostIdle::timeout_ms() const {
  std::optional<Clock::time_point> first;
  for (const auto& due : deadlines_) {
    auto when = due();
    if (when && (!first || *when < *first)) first = when;
  }
  if (!first) return -1;
  // With 0.4 ms left this gives 1, not 0, which would make the caller spin until the deadline. A
  // deadline already past is clamped to 0, since a negative timeout would block without limit.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*first - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
}

void HostIdle::idle_at_most(std::chrono::nanoseconds at_most) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(at_most).count();
  wait(static_cast<int>(std::clamp<long long>(ms, 0, std::numeric_limits<int>::max())));
}

void HostIdle::wait(int limit_ms) {
  // The test for >= 0 keeps the unlimited -1 out of the brief case. Without a brief hook a short
  // wait uses the ordinary one.
  if (limit_ms >= 0 && limit_ms <= brief_ms && before_brief_block_) {
    before_brief_block_();
  } else if (before_block_) {
    before_block_();
  }
  std::vector<pollfd> fds;
  fds.reserve(watches_.size() + sources_.size());
  for (const auto& watch : watches_) fds.push_back(pollfd{watch.fd, POLLIN, 0});
  // A source at -1 is ignored by poll(2) and keeps its place.
  for (const auto& source : sources_) fds.push_back(pollfd{source.fd(), POLLIN, 0});
  // Asked after the hook, so the time it took is already off.
  int timeout = timeout_ms();
  if (limit_ms >= 0 && (timeout < 0 || limit_ms < timeout)) timeout = limit_ms;
  int ready = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), timeout);
  if (ready <= 0) return;  // something due, or a signal: the caller's loop simply polls again
  const std::size_t first_source = fds.size() - sources_.size();
  // Sources sit behind the watches in their own order: with 4 watches and 2 sources, fds[5]
  // belongs to sources_[1].
  for (std::size_t i = first_source; i < fds.size(); ++i) {
    if (fds[i].fd >= 0 && fds[i].revents != 0) sources_[i - first_source].on_ready();
  }
  fds.resize(first_source);
  // Callbacks may add or remove watches, so collect first and look them up again.
  std::vector<int> readable, dead;
  for (const auto& p : fds) {
    if (p.revents == 0) continue;
    readable.push_back(p.fd);
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) dead.push_back(p.fd);
  }
  for (int fd : readable) {
    auto it = std::find_if(watches_.begin(), watches_.end(), [fd](const Watch& w) { return w.fd == fd; });
    // Skips a watch that an earlier callback removed, and one that serves only to end the poll.
    if (it == watches_.end() || !it->on_ready) continue;
    auto callback = it->on_ready;  // a copy: the callback may replace itself
    callback();
  }
  for (int fd : dead) remove_wake_fd(fd);
}

}  // namespace ferrule::host

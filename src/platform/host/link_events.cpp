/*
 * Each event is an eventfd counter: signal adds one, waking a poll on it, and drain zeroes it, so
 * repeated signals merge into one wake.
 */
#include "platform/host/link_events.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace ferrule::host {

LinkEvents::LinkEvents() : input_fd_(make_eventfd()), room_fd_(make_eventfd()) {}

LinkEvents::~LinkEvents() {
  if (input_fd_ >= 0) ::close(input_fd_);
  if (room_fd_ >= 0) ::close(room_fd_);
}

int LinkEvents::make_eventfd() { return ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

void LinkEvents::wait_room(std::chrono::nanoseconds at_most) const {
  // Rounded up: 200 µs becomes 1 ms, where 0 would make poll return at once.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(at_most).count();
  pollfd fd{room_fd_, POLLIN, 0};
  // Clamped because poll takes a negative timeout as endless.
  if (::poll(&fd, 1, static_cast<int>(std::clamp<long long>(ms, 0, 60'000))) > 0) clear_room();
}

void LinkEvents::signal(int fd) {
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
}

void LinkEvents::drain(int fd) {
  std::uint64_t count;
  // With nothing raised, a descriptor from make_eventfd fails here instead of blocking.
  [[maybe_unused]] auto n = ::read(fd, &count, sizeof count);
}

}  // namespace ferrule::host

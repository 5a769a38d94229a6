#include "host/serial/link_events.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace ferrule::host {

WakeEvent::WakeEvent() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeEvent::~WakeEvent() {
  if (fd_ >= 0) ::close(fd_);
}

void WakeEvent::signal() {
  if (raised_.exchange(true)) return;
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
}

void WakeEvent::clear() {
  // Read first: a signal between the read and the store finds the event
  // still raised and the waiter, looking after this, sees what it signals.
  std::uint64_t count;
  [[maybe_unused]] auto n = ::read(fd_, &count, sizeof count);
  raised_.store(false);
}

void LinkEvents::wait_room(std::chrono::nanoseconds at_most) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(at_most).count();
  pollfd fd{room_.fd(), POLLIN, 0};
  if (::poll(&fd, 1, static_cast<int>(std::clamp<long long>(ms, 0, 60'000))) > 0) clear_room();
}

}  // namespace ferrule::host

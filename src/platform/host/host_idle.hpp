// Idle on Linux: poll(2) on the descriptors that can bring work (the keyboard,
// the serial service's input event) with a short timeout. Before it blocks it
// runs a hook, the console's present, so the screen is up to date whenever the
// program waits.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "platform/idle.hpp"

namespace ferrule::host {

class HostIdle : public Idle {
 public:
  explicit HostIdle(std::chrono::milliseconds timeout = std::chrono::milliseconds(50)) : timeout_(timeout) {}

  // `on_ready` runs after a poll that found `fd` readable (to clear an
  // eventfd, say). Adding an fd again replaces its callback. An fd that hangs
  // up or fails is reported once and then no longer watched, so a closed
  // terminal cannot make idle return at once for ever.
  void add_wake_fd(int fd, std::function<void()> on_ready = {});
  void remove_wake_fd(int fd);
  void set_before_block(std::function<void()> hook) { before_block_ = std::move(hook); }

  void idle() override;

 private:
  struct Watch {
    int fd;
    std::function<void()> on_ready;
  };
  std::chrono::milliseconds timeout_;
  std::vector<Watch> watches_;
  std::function<void()> before_block_;
};

}  // namespace ferrule::host

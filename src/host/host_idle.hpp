// Idle on Linux: poll(2) on the descriptors that can bring work (the keyboard,
// the serial service's input event, the resize event) with no timeout, unless
// a deadline source names a time when something is due (a lone ESC resolves,
// a background note ends): then until that time. Before it blocks it runs a
// hook, the console's present, so the screen is up to date whenever the
// program waits.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "platform/idle.hpp"

namespace ferrule::host {

class HostIdle : public Idle {
 public:
  using Clock = std::chrono::steady_clock;
  // When something is due; nothing when nothing is.
  using Deadline = std::function<std::optional<Clock::time_point>()>;

  // `on_ready` runs after a poll that found `fd` readable (to clear an
  // eventfd, say). Adding an fd again replaces its callback. An fd that hangs
  // up or fails is reported once and then no longer watched, so a closed
  // terminal cannot make idle return at once for ever.
  void add_wake_fd(int fd, std::function<void()> on_ready = {});
  void remove_wake_fd(int fd);
  // A descriptor that may change or be absent (-1), asked for before each
  // wait; `on_ready` runs when it was readable. Kept however it fails: its
  // owner gives -1 while it has nothing to offer.
  void add_wake_source(std::function<int()> fd, std::function<void()> on_ready) {
    sources_.push_back(Source{std::move(fd), std::move(on_ready)});
  }
  void add_deadline(Deadline due) { deadlines_.push_back(std::move(due)); }
  void set_before_block(std::function<void()> hook) { before_block_ = std::move(hook); }
  // Instead of that hook before a wait the caller bounds by a tick or less
  // (a transfer between two blocks): the screen need not be drawn for each.
  void set_before_brief_block(std::function<void()> hook) { before_brief_block_ = std::move(hook); }
  static constexpr int brief_ms = 60;

  // What the next idle() would wait at most, in milliseconds; -1 for no limit.
  int timeout_ms() const;

  void idle() override { wait(-1); }
  void idle_at_most(std::chrono::nanoseconds at_most) override;

 private:
  void wait(int limit_ms);  // -1: no limit of the caller's

  struct Watch {
    int fd;
    std::function<void()> on_ready;
  };
  std::vector<Watch> watches_;
  struct Source {
    std::function<int()> fd;
    std::function<void()> on_ready;
  };
  std::vector<Source> sources_;
  std::vector<Deadline> deadlines_;
  std::function<void()> before_block_;
  std::function<void()> before_brief_block_;
};

}  // namespace ferrule::host

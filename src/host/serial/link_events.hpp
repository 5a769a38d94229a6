// The two events a serial link raises for the program's idle, shared by the
// links of both adapters: bytes arrived in the receive buffer, and a send
// queue the port found full has room again. Each is a WakeEvent the idle
// service polls; the program clears it when it wakes.
#pragma once

#include <atomic>
#include <chrono>

namespace ferrule::host {

// An eventfd raised once until cleared: signals while it is raised make no
// system call, so a busy sender costs its waiter nothing more.
class WakeEvent {
 public:
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  int fd() const { return fd_; }
  void signal();
  // The waiter clears before it looks at what it waits for.
  void clear();

 private:
  int fd_;
  std::atomic<bool> raised_{false};
};

class LinkEvents {
 public:
  int input_fd() const { return input_.fd(); }
  int room_fd() const { return room_.fd(); }
  void signal_input() { input_.signal(); }
  void signal_room() { room_.signal(); }
  void clear_input() { input_.clear(); }
  void clear_room() { room_.clear(); }
  // Until the room event is raised or `at_most` has passed; clears it.
  void wait_room(std::chrono::nanoseconds at_most);

 private:
  WakeEvent input_;
  WakeEvent room_;
};

}  // namespace ferrule::host

// The two events a serial link raises for the program's idle, shared by the
// links of both adapters: bytes arrived in the receive buffer, and a send
// queue the device found full has room again. Each is an eventfd the idle
// service polls; the program clears it when it wakes.
#pragma once

#include <chrono>

namespace ferrule::host {

class LinkEvents {
 public:
  LinkEvents();
  ~LinkEvents();
  LinkEvents(const LinkEvents&) = delete;
  LinkEvents& operator=(const LinkEvents&) = delete;

  int input_fd() const { return input_fd_; }
  int room_fd() const { return room_fd_; }
  void signal_input() const { signal(input_fd_); }
  void signal_room() const { signal(room_fd_); }
  void clear_input() const { drain(input_fd_); }
  void clear_room() const { drain(room_fd_); }
  // Until the room event is raised or `at_most` has passed; clears it.
  void wait_room(std::chrono::nanoseconds at_most) const;

  // For a link's own wake-up descriptor.
  static int make_eventfd();
  static void signal(int fd);
  static void drain(int fd);

 private:
  int input_fd_;
  int room_fd_;
};

}  // namespace ferrule::host

// A program on the remote side of the line (lrzsz's sx or rx, say): it runs
// on a pty pair of its own in its own folder, and a thread relays bytes both
// ways between its pty and the session's line until the peer goes away. The
// session must hold its line meanwhile (Session::hold_line), so that only the
// relay reads it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ferrule::e2e {

class LinePeer {
 public:
  LinePeer(int line_fd, std::vector<std::string> argv, std::string folder);
  ~LinePeer();  // stops the relay; a program still running is killed (by its PID)
  LinePeer(const LinePeer&) = delete;
  LinePeer& operator=(const LinePeer&) = delete;

  // The exit status (128 + signal for a signal); nothing while still running at the timeout.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  bool running();
  // Bytes relayed so far, from the line to the peer and back.
  std::size_t to_peer() const { return to_peer_; }
  std::size_t from_peer() const { return from_peer_; }
  // The longest spell without a byte either way since the first one: a stall.
  std::chrono::milliseconds longest_quiet() const { return std::chrono::milliseconds(longest_quiet_ms_.load()); }
  // What the program wrote to its standard error.
  std::string log() const;
  // Whether a program of that name can be found on PATH.
  static bool available(const std::string& name);

 private:
  void relay();

  int line_fd_;
  int master_fd_ = -1;
  int slave_fd_ = -1;  // held, so the pty stays up when the program closes it
  int stop_fd_ = -1;
  int pid_fd_ = -1;
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string log_path_;
  std::atomic<std::size_t> to_peer_{0}, from_peer_{0};
  std::atomic<long> longest_quiet_ms_{0};
  std::thread thread_;
};

}  // namespace ferrule::e2e

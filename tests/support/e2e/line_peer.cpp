#include "support/e2e/line_peer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/pty_pair.hpp"

namespace ferrule::e2e {
namespace {

// Moves what `from` has into `pending`, and what fits of `pending` into `to`.
// False once `from` is gone.
bool pull(int from, std::string& pending, std::atomic<std::size_t>& count) {
  char buf[4096];
  const ssize_t n = ::read(from, buf, sizeof buf);
  if (n > 0) {
    pending.append(buf, static_cast<std::size_t>(n));
    count += static_cast<std::size_t>(n);
    return true;
  }
  return n < 0 && (errno == EAGAIN || errno == EINTR);
}

void push(int to, std::string& pending) {
  const ssize_t n = ::write(to, pending.data(), pending.size());
  if (n > 0) pending.erase(0, static_cast<std::size_t>(n));
}

}  // namespace

bool LinePeer::available(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

LinePeer::LinePeer(int line_fd, std::vector<std::string> argv, std::string folder) : line_fd_(line_fd) {
  const fake::PtyPair pair = fake::open_pty_pair({.open_slave = true, .raw_slave = true, .nonblocking_master = true});
  if (pair.master < 0) throw std::runtime_error("peer pty");
  master_fd_ = pair.master;
  slave_fd_ = pair.slave;
  const std::string slave = pair.slave_path;
  stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  log_path_ = folder + "/peer.log";

  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    setsid();
    const int tty = ::open(slave.c_str(), O_RDWR);
    const int log = ::open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (tty < 0 || chdir(folder.c_str()) != 0) _exit(126);
    dup2(tty, 0);
    dup2(tty, 1);
    if (log >= 0) dup2(log, 2);
    execvp(args[0], args.data());
    _exit(127);
  }
  pid_fd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  thread_ = std::thread([this] { relay(); });
}

LinePeer::~LinePeer() {
  if (running()) {
    kill(pid_, SIGKILL);
    wait_exit(std::chrono::milliseconds(2000));
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(stop_fd_, &one, sizeof one);
  // Joined before the descriptors close, so the relay cannot poll one that is gone; the line
  // itself stays open for its owner.
  if (thread_.joinable()) thread_.join();
  for (int fd : {master_fd_, slave_fd_, stop_fd_, pid_fd_})
    if (fd >= 0) ::close(fd);
}

void LinePeer::relay() {
  std::string to_peer, to_line;
  std::optional<std::chrono::steady_clock::time_point> last_byte;
  for (;;) {
    pollfd fds[3] = {{stop_fd_, POLLIN, 0}, {line_fd_, 0, 0}, {master_fd_, 0, 0}};
    // Input is asked for only while the buffer is below 65536 bytes, so with reads of 4096 it
    // holds at most 69631, and a slow reader holds back the sender.
    if (to_peer.size() < 65536) fds[1].events |= POLLIN;
    if (!to_line.empty()) fds[1].events |= POLLOUT;
    if (to_line.size() < 65536) fds[2].events |= POLLIN;
    if (!to_peer.empty()) fds[2].events |= POLLOUT;
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) return;
    if ((fds[1].revents | fds[2].revents) & POLLIN) {
      const auto now = std::chrono::steady_clock::now();
      // The first arrival only sets the mark. Later, a read 250 ms after the previous one counts
      // as 250 ms of quiet.
      if (last_byte) {
        const long quiet =
            static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(now - *last_byte).count());
        if (quiet > longest_quiet_ms_) longest_quiet_ms_ = quiet;
      }
      last_byte = now;
    }
    if ((fds[1].revents & POLLIN) && !pull(line_fd_, to_peer, to_peer_)) return;
    if ((fds[2].revents & POLLIN) && !pull(master_fd_, to_line, from_peer_)) return;
    if ((fds[1].revents & POLLOUT) && !to_line.empty()) push(line_fd_, to_line);
    if ((fds[2].revents & POLLOUT) && !to_peer.empty()) push(master_fd_, to_peer);
  }
}

bool LinePeer::running() {
  // Once reaped, the status is kept, since a second waitpid would find no such child.
  if (status_) return false;
  int st = 0;
  if (waitpid(pid_, &st, WNOHANG) == pid_) {
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return false;
  }
  return true;
}

std::optional<int> LinePeer::wait_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (running()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // running() is asked once more after the last poll, so an exit just at the deadline still
    // counts.
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{pid_fd_, POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(left.count()));
  }
  return status_;
}

std::string LinePeer::log() const {
  std::ifstream in(log_path_);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace ferrule::e2e

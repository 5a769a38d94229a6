/*
 * Runs one child program at a time and exchanges bytes with it through a nonblocking socket.
 * start() sets up the descriptors and forks; the caller then alternates read() and write() and
 * asks finished() until it gives a status. stop() ends whatever still runs and closes the
 * descriptors, and both start() and the destructor go through it.
 */
#include "host/programs/socket_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace ferrule::host {
namespace {

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

// The sources hold `this` and HostIdle cannot remove them, so the idle must not wait again once
// this object is gone.
SocketProgram::SocketProgram(HostIdle& idle) {
  // The sources give -1 while no program runs, so an idle program never wakes for them.
  idle.add_wake_source([this] { return output_ended_ ? -1 : master_; }, [] {});
  // Emptied as it arrives, since a full pipe would block the child.
  idle.add_wake_source([this] { return errors_; }, [this] { read_errors(); });
  // A pidfd stays readable after the child has ended, so it is left out once the status is known;
  // otherwise every wait would return at once.
  idle.add_wake_source([this] { return status_ ? -1 : pidfd_; }, [] {});
}

SocketProgram::~SocketProgram() { stop(); }

std::string SocketProgram::find_on_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t from = 0;
  // The <= lets an empty last entry count: "/bin:" is tried as "/bin" and then as the current
  // folder.
  while (from <= dirs.size()) {
    const std::size_t to = std::min(dirs.find(':', from), dirs.size());
    const std::string dir = dirs.substr(from, to - from);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    from = to + 1;
  }
  return "";
}

bool SocketProgram::available(const std::string& name) { return !find_on_path(name).empty(); }

bool SocketProgram::start(const std::vector<std::string>& argv, const std::string& folder) {
  // Comes before the resets, because it still reads the old program's errors into error_text_.
  stop();
  message_.clear();
  error_text_.clear();
  status_.reset();
  ended_at_.reset();
  output_ended_ = false;
  const std::string path = argv.empty() ? "" : find_on_path(argv[0]);
  if (path.empty()) {
    message_ = (argv.empty() ? std::string("no program") : argv[0]) + ": not found";
    return false;
  }
  // A socket pair rather than a pty: lrzsz ends with a flush of its tty that
  // on a pty throws away what the other side has not read yet (its last ACK).
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    message_ = std::string("no socket pair: ") + std::strerror(errno);
    return false;
  }
  master_ = pair[0];
  int slave = pair[1];
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    message_ = std::string("no pipe: ") + std::strerror(errno);
    ::close(slave);
    close_all();
    return false;
  }
  // Built before the fork, so the child need not allocate; cargs points into args.
  std::vector<std::string> args = argv;
  std::vector<char*> cargs;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setsid();
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    ::dup2(pipe_fds[1], 2);
    if (slave > 2) ::close(slave);
    // Nothing of the terminal's (the line, the keyboard, the events) goes with it.
    ::syscall(SYS_close_range, 3U, ~0U, 0U);
    // _exit skips the inherited atexit handlers, among which the exit guard's would restore the
    // terminal while the parent still uses it.
    if (::chdir(folder.c_str()) != 0) _exit(126);
    ::execv(path.c_str(), cargs.data());
    _exit(127);
  }
  ::close(slave);
  ::close(pipe_fds[1]);
  // The parent's copies of the child's ends are closed by now; while one stayed open, neither
  // descriptor would ever report its end.
  errors_ = pipe_fds[0];
  if (pid_ < 0) {
    message_ = std::string("cannot start ") + argv[0] + ": " + std::strerror(errno);
    close_all();
    return false;
  }
  set_nonblocking(master_);
  set_nonblocking(errors_);
  // On failure this is -1, which poll ignores; finished() does not need it, as it asks waitpid.
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  return true;
}

std::string SocketProgram::read(std::size_t max) {
  if (master_ < 0 || output_ended_ || max == 0) return {};
  std::string out(max, '\0');
  const ssize_t n = ::read(master_, out.data(), max);
  if (n > 0) {
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  // An empty result also means "nothing yet", so only this flag records the end.
  if (n == 0 || (errno != EAGAIN && errno != EINTR)) output_ended_ = true;  // its end is closed
  return {};
}

std::size_t SocketProgram::write(std::string_view bytes) {
  if (master_ < 0 || status_ || bytes.empty()) return 0;
  // May take fewer bytes than given, or none when the buffer is full; the caller keeps the rest.
  // MSG_NOSIGNAL turns a closed peer into a plain error.
  const ssize_t n = ::send(master_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void SocketProgram::read_errors() {
  if (errors_ < 0) return;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(errors_, buf, sizeof buf);
    if (n > 0) {
      error_text_.append(buf, static_cast<std::size_t>(n));
      // At 8200 bytes the first 4104 go, leaving the newest 4096.
      if (error_text_.size() > 8192) error_text_.erase(0, error_text_.size() - 4096);
      continue;
    }
    if (n == 0) {
      ::close(errors_);
      errors_ = -1;
    }
    return;
  }
}

void SocketProgram::reap(bool block) {
  // A child can be reaped only once, so a known status is final.
  if (pid_ <= 0 || status_) return;
  int st = 0;
  // A child killed by SIGKILL (9) yields 137.
  if (::waitpid(pid_, &st, block ? 0 : WNOHANG) == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

std::optional<int> SocketProgram::finished() {
  reap(false);
  if (!status_) return std::nullopt;
  // Its last bytes first: the socket reads its end once they are all taken.
  if (!output_ended_ && master_ >= 0) {
    const auto now = std::chrono::steady_clock::now();
    if (!ended_at_) ended_at_ = now;
    // Another process may have inherited the child's end and keep it open, so the wait for the end
    // of output is limited to one second from the first call that saw the exit.
    if (now - *ended_at_ < std::chrono::seconds(1)) return std::nullopt;
  }
  read_errors();
  return status_;
}

std::string SocketProgram::last_message() {
  read_errors();
  if (!message_.empty()) return message_;
  // The last line that says something; lrzsz ends its lines with CR or LF.
  std::string text = error_text_;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  const auto cut = text.find_last_of("\r\n");
  // "sending\rdone\r\n" yields "done".
  return cut == std::string::npos ? text : text.substr(cut + 1);
}

void SocketProgram::stop() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGTERM);
    // Gives the child about half a second, in 10 ms steps, to act on SIGTERM.
    for (int i = 0; i < 50 && !status_; ++i) {
      reap(false);
      if (!status_) ::poll(nullptr, 0, 10);
    }
    if (!status_) {
      ::kill(pid_, SIGKILL);
      reap(true);
    }
  }
  read_errors();
  close_all();
}

void SocketProgram::close_all() {
  for (int* fd : {&master_, &errors_, &pidfd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  // Keeps later calls from signalling a number the system may have reused. status_ stays, so
  // finished() still answers after stop().
  pid_ = -1;
}

}  // namespace ferrule::host

#include "host/files/line_printer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/failure.hpp"

extern char** environ;

namespace ferrule::host {
namespace {

int printer_error(int e) {
  switch (e) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      // A full disk under the output file is reported as a printer out of paper.
      return err::out_of_paper;
    case EAGAIN:
    case ETIMEDOUT:
      return err::device_timeout;
    default:
      return err::device_fault;  // EPIPE (the command is gone), EIO, anything else
  }
}

[[noreturn]] void fail_printer(int e, const std::string& destination) {
  fail(printer_error(e), destination + ": " + std::strerror(e));
}

// A destination that cannot be had at all: the same trouble as no paper.
[[noreturn]] void fail_unavailable(int e, const std::string& destination) {
  fail(err::out_of_paper, destination + ": " + std::strerror(e));
}

std::string how_it_ended(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// SIGPIPE blocked for this thread while it writes, and a SIGPIPE the write
// raised taken away again, so a dead command shows as EPIPE only.
class SigpipeShield {
 public:
  SigpipeShield() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // Remembered so that the destructor removes a signal caused by the write, not one that was
    // already waiting.
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeShield() {
    if (!was_pending_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        timespec zero{0, 0};
        // Must come before the old mask returns, because unblocking would deliver the signal. The
        // zero time-out keeps this from waiting.
        sigtimedwait(&pipe_, nullptr, &zero);
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeShield(const SigpipeShield&) = delete;
  SigpipeShield& operator=(const SigpipeShield&) = delete;

 private:
  sigset_t pipe_{}, old_{};
  bool was_pending_ = false;
};

}  // namespace

LinePrinter::LinePrinter(std::map<int, std::string> destinations, std::chrono::milliseconds write_timeout)
    : destinations_(std::move(destinations)), write_timeout_(write_timeout) {}

LinePrinter::~LinePrinter() { release(); }

void LinePrinter::set_width(std::string_view device, int width) {
  int number = printer_number(device);
  if (number == 0) fail(err::device_unavailable, std::string(device) + " is not a printer");
  if (width < 1 || width > unlimited_printer_width)
    fail(err::illegal_function_call, "printer width " + std::to_string(width));
  // Kept per port and handed to lines_ by open, so a change doesn't touch a printer that is
  // already open.
  widths_[static_cast<std::size_t>(number)] = width;
}

void LinePrinter::open(std::string_view device, bool for_echo) {
  if (fd_ >= 0) fail(err::file_already_open, "the printer is open");
  int number = printer_number(device);
  auto it = destinations_.find(number);
  if (number == 0 || it == destinations_.end() || it->second.empty())
    fail(err::device_unavailable, std::string(device) + " is not connected to a file or command");
  const std::string& destination = it->second;
  if (destination.front() == '|') {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) fail_unavailable(errno, destination);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Errors follow output to /dev/null, so this has to come after the open of 1. Descriptors from
    // 3 up are closed last, when 0 to 2 are in place.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Blocked and ignored signals are inherited through exec, so the command gets an empty mask
    // and the default action for these three.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string command = destination.substr(1);
    std::vector<char*> argv = {const_cast<char*>("sh"), const_cast<char*>("-c"), command.data(), nullptr};
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[0]);
    // posix_spawn returns its error number instead of setting errno. A misspelt command isn't seen
    // here: the shell starts, then exits, and a later write reports it.
    if (spawned != 0) {
      ::close(ends[1]);
      fail_unavailable(spawned, destination);
    }
    // Non-blocking, so a command that stops reading ends in a time-out, not a hang.
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    fd_ = ends[1];
    child_ = pid;
  } else {
    int fd;
    // Appending keeps what earlier runs printed to the file.
    do fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) fail_unavailable(errno, destination);
    fd_ = fd;
  }
  destination_ = destination;
  lines_.start(widths_[static_cast<std::size_t>(number)], for_echo);
}

void LinePrinter::write(std::string_view text) {
  if (fd_ < 0) fail(err::bad_file_number, "the printer is not open");
  if (child_ > 0) {
    int status = 0;
    // Asks without waiting, before the text moves the column. The process is collected by this
    // call, so child_ is cleared to keep release from waiting for it again.
    if (::waitpid(child_, &status, WNOHANG) == child_) {
      child_ = -1;
      command_ended(status);
    }
  }
  std::string bytes = lines_.apply(text);
  std::string_view rest = bytes;
  SigpipeShield shield;
  // One limit for the whole text: partial writes don't extend it.
  auto deadline = std::chrono::steady_clock::now() + write_timeout_;
  while (!rest.empty()) {
    ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n > 0) {
      rest.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EPIPE && child_ > 0) {
      // Waits for the command to end, so that status_ holds its real exit status for the message.
      release();
      command_ended(status_);
    }
    if (n < 0 && errno == EAGAIN) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) fail(err::device_timeout, destination_ + " takes nothing");
      // The outcome of the poll isn't needed, as the loop tries the write again and another EAGAIN
      // checks the time left.
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
      continue;
    }
    // A write of 0 bytes sets no errno, so it is reported as EIO rather than retried forever.
    fail_printer(n < 0 ? errno : EIO, destination_);
  }
}

void LinePrinter::command_ended(int status) {
  const std::string destination = destination_;
  release();
  // Set after release, which resets status_ to 0 when something was still open.
  status_ = status;
  fail(err::out_of_paper, destination + ": the command ended (" + how_it_ended(status) + ")");
}

void LinePrinter::release() {
  // Makes a second call harmless, so close, the destructor and command_ended can each call this,
  // and the last status is kept.
  if (fd_ < 0 && child_ <= 0) return;
  status_ = 0;
  // The pipe is closed before the wait: a command reading to the end of its input would otherwise
  // not finish, and the wait would hang.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (child_ > 0) {
    int status = 0;
    pid_t done;
    do done = ::waitpid(child_, &status, 0);
    while (done < 0 && errno == EINTR);
    if (done == child_) status_ = status;
  }
  child_ = -1;
}

void LinePrinter::close() {
  // Never throws: the program closes the printer while it handles a printer
  // failure, where a second failure would end the run. A command that died is
  // reported by the write that found it gone.
  release();
}

}  // namespace ferrule::host

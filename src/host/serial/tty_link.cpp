#include "host/serial/tty_link.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/process/exit_guard.hpp"
#include "platform/failure.hpp"

namespace ferrule::host {
namespace {

constexpr int enoioctlcmd = 515;  // what some drivers leak for an ioctl they lack

// A pty has no modem lines and no break: it refuses these ioctls.
bool refused_by_pty(int e) { return e == EINVAL || e == ENOTTY || e == enoioctlcmd; }

// The usual way to be let at serial devices is membership of the group that owns them.
bool owned_by_dialout(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  const group* g = ::getgrgid(st.st_gid);
  return g != nullptr && std::strcmp(g->gr_name, "dialout") == 0;
}

bool process_alive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// The PID in a UUCP lock file: ten ASCII digits (or the binary form of old tools); 0 if unreadable.
pid_t read_lock_pid(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[32] = {};
  auto n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n == 4) {
    std::int32_t binary;
    std::memcpy(&binary, text, 4);
    return binary;
  }
  if (n <= 0) return 0;
  return static_cast<pid_t>(std::strtol(text, nullptr, 10));
}

}  // namespace

std::string ParityMarks::decode(std::string_view in, bool& error_seen) {
  std::string out;
  out.reserve(in.size());
  for (char ch : in) {
    const auto b = static_cast<unsigned char>(ch);
    switch (state_) {
      case 0:
        if (b == 0xFF) {
          state_ = 1;
        } else {
          out.push_back(ch);
        }
        break;
      case 1:
        if (b == 0x00) {
          state_ = 2;
          break;
        }
        out.push_back('\xFF');
        if (b != 0xFF) out.push_back(ch);  // not a mark after all
        state_ = 0;
        break;
      default:
        error_seen = true;
        out.push_back(ch);  // kept as it came; the read reports the fault
        state_ = 0;
    }
  }
  return out;
}

TtyLink::TtyLink(LinkEvents& events, std::string path, std::vector<std::string> lock_folders, bool watch_carrier)
    : events_(events),
      path_(std::move(path)),
      lock_folders_(std::move(lock_folders)),
      always_watch_carrier_(watch_carrier) {}

TtyLink::~TtyLink() { close(); }

std::string TtyLink::lock_name(const std::string& device_path) {
  std::string name = device_path;
  if (name.rfind("/dev/", 0) == 0) {
    name.erase(0, 5);
  } else if (auto slash = name.rfind('/'); slash != std::string::npos) {
    name.erase(0, slash + 1);
  }
  for (char& c : name)
    if (c == '/') c = '_';
  return "LCK.." + name;
}

void TtyLink::wake() { wake_.signal(); }

ssize_t TtyLink::read_in(char* chunk, std::size_t size, std::size_t keep) {
  const std::size_t free = buffers_->receive_room();
  const std::size_t room = free > keep ? std::min(free - keep, size) : 0;
  if (room == 0) {
    errno = EAGAIN;  // the other thread has filled it meanwhile
    return -1;
  }
  const auto n = ::read(fd_, chunk, room);
  if (n <= 0) return n;
  const std::string_view bytes(chunk, static_cast<std::size_t>(n));
  bool hold_changed = false;
  if (parity_check_) {
    bool error_seen = false;
    hold_changed = buffers_->deliver(marks_.decode(bytes, error_seen));
    if (error_seen) buffers_->report_fault();
  } else {
    hold_changed = buffers_->deliver(bytes);
  }
  if (hold_changed) {
    follow_hold();
    // Read on the program's thread, an XON leaves the link's thread asleep
    // with text to send: it is woken for it.
    if (wants_output_.exchange(false)) wake();
  }
  return n;
}

int TtyLink::caller_read_fd() const {
  // Not while only the kept room is left: the descriptor would stay readable and the wait would spin.
  if (fd_ < 0 || buffers_ == nullptr || buffers_->lost() ||
      LineBuffers::receive_capacity - buffers_->received() <= keep_free)
    return -1;
  // Unless the thread waits for room before its next read.
  if (streaming_.load(std::memory_order_relaxed) && !wants_room_.load(std::memory_order_relaxed)) return -1;
  return fd_;
}

void TtyLink::read_from_caller() {
  std::unique_lock lock(read_mutex_, std::try_to_lock);
  if (!lock.owns_lock() || buffers_ == nullptr || buffers_->lost()) return;
  char chunk[LineBuffers::receive_capacity];
  // A hang-up or an error is the link's thread's to find: it polls the same descriptor.
  read_in(chunk, sizeof chunk, keep_free);
}

void TtyLink::follow_hold() {
  // What the driver holds stops too (all but what the UART has taken), and goes on with the queue.
  std::lock_guard lock(flow_mutex_);
  const bool held = buffers_->output_held();
  if (held == output_stopped_) return;
  ::tcflow(fd_, held ? TCOOFF : TCOON);
  output_stopped_ = held;
}

void TtyLink::outgoing_ready() {
  // On a pty the program's thread writes what is queued itself: the bytes
  // leave without a hand-over to the link's thread and back. Not while an
  // XOFF may hold the line: the thread reads the line before it writes.
  if (is_pty_ && !buffers_->holds_on_xoff() && send_from_caller()) return;
  if (wants_output_.exchange(false)) wake();
}

bool TtyLink::send_from_caller() {
  std::unique_lock lock(write_mutex_, std::try_to_lock);
  if (!lock.owns_lock() || buffers_ == nullptr || buffers_->lost()) return false;
  const std::string bytes = buffers_->peek_outgoing(pty_output_cap);
  if (bytes.empty()) return true;
  const auto n = ::write(fd_, bytes.data(), bytes.size());
  if (n <= 0) return false;  // the link's thread waits for room or finds out why
  if (buffers_->consume_outgoing(static_cast<std::size_t>(n))) events_.signal_room();
  return buffers_->outgoing_size() == 0;
}

void TtyLink::room_ready() {
  if (wants_room_.load() && buffers_ != nullptr && buffers_->receive_room() >= min_read && wants_room_.exchange(false))
    wake();
}

void TtyLink::fail_open(const std::string& reason) {
  release();
  fail(err::device_unavailable, path_ + ": " + reason);
}

void TtyLink::take_lock_file() {
  std::string folder;
  for (const auto& f : lock_folders_) {
    if (::access(f.c_str(), W_OK | X_OK) == 0) {
      folder = f;
      break;
    }
  }
  if (folder.empty()) return;  // flock alone then
  const std::string path = folder + "/" + lock_name(path_);
  if (path.size() >= sizeof lock_path_c_) return;
  std::snprintf(lock_text_, sizeof lock_text_, "%10d\n", static_cast<int>(::getpid()));

  // The lock appears whole or not at all: written under a name of our own,
  // then linked (or, over a stale one, renamed) to the lock name.
  const std::string temp = folder + "/LTMP." + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;  // a folder we cannot use after all: flock alone
  const bool written = ::write(fd, lock_text_, 11) == 11;
  ::close(fd);
  if (!written) {
    ::unlink(temp.c_str());
    fail_open("cannot write the lock file " + path);
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (::link(temp.c_str(), path.c_str()) == 0) break;
    if (errno != EEXIST) {
      ::unlink(temp.c_str());
      return;
    }
    // Holding the flock, a lock file with our own PID is a stale one of an
    // earlier process that had it.
    auto stale = [](pid_t pid) { return pid == ::getpid() || !process_alive(pid); };
    pid_t holder = read_lock_pid(path);
    if (stale(holder)) {
      // Stale: its process is gone. Look once more right before replacing it,
      // so a lock taken meanwhile is not the one replaced.
      pid_t again = read_lock_pid(path);
      if (again == holder && ::rename(temp.c_str(), path.c_str()) == 0) break;
      holder = again;
    }
    if (!stale(holder)) {
      ::unlink(temp.c_str());
      fail_open("in use by process " + std::to_string(holder) + " (lock file " + path + ")");
    }
  }
  ::unlink(temp.c_str());  // after a link; gone already after a rename
  if (read_lock_pid(path) != ::getpid()) fail_open("cannot take over the lock file " + path);
  lock_path_ = path;
  std::memcpy(lock_path_c_, path.c_str(), path.size() + 1);
}

// Unix98 pty slaves have majors 136 to 143.
bool TtyLink::is_pty_slave(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned m = major(st.st_rdev);
  return m >= 136 && m <= 143;
}

void TtyLink::open(const OpenSettings& settings, LineBuffers& buffers) {
  if (fd_ >= 0) fail(err::file_already_open, path_ + ": already open");

  fd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    int e = errno;
    if (e == ENOENT || e == ENXIO || e == ENODEV) fail_open("no such device");
    if (e == EACCES || e == EPERM)
      fail_open(owned_by_dialout(path_) ? "permission denied (your user may need to be in the dialout group)"
                                        : "permission denied");
    if (e == EBUSY) fail_open("busy");
    fail_open(std::strerror(e));
  }
  if (!::isatty(fd_)) fail_open("not a serial device");
  is_pty_ = is_pty_slave(fd_);
  struct stat link_st {};
  via_symlink_ = ::lstat(path_.c_str(), &link_st) == 0 && S_ISLNK(link_st.st_mode);
  symlink_ino_ = via_symlink_ ? link_st.st_ino : 0;
  symlink_ctime_ = via_symlink_ ? link_st.st_ctim : timespec{};
  // flock first: of several FERRULEs only the one holding it touches the lock file.
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) fail_open(std::string("cannot lock: ") + std::strerror(errno));
    for (const auto& f : lock_folders_) {
      const std::string path = f + "/" + lock_name(path_);
      if (pid_t holder = read_lock_pid(path); process_alive(holder))
        fail_open("in use by process " + std::to_string(holder) + " (lock file " + path + ")");
    }
    fail_open("in use by another program");
  }
  take_lock_file();
  if (!save_tty_state(fd_, original_)) fail_open(std::string("cannot read its settings: ") + std::strerror(errno));
  hook_ = add_restore_hook(&TtyLink::restore_hook, this);
  if (auto why = apply_raw_line(fd_, settings.line, settings.pe); !why.empty()) fail_open(why);

  buffers_ = &buffers;
  {
    std::lock_guard lock(settings_mutex_);
    current_ = settings.line;
  }
  buffers.set_background_xoff(true);  // raw line, no flow control of the tty's own
  buffers.set_hand_off(true);         // reads as large as the tty gives
  speed_ = settings.line.speed;
  parity_check_ = settings.pe;
  watch_carrier_ = always_watch_carrier_ || settings.cd;
  carrier_seen_ = false;
  sample_carrier();
  marks_ = ParityMarks{};
  stop_ = false;
  wake_.clear();
  wants_room_ = wants_output_ = streaming_ = false;
  thread_ = std::thread([this] { run(); });
}

// Async-signal-safe: open, read, close and unlink only.
void TtyLink::remove_lock_file_if_ours() {
  if (!lock_path_c_[0]) return;
  char text[sizeof lock_text_] = {};
  int fd = ::open(lock_path_c_, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    const auto n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n == 11 && std::memcmp(text, lock_text_, 11) == 0) ::unlink(lock_path_c_);
  }
  lock_path_c_[0] = '\0';
}

void TtyLink::restore_hook(void* self) {
  auto* link = static_cast<TtyLink*>(self);
  restore_tty_state(link->fd_, link->original_);
  link->remove_lock_file_if_ours();
}

void TtyLink::release() {
  if (hook_ >= 0) {
    run_and_remove_restore_hook(hook_);  // settings back, lock file gone
    hook_ = -1;
  } else {
    remove_lock_file_if_ours();
  }
  lock_path_.clear();
  lock_path_c_[0] = '\0';
  if (fd_ >= 0) ::close(fd_);  // ends the flock too
  fd_ = -1;
  original_.valid = false;
}

void TtyLink::close() {
  if (thread_.joinable()) {
    stop_ = true;
    wake();
    thread_.join();
  }
  // The port has waited for the output as long as it would: what the line
  // never took is dropped, so close(2) does not wait on it as well. A pty
  // cannot say what its reader has not taken yet (its output count stays 0),
  // and closing it never waits: what it holds is left for the reader.
  if (fd_ >= 0 && output_stopped_) ::tcflow(fd_, TCOON);  // the thread is gone: no lock needed
  output_stopped_ = false;
  if (fd_ >= 0 && !is_pty_) ::tcflush(fd_, TCOFLUSH);
  buffers_ = nullptr;
  if (watch_fd_ >= 0) ::close(watch_fd_);
  watch_fd_ = -1;
  release();
}

void TtyLink::set_format(int data_bits, char parity, int stop_bits) {
  if (fd_ < 0) fail(err::bad_file_number);
  {
    std::lock_guard lock(settings_mutex_);
    current_.data_bits = data_bits;
    current_.parity = parity;
    current_.stop_bits = stop_bits;
  }
  if (buffers_ && buffers_->lost()) return;  // kept for the reopen
  if (auto why = apply_format(fd_, data_bits, parity, stop_bits); !why.empty())
    fail(err::device_unavailable, path_ + ": " + why);
}

void TtyLink::set_speed(int baud) {
  if (fd_ < 0) fail(err::bad_file_number);
  {
    std::lock_guard lock(settings_mutex_);
    current_.speed = baud;
  }
  if (buffers_ && buffers_->lost()) {
    speed_ = baud;
    return;  // kept for the reopen
  }
  if (auto why = apply_speed(fd_, baud); !why.empty()) fail(err::device_unavailable, path_ + ": " + why);
  speed_ = baud;
}

void TtyLink::set_break(bool on) {
  if (fd_ < 0) fail(err::bad_file_number);
  if (::ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) != 0 && !refused_by_pty(errno))
    fail(err::device_io_error, path_ + ": break: " + std::strerror(errno));
}

void TtyLink::set_dtr_rts(bool dtr, bool rts) {
  if (fd_ < 0) fail(err::bad_file_number);
  rts_ = rts;
  int up = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
  int down = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
  for (auto [request, bits] : {std::pair{TIOCMBIS, up}, std::pair{TIOCMBIC, down}}) {
    if (bits == 0) continue;
    if (::ioctl(fd_, request, &bits) != 0 && !refused_by_pty(errno))
      fail(err::device_io_error, path_ + ": modem lines: " + std::strerror(errno));
  }
}

ModemSignals TtyLink::modem_signals() {
  if (fd_ < 0) fail(err::bad_file_number);
  int bits = 0;
  if (::ioctl(fd_, TIOCMGET, &bits) != 0) {
    if (refused_by_pty(errno)) return {};  // no modem lines: all present
    fail(err::device_io_error, path_ + ": modem lines: " + std::strerror(errno));
  }
  return {(bits & TIOCM_CTS) != 0, (bits & TIOCM_DSR) != 0, (bits & TIOCM_CD) != 0};
}

void TtyLink::sample_carrier() {
  if (fd_ < 0 || !watch_carrier_ || !buffers_) return;
  int bits = 0;
  if (::ioctl(fd_, TIOCMGET, &bits) != 0) return;  // no modem lines (a pty): nothing to lose
  const bool cd = (bits & TIOCM_CD) != 0;
  if (carrier_seen_ && !cd) buffers_->report_carrier_drop();
  carrier_seen_ = cd;
}

std::size_t TtyLink::unsent() {
  if (fd_ < 0 || is_pty_) return 0;  // a pty's count stays 0: no need to ask
  int queued = 0;
  if (::ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return static_cast<std::size_t>(queued);
}

void TtyLink::lose_line(const char* reason) {
  buffers_->report_lost(path_ + ": " + reason);
  events_.signal_input();  // the program learns of it at its next look
  // Let go of the device (so a new adapter can take its name) while the
  // descriptor stays valid for the program's own calls.
  int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, fd_);
    ::close(null);
  }
  {
    std::lock_guard lock(read_mutex_);
    marks_ = ParityMarks{};
  }
  if (is_pty_ && !via_symlink_) return;  // lost for good: nothing to watch for
  watch_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  const auto slash = path_.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
  if (watch_fd_ >= 0) ::inotify_add_watch(watch_fd_, folder.c_str(), IN_CREATE | IN_ATTRIB | IN_MOVED_TO);
}

bool TtyLink::may_come_back() const {
  if (!is_pty_) return true;
  if (!via_symlink_) return false;
  struct stat st {};
  if (::lstat(path_.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  return st.st_ino != symlink_ino_ || st.st_ctim.tv_sec != symlink_ctime_.tv_sec ||
         st.st_ctim.tv_nsec != symlink_ctime_.tv_nsec;
}

bool TtyLink::try_reopen() {
  if (!may_come_back()) return false;
  int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  LineSettings line;
  {
    std::lock_guard lock(settings_mutex_);
    line = current_;
  }
  if (!::isatty(fd) || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || !apply_raw_line(fd, line, parity_check_).empty()) {
    ::close(fd);
    return false;
  }
  struct stat link_st {};
  if (via_symlink_ && ::lstat(path_.c_str(), &link_st) == 0) {
    symlink_ino_ = link_st.st_ino;  // the name as it is now is the line again
    symlink_ctime_ = link_st.st_ctim;
  }
  ::dup2(fd, fd_);  // the same descriptor number, now the device again
  {
    std::lock_guard lock(flow_mutex_);
    output_stopped_ = false;
  }
  ::close(fd);
  int bits = TIOCM_DTR | (rts_ ? TIOCM_RTS : 0);
  ::ioctl(fd_, TIOCMBIS, &bits);
  if (watch_fd_ >= 0) ::close(watch_fd_);
  watch_fd_ = -1;
  buffers_->report_back(path_);
  events_.signal_input();
  return true;
}

void TtyLink::run() {
  // The kernel's output buffer is kept short, so the send queue stays the
  // place where output waits and an XOFF from the remote takes effect soon.
  // A pty has no line rate: what it holds goes as fast as its reader takes it
  // (and its output count stays 0, so the cap could not hold anyway).
  const std::size_t kernel_output_cap = is_pty_ ? pty_output_cap : 16;
  char chunk[LineBuffers::receive_capacity];
  constexpr int stall_ms = 2;
  bool room_waited = false;
  while (!stop_) {
    if (buffers_->lost()) {
      // Nothing to read or write: wait for the device's name to appear again
      // (with no watch, a pty, only for the close).
      if (try_reopen()) continue;
      pollfd fds[2] = {{wake_.fd(), POLLIN, 0}, {watch_fd_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[0].revents & POLLIN) wake_.clear();
      if (fds[1].revents & POLLIN) {
        char events[4096];
        while (::read(watch_fd_, events, sizeof events) > 0) {
        }
      }
      continue;
    }
    follow_hold();
    // The flags go up before the looks, so a call that comes after a look wakes the thread.
    wants_room_ = true;
    std::size_t room = buffers_->receive_room();
    bool room_timer = false;
    // Filling past keep_free only once the program has stopped taking.
    const std::size_t keep = room >= min_read ? keep_free : 0;
    if (room >= min_read || (room > 0 && room_waited)) {
      wants_room_ = false;
    } else {
      // Wait for the program to make room for a large read; if it has stopped
      // taking, fill the buffer after all (so its XOFF goes out) a moment later.
      room_timer = room > 0;
      room = 0;
    }
    wants_output_ = true;
    const std::size_t outgoing = buffers_->outgoing_size();
    if (outgoing > 0) wants_output_ = false;
    const std::size_t in_kernel = outgoing > 0 && !is_pty_ ? unsent() : 0;
    int timeout_ms = -1;
    pollfd fds[2] = {{wake_.fd(), POLLIN, 0}, {fd_, 0, 0}};
    if (room > 0) fds[1].events |= POLLIN;
    if (outgoing > 0 && in_kernel < kernel_output_cap) {
      fds[1].events |= POLLOUT;
    } else if (outgoing > 0) {
      // Look again once about half of what the kernel holds has gone out.
      long ms = is_pty_ ? 1 : static_cast<long>(in_kernel / 2) * 10'000 / std::max(speed_.load(), 1);
      timeout_ms = static_cast<int>(std::clamp(ms, 1L, 100L));
    }
    // Bytes held past the receive buffer are the program's only while it keeps taking.
    const bool stall_watch = buffers_->short_unless_stalled();
    const std::uint64_t taken = stall_watch ? buffers_->taken_mark() : 0;
    if (room_timer || stall_watch) timeout_ms = timeout_ms < 0 ? stall_ms : std::min(timeout_ms, stall_ms);
    // A full buffer leaves the bytes in the kernel; a hang-up still shows.
    int ready = ::poll(fds, 2, timeout_ms);
    room_waited = room_timer && ready == 0;
    if (room_waited) {
      // Not even a read's room made in that time: the program falls behind the line, taking or not.
      buffers_->note_stalled(buffers_->taken_mark());
    } else if (stall_watch && ready == 0) {
      buffers_->note_stalled(taken);
    }
    if (ready < 0) {
      if (errno == EINTR) continue;
      buffers_->report_fault();
      return;
    }
    if (fds[0].revents & POLLIN) wake_.clear();
    const short ev = fds[1].revents;
    if ((ev & POLLIN) && room > 0) {
      std::unique_lock lock(read_mutex_);
      const auto n = read_in(chunk, sizeof chunk, keep);
      if (n > 0) {
        lock.unlock();
        streaming_.store(static_cast<std::size_t>(n) >= streaming_read, std::memory_order_relaxed);
        events_.signal_input();
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        lock.unlock();
        lose_line(n == 0 ? "hung up" : std::strerror(errno));
        continue;
      }
    } else if (ev & (POLLHUP | POLLERR | POLLNVAL)) {
      lose_line(ev & POLLHUP ? "hung up" : "device error");
      continue;
    }
    if (ev & POLLOUT) {
      std::lock_guard lock(write_mutex_);
      std::string bytes = buffers_->peek_outgoing(kernel_output_cap - std::min(in_kernel, kernel_output_cap));
      auto n = ::write(fd_, bytes.data(), bytes.size());
      if (n > 0) {
        if (buffers_->consume_outgoing(static_cast<std::size_t>(n))) events_.signal_room();
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        lose_line(std::strerror(errno));
      }
    }
  }
}

}  // namespace ferrule::host

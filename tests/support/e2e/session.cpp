/*
 * Runs a program in a pseudo-terminal and lets a test type to it, read its screen and play the far
 * end of its serial line. Reading happens in one place, pump(), which appends terminal bytes to
 * output_ and feeds the same bytes to the libvterm screen, appends line bytes to line_in_, and
 * then lets reap() record an exit in status_. wait_until() repeats pump() until a condition holds,
 * and the screen and buffer readers pump once without waiting before they look. So nothing here
 * moves in the background: an exit or new output is seen only when some call pumps.
 */
#include "support/e2e/session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/pty_pair.hpp"

extern char** environ;

namespace ferrule::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// A program that stops taking its input fails the test instead of hanging it.
void write_all(int fd, std::string_view bytes) {
  constexpr auto stall_limit = std::chrono::seconds(10);
  // The limit runs from the last accepted chunk, not from the start: a program that takes a little
  // every few seconds can go on for minutes, while ten seconds with nothing taken throws.
  auto progress = std::chrono::steady_clock::now();
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        if (std::chrono::steady_clock::now() - progress > stall_limit)
          throw std::runtime_error("write to pty: nothing taken for 10 s");
        // The result of this poll does not matter: whether room appears or 100 ms pass, the loop
        // tries the write again and checks the limit.
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      throw std::runtime_error(std::string("write to pty: ") + std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    progress = std::chrono::steady_clock::now();
  }
}

// libvterm calls this from inside vterm_input_write(), so replies go out while pump() is still
// draining output.
void on_vterm_output(const char* s, size_t len, void* user) {
  // Answers to the program's terminal queries go back as the terminal would send them.
  const int fd = *static_cast<int*>(user);
  if (fd >= 0) (void)!::write(fd, s, len);
}

// Picks the UTF-8 length by range, then puts six bits in each trailing byte. U+00E9 becomes C3 A9,
// and U+2500, a box-drawing line, becomes E2 94 80.
void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

int color_index(const VTermColor& c, bool foreground) {
  // The default test has to come first, since a default colour in libvterm also carries an
  // ordinary indexed or RGB value that the later tests would report.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return -2;
}

}  // namespace

Session::Session(SessionOptions options) {
  char tmpl[] = "/tmp/ferrule-e2e-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  folder_ = tmpl;
  for (const auto& [name, bytes] : options.files) {
    std::ofstream out(folder_ + "/" + name, std::ios::binary);
    out << bytes;
    if (!out) throw std::runtime_error("cannot lay out " + name);
  }

  if (options.com1) {
    // The master must be non-blocking because pump() reads it until a read fails; a blocking one
    // would hang there once the line went quiet.
    const fake::PtyPair pair = fake::open_pty_pair({.raw_master = true, .nonblocking_master = true});
    if (pair.master < 0) throw std::runtime_error("COM1 pty");
    line_fd_ = pair.master;
    com1_path_ = pair.slave_path;
  }

  // Everything the child needs is built before fork.
  std::vector<std::string> argv_s{options.program.empty() ? std::string(FERRULE_BINARY) : options.program};
  if (options.com1 && options.program.empty()) {
    argv_s.push_back("--com1");
    argv_s.push_back(com1_path_);
  }
  for (std::string a : options.args) {
    // The search resumes after the inserted path, so the path itself is not scanned again. In
    // "--port={com1}" the match is at 7; with "/dev/pts/5" put in, the next search starts at 17.
    // Without a COM1 line the path is empty and the placeholder just disappears.
    for (auto at = a.find("{com1}"); at != std::string::npos; at = a.find("{com1}", at + com1_path_.size()))
      a.replace(at, 6, com1_path_);
    argv_s.push_back(a);
  }
  // These pointers refer into the strings of argv_s, as envp does into env_s, so neither list may
  // change between here and execve().
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_s;
  // The inherited values are dropped so that each name appears once, and so that LINES and COLUMNS
  // from the developer's shell cannot contradict the size set on the pty.
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    if (v.starts_with("TERM=") || v.starts_with("HOME=") || v.starts_with("LINES=") || v.starts_with("COLUMNS=")) {
      continue;
    }
    env_s.emplace_back(v);
  }
  env_s.push_back("TERM=xterm-256color");
  env_s.push_back("HOME=" + folder_);
  if (std::getenv("LANG") == nullptr && std::getenv("LC_ALL") == nullptr) env_s.push_back("LANG=C.UTF-8");
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  winsize ws{};
  ws.ws_row = rows;
  ws.ws_col = cols;
  // The size is handed over at creation, so the program finds 80x25 on its very first query. The
  // child then makes only plain system calls, and leaves with _exit() so that the test process's
  // exit handlers and buffered output are not run twice.
  pid_ = forkpty(&term_fd_, nullptr, nullptr, &ws);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    if (chdir(folder_.c_str()) != 0) _exit(126);
    // No PATH search is made, and the folder has already changed, so a relative program path is
    // resolved against folder_.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // Programs started by later sessions must not inherit this descriptor, or they would keep this
  // terminal open after the session ends.
  fcntl(term_fd_, F_SETFD, FD_CLOEXEC);
  term_slave_fd_ = open(ptsname(term_fd_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  // Both loops on this descriptor rely on it: pump() stops draining at EAGAIN, and write_all() can
  // time a stall instead of blocking in write().
  fcntl(term_fd_, F_SETFL, fcntl(term_fd_, F_GETFL) | O_NONBLOCK);

  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  // libvterm keeps the address of term_fd_, so a Session has to stay where it was built; the
  // deleted copy operations also rule out moving it.
  vterm_output_set_callback(vt_, on_vterm_output, &term_fd_);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

Session::~Session() {
  // A program that has exited but was not yet reaped still counts as running; the signal does
  // nothing to it and wait_exit() collects it. Waiting this way also keeps reading, so a program
  // blocked on its last output can finish.
  if (running()) {
    kill(pid_, SIGTERM);
    if (!wait_exit(milliseconds(2000))) {
      kill(pid_, SIGKILL);
      int st = 0;
      waitpid(pid_, &st, 0);
    }
  }
  if (term_slave_fd_ >= 0) close(term_slave_fd_);
  if (term_fd_ >= 0) close(term_fd_);
  if (line_fd_ >= 0) close(line_fd_);
  if (vt_) vterm_free(vt_);
  std::error_code ec;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

void Session::send(std::string_view bytes) { write_all(term_fd_, bytes); }

void Session::pump(milliseconds wait) {
  pollfd fds[2] = {{term_fd_, POLLIN, 0}, {line_fd_, POLLIN, 0}};
  // A held line is left out of the poll altogether; otherwise its unread bytes would make each
  // wait return at once.
  const nfds_t n = line_fd_ >= 0 && !line_held_ ? 2 : 1;
  int r = ::poll(fds, n, static_cast<int>(wait.count()));
  if (r <= 0) {
    // A program can exit without writing anything, so a timeout must check for that too.
    reap();
    return;
  }
  char buf[4096];
  if (fds[0].revents & (POLLIN | POLLHUP)) {
    for (;;) {
      ssize_t got = ::read(term_fd_, buf, sizeof buf);
      if (got <= 0) break;
      output_.append(buf, static_cast<std::size_t>(got));
      vterm_input_write(vt_, buf, static_cast<std::size_t>(got));
    }
  }
  if (n == 2 && (fds[1].revents & POLLIN)) {
    for (;;) {
      ssize_t got = ::read(line_fd_, buf, sizeof buf);
      if (got <= 0) break;
      line_in_.append(buf, static_cast<std::size_t>(got));
    }
  }
  reap();
  // A hung-up pty keeps polling ready; don't let callers spin on it.
  if (!running() && (fds[0].revents & POLLHUP) && wait.count() > 0) {
    // poll() ignores a negative descriptor, so this is a plain pause of at most 10 ms.
    pollfd none{-1, 0, 0};
    ::poll(&none, 1, static_cast<int>(std::min<long long>(wait.count(), 10)));
  }
}

void Session::reap() {
  // Once the status is collected the PID may belong to another process, so it is not waited on
  // again. A death by SIGTERM, signal 15, is stored as 143.
  if (pid_ <= 0 || status_) return;
  int st = 0;
  if (waitpid(pid_, &st, WNOHANG) == pid_) {
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
}

bool Session::wait_until(const std::function<bool()>& ready, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // Pumping before the first test means that even a zero timeout sees output already waiting.
  // After that the condition is tested at least about every 50 ms, even when nothing arrives.
  pump(milliseconds(0));
  for (;;) {
    if (ready()) return true;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pump(std::min(left, milliseconds(50)));
  }
}

std::string Session::row_text(int row) {
  pump(milliseconds(0));
  std::string out;
  if (row < 1 || row > rows) return out;
  for (int c = 0; c < cols; ++c) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, c}, &cell);
    // A cell never written to counts as a space, which keeps later columns in place. Text outside
    // ASCII takes several bytes, so a byte offset in the result is not a column number.
    if (cell.chars[0] == 0) {
      out += ' ';
      continue;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) append_utf8(out, cell.chars[i]);
  }
  return out;
}

CellInfo Session::cell(int row, int col) {
  pump(milliseconds(0));
  CellInfo info;
  // Out of range gives a default CellInfo, whose empty text tells it apart from a blank cell's "
  // ".
  if (row < 1 || row > rows || col < 1 || col > cols) return info;
  VTermScreenCell c{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
  if (c.chars[0] == 0) {
    info.text = " ";
  } else {
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i) append_utf8(info.text, c.chars[i]);
  }
  info.fg = color_index(c.fg, true);
  info.bg = color_index(c.bg, false);
  info.bold = c.attrs.bold;
  info.blink = c.attrs.blink;
  info.reverse = c.attrs.reverse;
  return info;
}

std::pair<int, int> Session::cursor() {
  pump(milliseconds(0));
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.row + 1, pos.col + 1};
}

std::string Session::screen_dump() {
  std::string out;
  // Each row_text() call pumps, so while the program is still drawing, the rows may come from
  // slightly different moments.
  for (int r = 1; r <= rows; ++r) {
    char label[8];
    std::snprintf(label, sizeof label, "%2d|", r);
    out += label;
    out += row_text(r);
    out += "|\n";
  }
  const auto [cr, cc] = cursor();
  out += "cursor " + std::to_string(cr) + "," + std::to_string(cc);
  if (status_) out += ", exited with " + std::to_string(*status_);
  out += "\n";
  return out;
}

bool Session::wait_for_text(std::string_view text, milliseconds timeout) {
  return wait_until(
      [&] {
        // Rows are searched one by one, so text that wraps onto the next row is not found.
        for (int r = 1; r <= rows; ++r) {
          if (row_text(r).find(text) != std::string::npos) return true;
        }
        return false;
      },
      timeout);
}

const std::string& Session::output() {
  pump(milliseconds(0));
  return output_;
}

bool Session::wait_for_output(std::string_view text, std::size_t from, milliseconds timeout) {
  // To match only what follows a key, note output().size() before sending it and pass that as
  // `from`; with 0, older output matches at once.
  return wait_until([&] { return output_.size() >= from && output_.find(text, from) != std::string::npos; }, timeout);
}

void Session::line_write(std::string_view bytes) {
  if (line_fd_ < 0) throw std::logic_error("session has no COM1 line");
  write_all(line_fd_, bytes);
}

std::size_t Session::line_write_some(std::string_view bytes, milliseconds wait) {
  if (line_fd_ < 0) throw std::logic_error("session has no COM1 line");
  pollfd fds[2] = {{line_fd_, POLLOUT, 0}, {term_fd_, POLLIN, 0}};
  // Waking for terminal output alone also ends in 0, so 0 means try again, not that the line has
  // failed. After a partial write the caller resends from the returned count.
  if (::poll(fds, 2, static_cast<int>(wait.count())) <= 0) return 0;
  if (fds[1].revents & (POLLIN | POLLHUP)) pump(milliseconds(0));
  if (!(fds[0].revents & POLLOUT) || bytes.empty()) return 0;
  const ssize_t n = ::write(line_fd_, bytes.data(), bytes.size());
  if (n < 0) {
    if (errno == EAGAIN || errno == EINTR) return 0;
    throw std::runtime_error(std::string("write to pty: ") + std::strerror(errno));
  }
  return static_cast<std::size_t>(n);
}

bool Session::line_read_until(std::string_view text, milliseconds timeout) {
  // The search covers everything received since the start, so text from an earlier exchange
  // matches immediately.
  return wait_until([&] { return line_in_.find(text) != std::string::npos; }, timeout);
}

const std::string& Session::line_received() {
  pump(milliseconds(0));
  return line_in_;
}

void Session::signal(int sig) {
  // After the exit has been recorded the PID may have been reused, so no signal is sent.
  if (running()) kill(pid_, sig);
}

std::optional<termios> Session::terminal_modes() const {
  termios t{};
  if (tcgetattr(term_slave_fd_, &t) != 0) return std::nullopt;
  return t;
}

std::optional<int> Session::wait_exit(milliseconds timeout) {
  wait_until([&] { return status_.has_value(); }, timeout);
  return status_;
}

}  // namespace ferrule::e2e

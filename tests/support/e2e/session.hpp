// The end-to-end harness: the real binary in an 80x25 pseudo-terminal whose
// output a libvterm screen reads, with COM1 on a second pty pair that the test
// plays the line side of. Every wait polls real I/O with a timeout; none sleeps.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace ferrule::e2e {

using std::chrono::milliseconds;
inline constexpr milliseconds default_timeout{5000};

struct CellInfo {
  std::string text;  // UTF-8; " " for an empty cell
  int fg = -1;       // palette index 0-255; -1 default colour, -2 an RGB colour
  int bg = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

struct SessionOptions {
  std::vector<std::string> args;  // after the program name
  bool com1 = true;               // create a COM1 pty pair and pass --com1 <its slave>
  // Another program to run in the same place (for comparisons); it gets no
  // --com1, and "{com1}" anywhere in its args stands for the line's slave path.
  std::string program = {};
  // Files laid out in the program's folder before it starts: name, bytes.
  std::vector<std::pair<std::string, std::string>> files = {};
};

class Session {
 public:
  static constexpr int rows = 25;
  static constexpr int cols = 80;

  explicit Session(SessionOptions options);
  explicit Session(std::vector<std::string> args = {}) : Session(SessionOptions{std::move(args), true}) {}
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Keys as a terminal sends them.
  void send(std::string_view bytes);

  // Screen, after taking in what the program wrote so far. Rows and columns count from 1.
  std::string row_text(int row);  // 80 columns, UTF-8
  CellInfo cell(int row, int col);
  std::pair<int, int> cursor();  // row, column
  std::string screen_dump();     // all rows with the cursor, for failure messages

  bool wait_for_text(std::string_view text, milliseconds timeout = default_timeout);
  bool wait_until(const std::function<bool()>& ready, milliseconds timeout = default_timeout);

  // Everything the program wrote to its terminal, raw.
  const std::string& output();
  bool wait_for_output(std::string_view text, std::size_t from = 0, milliseconds timeout = default_timeout);

  // The serial line, remote side.
  void line_write(std::string_view bytes);
  // Writes what the line takes within `wait`, taking in the program's output
  // meanwhile so that neither side stalls the other; returns the bytes written.
  std::size_t line_write_some(std::string_view bytes, milliseconds wait);
  bool line_read_until(std::string_view text, milliseconds timeout = default_timeout);
  const std::string& line_received();
  // While held the line side is not read, as a remote that takes nothing:
  // the pty's buffer fills and the program's writes stop there.
  void hold_line(bool held) { line_held_ = held; }
  // The line's remote end, for a peer that takes it over (hold the line first).
  int line_fd() const { return line_fd_; }

  // The exit status (128 + signal for a signal); nothing when still running at the timeout.
  std::optional<int> wait_exit(milliseconds timeout = default_timeout);
  bool running() const { return pid_ > 0 && !status_; }
  void signal(int sig);  // to the program, by its PID
  // The modes of the program's terminal as it left them (readable after it exited too).
  std::optional<termios> terminal_modes() const;

  pid_t pid() const { return pid_; }
  const std::string& folder() const { return folder_; }  // the program's cwd and HOME
  const std::string& com1_path() const { return com1_path_; }

 private:
  // Takes in whatever is readable, waiting up to `wait` for the first byte.
  void pump(milliseconds wait);
  void reap();

  std::string folder_;
  std::string com1_path_;
  int term_fd_ = -1;
  int term_slave_fd_ = -1;  // held so the pty keeps its modes after the program closes it
  int line_fd_ = -1;
  bool line_held_ = false;
  pid_t pid_ = -1;
  std::optional<int> status_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string output_;
  std::string line_in_;
};

}  // namespace ferrule::e2e

// FERRULE and other terminal programs side by side, each in an 80x25 pty read
// by libvterm with its serial line on a second pty pair: display throughput
// of plain and ANSI text, CPU per MiB of the program and of the terminal
// (this process: libvterm and the line writer), peak RSS, idle CPU and
// wake-ups, key-to-line latency, XMODEM time per MiB against lrzsz's own,
// and the limit: a bare reader draining the same kind of pty pair. Online,
// the same payloads from a loopback TCP server through FERRULE's built-in
// modem and through telnet, beside a bare reader on the same server.
//
//   ferrule_side_by_side [--quick] [--idle SECONDS] [--only NAME,...] [--ferrule PATH]
//   (--only online: the online rows alone)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e/line_peer.hpp"
#include "support/e2e/payload.hpp"
#include "support/e2e/session.hpp"

namespace {

using ferrule::e2e::file_bytes;
using ferrule::e2e::LinePeer;
using ferrule::e2e::Session;
using ferrule::e2e::SessionOptions;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr double mib = 1024.0 * 1024.0;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// ---- the payloads ----------------------------------------------------------

struct Payload {
  std::string name;
  std::string bytes;
  std::string marker;                   // the line after the last one
  std::vector<std::string> last_lines;  // the uncoloured starts of the last lines, the last one last
};

// The rows above the marker that must show the payload's last lines.
constexpr std::size_t shown_lines = 20;

Payload make_payload(bool ansi, std::size_t size) {
  Payload p;
  p.name = std::string(ansi ? "ansi " : "plain ") + std::to_string(size >> 20) + "M";
  p.marker = "END-OF-" + std::string(ansi ? "ANSI-" : "PLAIN-") + std::to_string(size >> 20) + "-7e3f";
  p.bytes.reserve(size + 128);
  for (unsigned n = 0; p.bytes.size() < size; ++n) {
    char line[128];
    if (ansi) {
      std::snprintf(line, sizeof line, "\x1b[%d;%dm%08u the quick brown fox jumps over the lazy dog\x1b[0m %s\r\n",
                    static_cast<int>(n % 2), static_cast<int>(31 + n % 7), n, n % 3 ? "0123456789" : "ABCDEFGHIJ");
    } else {
      std::snprintf(line, sizeof line, "%08u the quick brown fox jumps over the lazy dog %s\r\n", n,
                    n % 3 ? "0123456789" : "ABCDEFGHIJ");
    }
    p.bytes += line;
    std::snprintf(line, sizeof line, "%08u the quick", n);
    p.last_lines.emplace_back(line);
    if (p.last_lines.size() > shown_lines) p.last_lines.erase(p.last_lines.begin());
  }
  p.bytes += p.marker + "\r\n";
  return p;
}

// ---- what the kernel knows of a process ------------------------------------

// CPU of all its threads in seconds (schedstat: nanoseconds, not ticks).
double process_cpu(pid_t pid) {
  double total = 0;
  // With an error code a process that has gone gives an empty loop and 0 instead of an exception.
  // Only threads still alive are listed under task, so the time of one that has ended is not in
  // the sum.
  std::error_code ec;
  for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(t.path() / "schedstat");
    unsigned long long run = 0;
    // The first number in schedstat is the time spent on a CPU. A thread that ends between the
    // listing and the read leaves the stream failed and adds nothing.
    if (in >> run) total += static_cast<double>(run) / 1e9;
  }
  return total;
}

// Reads one number from a /proc status file; task is "" for the process or "/task/TID" for a
// single thread. A missing file or field gives 0.
long status_field(pid_t pid, const std::string& task, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + task + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The name must start the line, so "voluntary_ctxt_switches" does not pick up the
    // "nonvoluntary_ctxt_switches" line. strtol skips the blanks after the colon and stops at the
    // unit: "VmHWM:  3712 kB" gives 3712.
    if (line.starts_with(field + ":")) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return 0;
}

// VmHWM is a high-water mark, so one reading at the end of a session covers everything before it.
long peak_rss_kib(pid_t pid) { return status_field(pid, "", "VmHWM"); }

// Sums over the threads because the status file of the process gives this count for its main
// thread alone. A thread makes a voluntary switch when it blocks, so the growth of the sum over a
// quiet spell tells how often something woke and went back to sleep.
long voluntary_switches(pid_t pid) {
  long total = 0;
  std::error_code ec;
  for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
    total += status_field(pid, "/task/" + t.path().filename().string(), "voluntary_ctxt_switches");
  return total;
}

double self_cpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// ---- the programs ----------------------------------------------------------

struct Peer {
  // More than a label: "ferrule" gets its own start-up in bring_up, and main looks up "picocom"
  // and "socat" as the baselines.
  std::string name;
  std::string program;  // "" for the ferrule this bench was built with
  std::vector<std::string> args;
};

// Another build of ferrule to measure (--ferrule PATH), or the one built with the bench.
std::string ferrule_path;

// The build that belongs to the bench runs without arguments, while another build is told its line
// with --com1; all_peers makes the same choice. Each entry of files is a name and its content,
// such as UP.BIN and the data to send.
SessionOptions ferrule_options(std::vector<std::pair<std::string, std::string>> files = {}) {
  if (ferrule_path.empty()) return SessionOptions{{}, true, {}, std::move(files)};
  return SessionOptions{{"--com1", "{com1}"}, true, ferrule_path, std::move(files)};
}

// Reads ferrule_path, so call it only after the options have been parsed.
std::vector<Peer> all_peers() {
  return {
      {"ferrule", ferrule_path,
       ferrule_path.empty() ? std::vector<std::string>{} : std::vector<std::string>{"--com1", "{com1}"}},
      {"picocom", "/usr/bin/picocom", {"--noreset", "-b", "115200", "{com1}"}},
      {"minicom", "/usr/bin/minicom", {"-o", "-b", "115200", "-D", "{com1}"}},
      {"tio", "/usr/bin/tio", {"-b", "115200", "{com1}"}},
      // The relay: bytes from the line straight to the terminal, nothing drawn.
      {"socat", "/usr/bin/socat", {"-b", "65536", "-,raw,echo=0", "{com1},raw,echo=0"}},
  };
}

// Up and passing text from the line to the screen.
bool bring_up(Session& s, const Peer& peer) {
  // FERRULE has to be taken past its opening prompt into terminal mode first; the other programs
  // go straight to the probes.
  if (peer.name == "ferrule") {
    if (!s.wait_for_text("(Press Enter to continue.)", 10s)) return false;
    s.send("\r");
    if (!s.wait_for_text("===Proceed ...", 10s)) return false;
  }
  // The line is open once a probe sent on it shows on the screen.
  for (int attempt = 0; attempt < 20; ++attempt) {
    // A new number for each attempt tells the probes apart on the screen. Twenty attempts of 500
    // ms give a program about 10 s, and one that has exited ends the loop early.
    const std::string probe = "bench-ready-" + std::to_string(attempt);
    s.line_write(probe + "\r\n");
    if (s.wait_for_text(probe, 500ms)) {
      // A condition that never holds turns wait_until into a pause of fixed length that still
      // serves the session. The same idiom is used in idle, Remote::wait and xoff_overrun.
      s.wait_until([] { return false; }, 300ms);  // let its start-up output settle
      return true;
    }
    if (!s.running()) return false;
  }
  return false;
}

struct StreamResult {
  bool shown = false;       // the marker reached the screen
  bool last_lines = false;  // with the payload's last lines above it, in order
  double seconds = 0;
  double cpu = 0;       // the program's
  double term_cpu = 0;  // this process's: the terminal and the line writer
  long xoffs = 0;       // XOFFs the program put on the line meanwhile
};

// From the first byte sent (by `feed`, which returns once all are on their
// way) until the marker is on the screen. The raw output is searched as it
// grows (cheap); the screen is read every 100 ms.
StreamResult watch(Session& s, const Payload& p, const std::function<void()>& feed) {
  StreamResult r;
  const double cpu0 = process_cpu(s.pid()), term0 = self_cpu();
  const auto start = Clock::now();
  std::size_t searched = s.output().size();
  auto next_look = Clock::now();
  auto found = [&] {
    const std::string& out = s.output();
    const std::size_t from = searched > p.marker.size() ? searched - p.marker.size() : 0;
    searched = out.size();
    if (out.find(p.marker, from) != std::string::npos) return true;
    if (Clock::now() < next_look) return false;
    next_look = Clock::now() + 100ms;
    for (int row = 1; row <= Session::rows; ++row) {
      if (s.row_text(row).find(p.marker) != std::string::npos) return true;
    }
    return false;
  };
  feed();
  r.shown = s.wait_until(found, 300s);
  r.seconds = seconds_since(start);
  r.cpu = process_cpu(s.pid()) - cpu0;
  r.term_cpu = self_cpu() - term0;
  // The raw output may hold the marker before the screen has it drawn in place.
  s.wait_for_text(p.marker, 2s);
  for (int row = 2; row <= Session::rows; ++row) {
    if (s.row_text(row).find(p.marker) == std::string::npos) continue;
    r.last_lines = row > static_cast<int>(shown_lines);
    for (std::size_t k = 1; k <= shown_lines && r.last_lines; ++k)
      r.last_lines = s.row_text(row - static_cast<int>(k)).find(p.last_lines[shown_lines - k]) != std::string::npos;
  }
  return r;
}

// The payload written into the program's line, 64 KiB at a time.
StreamResult stream(Session& s, const Payload& p) {
  const std::size_t sent0 = s.line_received().size();
  StreamResult r = watch(s, p, [&] {
    std::string_view rest(p.bytes);
    while (!rest.empty() && s.running()) rest.remove_prefix(s.line_write_some(rest.substr(0, 65536), 100ms));
  });
  const std::string& sent = s.line_received();
  r.xoffs = std::count(sent.begin() + static_cast<std::ptrdiff_t>(std::min(sent0, sent.size())), sent.end(), '\x13');
  return r;
}

struct Idle {
  double wakeups_per_s = 0;
  double cpu_per_s = 0;
};

Idle idle(Session& s, double seconds) {
  const long w0 = voluntary_switches(s.pid());
  const double c0 = process_cpu(s.pid());
  s.wait_until([] { return false; }, std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
  // Both figures are growth divided by the time asked for: 25 voluntary switches in 10 s make 2.5
  // wake-ups per second.
  return {static_cast<double>(voluntary_switches(s.pid()) - w0) / seconds, (process_cpu(s.pid()) - c0) / seconds};
}

struct Latency {
  // Stays at -1 when not a single key reached the line.
  double median_ms = -1;
  double p99_ms = -1;
};

// A key typed at the terminal until its byte can be read on the line.
// Each key typed until its byte is on the line; flow-control bytes may go out
// meanwhile, so the key's own byte is the one looked for.
Latency key_to_line(Session& s, int keys) {
  std::vector<double> ms;
  for (int i = 0; i < keys; ++i) {
    const std::size_t before = s.line_received().size();
    const auto t = Clock::now();
    s.send("k");
    if (!s.wait_until([&] { return s.line_received().find('k', before) != std::string::npos; }, 2s)) break;
    ms.push_back(seconds_since(t) * 1000);
  }
  Latency l;
  if (ms.empty()) return l;
  std::sort(ms.begin(), ms.end());
  l.median_ms = ms[ms.size() / 2];
  l.p99_ms = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  return l;
}

// The same while the line brings plain lines at `mib_per_s`, as a board
// streaming its log does.
Latency key_to_line_streaming(Session& s, int keys, double mib_per_s) {
  std::string chunk;
  while (chunk.size() < 64 * 1024)
    chunk += "a line streamed while keys are typed: 0123456789 abcdefghijklmnopqrstuvwxyz\r\n";
  const int fd = ::dup(s.line_fd());
  std::atomic<bool> stop{false}, stopped{false};
  std::thread writer([&] {
    const auto start = Clock::now();
    double sent = 0;
    while (!stop) {
      const double due = seconds_since(start) * mib_per_s * 1048576.0;
      if (sent + 4096 > due) {
        std::this_thread::sleep_for(200us);
        continue;
      }
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      // Small writes: one blocked on a full line ends as soon as the program reads a little.
      const auto n = static_cast<std::size_t>(std::min(due - sent, 4096.0));
      const ssize_t w = ::write(fd, chunk.data(), n);
      if (w > 0) sent += static_cast<double>(w);
    }
    stopped = true;
  });
  s.wait_until([] { return false; }, 500ms);  // the stream under way
  const Latency l = key_to_line(s, keys);
  stop = true;
  // The screen is still read meanwhile: a program that relays the line to it
  // may hold the writer until it can write there.
  s.wait_until([&] { return stopped.load(); }, 10s);
  writer.join();
  ::close(fd);
  s.wait_until([] { return false; }, 500ms);  // what was streamed drawn before the next measurement
  return l;
}

// ---- XMODEM ----------------------------------------------------------------

std::string random_bytes(std::size_t n) {
  std::string out(n, '\0');
  // A xorshift generator with a fixed seed, so every run transfers the same bytes. The state must
  // not start at 0, because shifts and xors would keep it there.
  std::uint32_t x = 2463534242u;
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xff);
  }
  return out;
}

// Starts args[0] with fd as both its input and output. execv does not search PATH, so args[0] has
// to be a full path. The pointers in argv point into this function's own copy of args, which lives
// until the exec.
pid_t spawn_on(int fd, const std::string& folder, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, 0);
    dup2(fd, 1);
    // The transfer programs report progress on stderr; sending it to /dev/null keeps it out of the
    // bench's own output.
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, 2);
    // _exit rather than exit, so the forked copy neither runs the bench's exit handlers nor
    // flushes its buffered output a second time. 126 stands for a bad folder, 127 for a program
    // that could not be run.
    if (chdir(folder.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Gives the exit status, or 128 plus the signal number for a child that was killed (signal 9 gives
// 137). After the timeout the child is killed and reaped and the result is empty.
std::optional<int> wait_child(pid_t pid, double seconds, const std::function<void()>& meanwhile = {}) {
  const auto end = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  while (Clock::now() < end) {
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    // The callback takes the place of the pause, so it must wait a little itself or this loop
    // would spin and use CPU.
    if (meanwhile) {
      meanwhile();
    } else {
      // poll ignores a negative descriptor, which leaves a plain 5 ms sleep.
      pollfd none{-1, 0, 0};
      ::poll(&none, 1, 5);
    }
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return std::nullopt;
}

// Raw mode turns off echo, line editing, newline translation, signal keys and XON/XOFF handling,
// any of which would alter or swallow bytes of a binary transfer.
void make_raw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
}

// ---- the machine's own limit ----------------------------------------------

// A bare reader on the same kind of pty pair as the programs' line: the
// payload written as the bench writes it (64 KiB at a time) into the master,
// read from the raw slave by a child doing nothing else. MiB/s, 0 on failure.
double pty_drain(const std::string& bytes) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 0;
  make_raw(master);
  const std::string slave_path = ptsname(master);
  const int slave = ::open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    close(master);
    return 0;
  }
  make_raw(slave);
  const pid_t reader = fork();
  if (reader == 0) {
    static char buf[65536];
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(slave, buf, sizeof buf);
      if (n <= 0) _exit(1);
      got += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(slave);
  const auto start = Clock::now();
  std::string_view rest(bytes);
  while (!rest.empty()) {
    const ssize_t n = ::write(master, rest.data(), std::min<std::size_t>(rest.size(), 65536));
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  int st = 0;
  waitpid(reader, &st, 0);
  const double seconds = seconds_since(start);
  close(master);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return 0;
  return static_cast<double>(bytes.size()) / mib / seconds;
}

// ---- online: the same payloads from a loopback TCP source ------------------

// A TCP server on 127.0.0.1 in a child of its own (its work counts for no
// program): it takes one call, writes a payload whole each time it is told
// to, and counts the XOFF and XON bytes the caller sends outside telnet
// commands.
class TcpSource {
 public:
  explicit TcpSource(const std::vector<Payload>& payloads) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    int to_child[2] = {-1, -1}, from_child[2] = {-1, -1};
    const bool ready = listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&at), size) == 0 &&
                       ::listen(listener, 1) == 0 &&
                       ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size) == 0 &&
                       ::pipe2(to_child, O_CLOEXEC) == 0 && ::pipe2(from_child, O_CLOEXEC) == 0;
    if (ready) {
      port_ = ntohs(at.sin_port);
      pid_ = fork();
      if (pid_ == 0) {
        serve(listener, payloads, to_child[0], from_child[1]);
        _exit(0);
      }
      commands_ = std::exchange(to_child[1], -1);
      answers_ = std::exchange(from_child[0], -1);
    }
    for (int fd : {listener, to_child[0], to_child[1], from_child[0], from_child[1]})
      if (fd >= 0) close(fd);
  }
  ~TcpSource() {
    if (commands_ >= 0) close(commands_);
    if (answers_ >= 0) close(answers_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  TcpSource(const TcpSource&) = delete;
  TcpSource& operator=(const TcpSource&) = delete;

  int port() const { return pid_ > 0 ? port_ : 0; }
  // Payload `k` goes out on the call as fast as the caller takes it.
  bool send(std::size_t k) {
    const char command[2] = {'g', static_cast<char>(k)};
    return ::write(commands_, command, 2) == 2;
  }
  struct Flow {
    long xoffs = -1, xons = -1;  // -1: the source did not answer
  };
  // The flow-control bytes the caller sent since the last look.
  Flow flow() {
    Flow f;
    long counts[2];
    if (::write(commands_, "r", 1) == 1 && ::read(answers_, counts, sizeof counts) == sizeof counts) {
      f.xoffs = counts[0];
      f.xons = counts[1];
    }
    return f;
  }

 private:
  static void serve(int listener, const std::vector<Payload>& payloads, int commands, int answers) {
    const int call = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (call < 0) return;
    std::string_view pending;
    long counts[2] = {0, 0};
    enum class In { data, iac, option, sub, sub_iac } in = In::data;
    bool open = true;
    static char buf[65536];
    for (;;) {
      const short want = static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT));
      pollfd fds[2] = {{commands, POLLIN, 0}, {open ? call : -1, want, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents & POLLOUT) {
        const ssize_t n = ::send(call, pending.data(), std::min<std::size_t>(pending.size(), 1 << 20), MSG_NOSIGNAL);
        if (n > 0) pending.remove_prefix(static_cast<std::size_t>(n));
        if (n < 0 && errno != EAGAIN && errno != EINTR) open = false;
      }
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ::recv(call, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) open = false;
        for (ssize_t i = 0; i < n; ++i) {
          const auto b = static_cast<unsigned char>(buf[i]);
          switch (in) {
            case In::data:
              if (b == 255) in = In::iac;
              if (b == 0x13) ++counts[0];
              if (b == 0x11) ++counts[1];
              break;
            case In::iac:
              in = b >= 251 && b <= 254 ? In::option : b == 250 ? In::sub : In::data;
              break;
            case In::option:
              in = In::data;
              break;
            case In::sub:
              if (b == 255) in = In::sub_iac;
              break;
            case In::sub_iac:
              in = b == 240 ? In::data : In::sub;
              break;
          }
        }
      }
      if (!open) pending = {};
      if (fds[0].revents) {
        char c = 0, k = 0;
        if (::read(commands, &c, 1) != 1) return;  // the bench is gone
        if (c == 'g' && ::read(commands, &k, 1) == 1 && open) pending = payloads[static_cast<std::size_t>(k)].bytes;
        if (c == 'r') {
          if (::write(answers, counts, sizeof counts) != sizeof counts) return;
          counts[0] = counts[1] = 0;
        }
      }
    }
  }

  int port_ = 0;
  pid_t pid_ = -1;
  int commands_ = -1, answers_ = -1;
};

// A bare reader on its own call to the source: MiB/s for each payload, best
// of three, 0 on failure.
std::vector<double> tcp_drain(const std::vector<Payload>& payloads) {
  std::vector<double> best(payloads.size(), 0);
  TcpSource source(payloads);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  at.sin_port = htons(static_cast<std::uint16_t>(source.port()));
  if (source.port() == 0 || fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    if (fd >= 0) close(fd);
    return best;
  }
  static char buf[65536];
  for (int round = 0; round < 3; ++round) {
    for (std::size_t k = 0; k < payloads.size(); ++k) {
      const auto start = Clock::now();
      if (!source.send(k)) break;
      std::size_t got = 0;
      while (got < payloads[k].bytes.size()) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      if (got < payloads[k].bytes.size()) break;
      best[k] = std::max(best[k], static_cast<double>(got) / mib / seconds_since(start));
    }
  }
  close(fd);
  return best;
}

// sx into rx over a pty pair: seconds for the file, or nothing.
std::optional<double> lrzsz_own(const std::string& data) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return std::nullopt;
  make_raw(master);
  make_raw(slave);
  char tmpl[] = "/tmp/ferrule-bench-XXXXXX";
  const std::string folder = mkdtemp(tmpl);
  std::ofstream(folder + "/src.bin", std::ios::binary) << data;
  fs::create_directory(folder + "/in");
  const auto start = Clock::now();
  // rx works in a folder of its own because it writes the same name, src.bin, that sx is reading
  // one level up.
  const pid_t rx = spawn_on(slave, folder + "/in", {"/usr/bin/rx", "-X", "-b", "src.bin"});
  const pid_t sx = spawn_on(master, folder, {"/usr/bin/sx", "-X", "-b", "src.bin"});
  // The time runs to rx's exit. sx then gets 5 s to finish, but its status does not count; the
  // received file decides.
  const auto rx_status = wait_child(rx, 120);
  const double seconds = seconds_since(start);
  wait_child(sx, 5);
  // XMODEM fills the last block up, so only the first data.size() bytes are compared. A file that
  // came out shorter gives a shorter string and fails.
  const bool same = file_bytes(folder + "/in/src.bin").substr(0, data.size()) == data;
  close(master);
  close(slave);
  fs::remove_all(folder);
  if (!rx_status || *rx_status != 0 || !same) return std::nullopt;
  return seconds;
}

struct Xmodem {
  // Otherwise a short reason, which the tables print in place of the figure.
  std::string state;  // "" when measured
  double seconds = 0;
};

// A remote program on the held line; the screen keeps being read meanwhile.
struct Remote {
  Session& s;
  int flags;
  pid_t pid;
  Remote(Session& session, const std::string& folder, std::vector<std::string> args)
      : s(session), flags(fcntl(session.line_fd(), F_GETFL)) {
    s.hold_line(true);
    // O_NONBLOCK belongs to the open file, which the child shares after dup2, so it is cleared
    // before the child starts; otherwise its reads could fail with EAGAIN instead of waiting. The
    // old flags are kept for wait to restore.
    fcntl(s.line_fd(), F_SETFL, flags & ~O_NONBLOCK);
    pid = spawn_on(s.line_fd(), folder, std::move(args));
  }
  std::optional<int> wait(double timeout) {
    // Call once for each Remote: it reaps the child and gives the line back to the session. The
    // callback serves the session in slices of 5 ms, which also paces the polling.
    auto status = wait_child(pid, timeout, [&] { s.wait_until([] { return false; }, 5ms); });
    fcntl(s.line_fd(), F_SETFL, flags);
    s.hold_line(false);
    return status;
  }
};

// FERRULE receives with =X from an sx started first, as a remote sender is
// (download), or sends with =X to an rx started once the upload waits for
// it (upload). Timed from the Enter that starts the transfer.
Xmodem ferrule_xmodem(bool download, const std::string& data) {
  // Each run has a session and folder of its own, so no file from an earlier run can pass the
  // comparison. UP.BIN is used by the upload only.
  Session s(ferrule_options({{"UP.BIN", data}}));
  Xmodem x;
  if (!bring_up(s, Peer{"ferrule", "", {}})) return {"did not start", 0};
  const std::string remote = s.folder() + "/remote";
  fs::create_directories(remote + "/in");
  std::ofstream(remote + "/src.bin", std::ios::binary) << data;
  if (download) {
    s.send("\x1br");
    if (!s.wait_for_text("specification:")) return {"no prompt", 0};
    Remote sx(s, remote, {"/usr/bin/sx", "-X", "-b", "src.bin"});
    const auto start = Clock::now();
    s.send("down.bin=X\r");
    const auto st = sx.wait(300);
    // The download is timed to FERRULE's closing message, not to sx's exit. sx's status is looked
    // at only afterwards, so a receive that never ends is reported as "no end" first.
    if (!s.wait_for_text("===RECEIPT OF FILE", 30s)) return {"no end", 0};
    x.seconds = seconds_since(start);
    if (!st || *st != 0) return {"sx failed", 0};
    if (file_bytes(s.folder() + "/DOWN.BIN").substr(0, data.size()) != data) return {"file differs", 0};
  } else {
    s.send("\x1bt");
    if (!s.wait_for_text("specification:")) return {"no prompt", 0};
    const auto start = Clock::now();
    s.send("up.bin=X\r");
    // The sender waits for the NAK; a program without XMODEM has ended the transmission by then.
    if (!s.wait_for_text("# of blocks", 5s)) return {"not built", 0};
    Remote rx(s, remote + "/in", {"/usr/bin/rx", "-X", "-b", "src.bin"});
    const auto st = rx.wait(300);
    // The upload is timed to rx's exit, and the time includes starting rx once FERRULE is ready to
    // send.
    x.seconds = seconds_since(start);
    if (!st || *st != 0) return {"rx failed", 0};
    if (file_bytes(remote + "/in/src.bin").substr(0, data.size()) != data) return {"file differs", 0};
  }
  return x;
}

// ---- XMODEM uploads run after run: stalls ----------------------------------

// rx as given, or slowed by tracing its ioctls (each read of a block pays a
// stop in the tracer): a receiver that answers late and drops its input late.
std::vector<std::string> rx_command(bool slowed) {
  std::vector<std::string> rx{"rx", "-X", "-b", "dst.bin"};
  if (slowed) rx.insert(rx.begin(), {"strace", "--seccomp-bpf", "-e", "trace=ioctl"});
  return rx;
}

struct UploadRun {
  bool ok = false;
  double seconds = 0;
  long longest_quiet_ms = 0;
  // A quiet spell of more than two seconds: a block waiting behind a receiver's
  // flush (rx's own end check is one second).
  bool stalled() const { return longest_quiet_ms > 2000; }
};

// FERRULE sends to an rx that is waiting already: from the Enter to rx's exit.
UploadRun ferrule_upload(const std::string& data, bool slowed) {
  UploadRun r;
  Session s(ferrule_options({{"UP.BIN", data}}));
  if (!bring_up(s, Peer{"ferrule", "", {}})) return r;
  const std::string remote = s.folder() + "/remote";
  fs::create_directories(remote);
  s.hold_line(true);
  LinePeer rx(s.line_fd(), rx_command(slowed), remote);
  s.wait_until([] { return false; }, 300ms);
  s.send("\x1bt");
  if (!s.wait_for_text("specification:")) return r;
  const auto start = Clock::now();
  s.send("up.bin=X\r");
  s.wait_until([&] { return !rx.running(); }, 600s);
  r.seconds = seconds_since(start);
  r.longest_quiet_ms = rx.longest_quiet().count();
  r.ok = rx.wait_exit(0ms) == 0 && file_bytes(remote + "/dst.bin").substr(0, data.size()) == data;
  return r;
}

// sx to the same rx, each on a pty of its own, the relays joined by a socket pair.
UploadRun sx_upload(const std::string& data, bool slowed) {
  UploadRun r;
  char tmpl[] = "/tmp/ferrule-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return r;
  const std::string folder = tmpl;
  std::ofstream(folder + "/src.bin", std::ios::binary) << data;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv) != 0) return r;
  {
    LinePeer rx(sv[1], rx_command(slowed), folder);
    ::poll(nullptr, 0, 300);
    const auto start = Clock::now();
    LinePeer sx(sv[0], {"sx", "-X", "-b", "src.bin"}, folder);
    const auto status = rx.wait_exit(600s);
    r.seconds = seconds_since(start);
    r.longest_quiet_ms = std::max(rx.longest_quiet().count(), sx.longest_quiet().count());
    r.ok = status == 0 && file_bytes(folder + "/dst.bin").substr(0, data.size()) == data;
  }
  close(sv[0]);
  close(sv[1]);
  fs::remove_all(folder);
  return r;
}

struct UploadRow {
  double median = 0;
  int stalls = 0, failed = 0;
};

UploadRow upload_row(const char* label, const std::vector<UploadRun>& runs) {
  UploadRow row;
  std::vector<double> times;
  std::printf("%-30s", label);
  for (const UploadRun& r : runs) {
    std::printf(" %.2f%s", r.seconds, !r.ok ? "!" : r.stalled() ? "*" : "");
    row.failed += !r.ok;
    row.stalls += r.ok && r.stalled();
    if (r.ok) times.push_back(r.seconds);
  }
  std::sort(times.begin(), times.end());
  if (!times.empty())
    row.median =
        times.size() % 2 ? times[times.size() / 2] : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
  std::printf("\n%-30s median %.2f s, stalls %d, failed %d\n", "", row.median, row.stalls, row.failed);
  return row;
}

// ---- XOFF ------------------------------------------------------------------

// A text transmission held by XOFF: the bytes that still reach the line after
// it (what the pty held when the XOFF was sent counts too), for several XOFFs.
std::vector<std::size_t> xoff_overrun(int times) {
  std::string file;
  // 4 MiB is far more than the rounds call for: 20 rounds of 32 KiB need 640 KiB plus the
  // overruns, so the text does not run out midway.
  for (int n = 1; file.size() < (4u << 20); ++n) file += "line " + std::to_string(n) + " of the text to send\r\n";
  Session s(ferrule_options({{"UP.TXT", file}}));
  std::vector<std::size_t> after;
  if (!bring_up(s, Peer{"ferrule", "", {}})) return after;
  s.send("\x1bt");
  if (!s.wait_for_text("specification:")) return after;
  s.send("up.txt\r");
  for (int i = 0; i < times; ++i) {
    // Another 32 KiB must arrive before each XOFF, which proves that the text is flowing again
    // after the previous XON. If it does not within 10 s, the rounds measured so far are returned.
    const std::size_t want = s.line_received().size() + 32768;
    if (!s.wait_until([&] { return s.line_received().size() >= want; }, 10s)) break;
    s.line_write("\x13");
    const std::size_t at = s.line_received().size();
    // Half a second for the bytes already under way to arrive; the growth over it is the overrun.
    // XON then releases the text for the next round.
    s.wait_until([] { return false; }, 500ms);
    after.push_back(s.line_received().size() - at);
    s.line_write("\x11");
  }
  return after;
}

// ---- online rows -------------------------------------------------------------

struct OnlineRow {
  std::string name;
  bool up = false;
  std::map<std::string, StreamResult> streams;
  long xons = 0;  // what reached the source, over all payloads (xoffs in each stream)
};

// FERRULE's built-in modem dialing the source in terminal mode, or telnet
// calling it: each payload from the first byte the source sends until the
// marker is on the screen, and what flow control reached the source.
OnlineRow online(const std::string& name, const std::vector<Payload>& payloads) {
  OnlineRow row;
  row.name = name;
  TcpSource source(payloads);
  if (source.port() == 0) return row;
  const std::string port = std::to_string(source.port());
  const bool ours = name == "ferrule";
  Session s(ours ? SessionOptions{{"--com1", "modem"}, false, ferrule_path}
                 : SessionOptions{{"127.0.0.1", port}, false, "/usr/bin/telnet"});
  if (ours) {
    row.up = s.wait_for_text("(Press Enter to continue.)", 10s);
    if (row.up) s.send("\r");
    row.up = row.up && s.wait_for_text("===Proceed ...", 10s);
    if (row.up) s.send("ATDT127.0.0.1:" + port + "\r");
    row.up = row.up && s.wait_for_text("CONNECT", 10s);
  } else {
    row.up = s.wait_for_text("Escape character is", 10s);
  }
  if (!row.up) {
    std::fprintf(stderr, "%s did not call the source:\n%s", name.c_str(), s.screen_dump().c_str());
    return row;
  }
  s.wait_until([] { return false; }, 300ms);  // the call's negotiation settles
  source.flow();                              // and what it sent is not counted
  for (std::size_t k = 0; k < payloads.size(); ++k) {
    StreamResult r = watch(s, payloads[k], [&] { source.send(k); });
    s.wait_until([] { return false; }, 200ms);  // an XON after the last byte counts too
    const TcpSource::Flow f = source.flow();
    r.xoffs = f.xoffs;
    row.xons += f.xons;
    row.streams[payloads[k].name] = r;
  }
  return row;
}

// ---- the table ---------------------------------------------------------------

struct Row {
  std::string name;
  bool up = false;
  std::map<std::string, StreamResult> streams;
  long rss_kib = 0;
  Idle idle;
  Latency latency;
  Latency streaming_latency;  // ferrule only
};

std::string fixed(double v, int decimals) {
  char b[32];
  std::snprintf(b, sizeof b, "%.*f", decimals, v);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  double idle_seconds = 10;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick") {
      quick = true;
      idle_seconds = 3;
    } else if (a == "--idle" && i + 1 < argc) {
      idle_seconds = std::strtod(argv[++i], nullptr);
    } else if (a == "--ferrule" && i + 1 < argc) {
      ferrule_path = argv[++i];
    } else if (a == "--only" && i + 1 < argc) {
      only = std::string(",") + argv[++i] + ",";
    } else {
      std::fprintf(stderr, "usage: %s [--quick] [--idle SECONDS] [--only ferrule,picocom,...] [--ferrule PATH]\n",
                   argv[0]);
      return 2;
    }
  }
  ::signal(SIGPIPE, SIG_IGN);

  std::vector<Payload> payloads;
  for (std::size_t size : quick ? std::vector<std::size_t>{1u << 20} : std::vector<std::size_t>{4u << 20, 16u << 20})
    for (bool ansi : {false, true}) payloads.push_back(make_payload(ansi, size));
  const int keys = quick ? 100 : 500;
  constexpr double streaming_mib_per_s = 20;

  std::vector<Row> rows;
  for (const Peer& peer : all_peers()) {
    if (!only.empty() && only.find("," + peer.name + ",") == std::string::npos) continue;
    Row row;
    row.name = peer.name;
    if (!peer.program.empty() && ::access(peer.program.c_str(), X_OK) != 0) {
      rows.push_back(row);
      continue;
    }
    std::fprintf(stderr, "bench: %s\n", peer.name.c_str());
    Session s(SessionOptions{peer.args, true, peer.program});
    row.up = bring_up(s, peer);
    if (!row.up) {
      std::fprintf(stderr, "%s did not come up:\n%s", peer.name.c_str(), s.screen_dump().c_str());
      rows.push_back(row);
      continue;
    }
    row.idle = idle(s, idle_seconds);
    row.latency = key_to_line(s, keys);
    // The relay copies a stream faster than this harness's terminal draws it, so under one its
    // keys wait behind the screen: only its idle figure is a fair mark.
    if (peer.name == "ferrule") row.streaming_latency = key_to_line_streaming(s, quick ? 50 : 200, streaming_mib_per_s);
    for (const Payload& p : payloads) row.streams[p.name] = stream(s, p);
    row.rss_kib = peak_rss_kib(s.pid());
    rows.push_back(row);
  }

  // The limit, measured right after the programs: the best of three drains.
  std::map<std::string, double> drain;
  for (const Payload& p : rows.empty() ? std::vector<Payload>{} : payloads) {
    double best = 0;
    for (int i = 0; i < 3; ++i) best = std::max(best, pty_drain(p.bytes));
    drain[p.name] = best;
  }

  // Online: the built-in modem and telnet calling the same loopback source, and a bare reader on it.
  // `--only online` measures these alone.
  auto online_named = [&](const std::string& name) {
    return only.empty() || only.find(",online,") != std::string::npos ||
           only.find("," + name + ",") != std::string::npos;
  };
  const bool online_wanted = online_named("ferrule") || online_named("telnet");
  std::vector<OnlineRow> online_rows;
  std::vector<double> tcp_limit;
  if (online_wanted) {
    for (const std::string name : {"ferrule", "telnet"}) {
      if (!online_named(name)) continue;
      if (name == "telnet" && ::access("/usr/bin/telnet", X_OK) != 0) continue;
      std::fprintf(stderr, "bench: %s online\n", name.c_str());
      online_rows.push_back(online(name, payloads));
    }
    tcp_limit = tcp_drain(payloads);
  }

  const Row* pico = nullptr;
  const Row* relay = nullptr;
  const Row* fr_row = nullptr;
  for (const Row& r : rows) {
    if (r.name == "picocom" && r.up) pico = &r;
    if (r.name == "socat" && r.up) relay = &r;
    if (r.name == "ferrule" && r.up) fr_row = &r;
  }

  auto cpu_per_mib = [&](const Row& r) {
    double cpu = 0, size = 0;
    for (const Payload& p : payloads) {
      cpu += r.streams.at(p.name).cpu;
      size += static_cast<double>(p.bytes.size()) / mib;
    }
    return cpu / size;
  };
  if (!rows.empty()) {
    std::printf("\nDisplay: MiB/s from the first byte to the marker on the screen; ok = the payload's last 20\n");
    std::printf("lines fill the rows above the marker. cpu = the program's CPU s/MiB; term = this harness's\n");
    std::printf("(libvterm + writer); xoff = XOFFs the program sent meanwhile. drain = a bare reader on the\n");
    std::printf("same kind of pty pair, best of 3.\n\n");
    std::printf("%-8s %-9s %8s %7s %7s %7s %5s %9s %9s %9s\n", "program", "payload", "MiB/s", "cpu", "term", "screen",
                "xoff", "x picocom", "x relay", "x drain");
    for (const Payload& p : payloads) {
      const double size = static_cast<double>(p.bytes.size()) / mib;
      std::printf("%-8s %-9s %8s\n", "drain", p.name.c_str(), fixed(drain[p.name], 2).c_str());
      for (const Row& r : rows) {
        if (!r.up) continue;
        const StreamResult& st = r.streams.at(p.name);
        const double rate = size / st.seconds;
        std::string vs_pico = "-", vs_relay = "-", vs_drain = "-";
        if (pico && st.shown) vs_pico = fixed(rate / (size / pico->streams.at(p.name).seconds), 2);
        if (relay && st.shown) vs_relay = fixed(rate / (size / relay->streams.at(p.name).seconds), 2);
        if (drain[p.name] > 0 && st.shown) vs_drain = fixed(rate / drain[p.name], 2);
        std::printf("%-8s %-9s %8s %7s %7s %7s %5s %9s %9s %9s\n", r.name.c_str(), p.name.c_str(),
                    st.shown ? fixed(rate, 2).c_str() : "never", fixed(st.cpu / size, 4).c_str(),
                    fixed(st.term_cpu / size, 4).c_str(), st.last_lines ? "ok" : "WRONG",
                    std::to_string(st.xoffs).c_str(), vs_pico.c_str(), vs_relay.c_str(), vs_drain.c_str());
      }
    }

    std::printf("\nCPU per MiB over all payloads, peak RSS, idle (%g s) and key-to-line latency (%d keys):\n\n",
                idle_seconds, keys);
    std::printf("%-8s %9s %9s %9s %9s %9s %10s %10s %9s\n", "program", "cpu s/MiB", "x picocom", "RSS MiB", "idle wk/s",
                "idle cpu%", "key ms med", "key ms p99", "- picocom");
    for (const Row& r : rows) {
      if (!r.up) {
        std::printf("%-8s %s\n", r.name.c_str(), "not installed or did not come up");
        continue;
      }
      const double c = cpu_per_mib(r);
      std::printf("%-8s %9.4f %9s %9.2f %9.2f %9.3f %10.3f %10.3f %9s\n", r.name.c_str(), c,
                  pico ? fixed(c / cpu_per_mib(*pico), 2).c_str() : "-", static_cast<double>(r.rss_kib) / 1024.0,
                  r.idle.wakeups_per_s, r.idle.cpu_per_s * 100, r.latency.median_ms, r.latency.p99_ms,
                  pico ? fixed(r.latency.median_ms - pico->latency.median_ms, 3).c_str() : "-");
    }

    if (fr_row && fr_row->streaming_latency.p99_ms > 0)
      std::printf(
          "\nKey-to-line latency while %g MiB/s of plain lines stream in (FERRULE): median %.3f ms, p99 %.3f ms\n",
          streaming_mib_per_s, fr_row->streaming_latency.median_ms, fr_row->streaming_latency.p99_ms);
  }

  const OnlineRow* online_fr = nullptr;
  const OnlineRow* online_telnet = nullptr;
  for (const OnlineRow& r : online_rows) {
    if (r.name == "ferrule" && r.up) online_fr = &r;
    if (r.name == "telnet" && r.up) online_telnet = &r;
  }
  auto online_cpu_per_mib = [&](const OnlineRow& r) {
    double cpu = 0, size = 0;
    for (const Payload& p : payloads) {
      cpu += r.streams.at(p.name).cpu;
      size += static_cast<double>(p.bytes.size()) / mib;
    }
    return cpu / size;
  };
  if (online_wanted) {
    std::printf("\nOnline: the same payloads from a TCP server on 127.0.0.1, through FERRULE's built-in modem\n");
    std::printf("(ATDT in terminal mode) and through telnet. MiB/s from the server's first byte to the marker\n");
    std::printf("on the screen; cpu, term and screen as above; xoff and xon = those bytes that reached the\n");
    std::printf("server meanwhile. tcp drain = a bare reader on its own call to the same server, best of 3.\n\n");
    std::printf("%-8s %-9s %8s %7s %7s %7s %5s %9s %9s\n", "program", "payload", "MiB/s", "cpu", "term", "screen",
                "xoff", "x telnet", "x drain");
    for (std::size_t k = 0; k < payloads.size(); ++k) {
      const Payload& p = payloads[k];
      const double size = static_cast<double>(p.bytes.size()) / mib;
      const double limit = k < tcp_limit.size() ? tcp_limit[k] : 0;
      std::printf("%-8s %-9s %8s\n", "tcp drain", p.name.c_str(), fixed(limit, 2).c_str());
      for (const OnlineRow& r : online_rows) {
        if (!r.up) {
          std::printf("%-8s %-9s %8s\n", r.name.c_str(), p.name.c_str(), "did not call");
          continue;
        }
        const StreamResult& st = r.streams.at(p.name);
        const double rate = size / st.seconds;
        std::string vs_telnet = "-", vs_drain = "-";
        if (online_telnet && st.shown && online_telnet->streams.at(p.name).shown)
          vs_telnet = fixed(rate / (size / online_telnet->streams.at(p.name).seconds), 2);
        if (limit > 0 && st.shown) vs_drain = fixed(rate / limit, 2);
        std::printf("%-8s %-9s %8s %7s %7s %7s %5s %9s %9s\n", r.name.c_str(), p.name.c_str(),
                    st.shown ? fixed(rate, 2).c_str() : "never", fixed(st.cpu / size, 4).c_str(),
                    fixed(st.term_cpu / size, 4).c_str(), st.last_lines ? "ok" : "WRONG",
                    std::to_string(st.xoffs).c_str(), vs_telnet.c_str(), vs_drain.c_str());
      }
    }
    std::printf("\n%-8s %9s %9s %5s\n", "program", "cpu s/MiB", "x telnet", "xon");
    for (const OnlineRow& r : online_rows) {
      if (!r.up) continue;
      const double c = online_cpu_per_mib(r);
      std::printf("%-8s %9.4f %9s %5ld\n", r.name.c_str(), c,
                  online_telnet ? fixed(c / online_cpu_per_mib(*online_telnet), 2).c_str() : "-", r.xons);
    }
  }

  // XMODEM: 1 MiB of random bytes, checksum, 128-byte blocks, both ways.
  Xmodem down{"not measured"}, up{"not measured"};
  double own_per_mib = 0, xmodem_mib = 1;
  if (only.empty() || only.find(",ferrule,") != std::string::npos) {
    const std::string data = random_bytes(quick ? 128 * 1024 : 1 << 20);
    const double size = static_cast<double>(data.size()) / mib;
    std::fprintf(stderr, "bench: xmodem\n");
    // Best of three: rx's input flush now and then races a block and stalls a run for seconds.
    const int runs = 3;
    std::vector<double> owns;
    for (int i = 0; i < runs; ++i)
      if (const auto t = lrzsz_own(data)) owns.push_back(*t);
    std::sort(owns.begin(), owns.end());
    const double own = owns.size() == runs ? owns.front() : 0;  // 0: a run failed
    // The runs, fastest first; a failed run ends them and comes alone.
    auto runs_of = [&](bool download) {
      std::vector<Xmodem> xs;
      for (int i = 0; i < runs; ++i) {
        xs.push_back(ferrule_xmodem(download, data));
        if (!xs.back().state.empty()) return std::vector<Xmodem>{xs.back()};
      }
      std::sort(xs.begin(), xs.end(), [](const Xmodem& a, const Xmodem& b) { return a.seconds < b.seconds; });
      return xs;
    };
    const std::vector<Xmodem> downs = runs_of(true), ups = runs_of(false);
    down = downs.front();
    up = ups.front();
    own_per_mib = own / size;
    xmodem_mib = size;
    std::printf("\nXMODEM, %.2f MiB of random bytes, checksum: seconds per MiB, best of %d runs\n\n", size, runs);
    std::printf("%-28s %10s %9s\n", "", "s/MiB", "x lrzsz");
    std::printf("%-28s %10s %9s   (all runs:", "lrzsz sx -> rx", own > 0 ? fixed(own / size, 2).c_str() : "failed",
                "1.00");
    for (double t : owns) std::printf(" %.2f", t / size);
    std::printf(")\n");
    for (const auto& [label, xs] : {std::pair{"sx -> ferrule (download)", &downs}, {"ferrule -> rx (upload)", &ups}}) {
      const Xmodem& x = xs->front();
      std::printf("%-28s %10s %9s", label, x.state.empty() ? fixed(x.seconds / size, 2).c_str() : x.state.c_str(),
                  x.state.empty() && own > 0 ? fixed(x.seconds / own, 2).c_str() : "-");
      if (x.state.empty()) {
        std::printf("   (all runs:");
        for (const Xmodem& run : *xs) std::printf(" %.2f", run.seconds / size);
        std::printf(")");
      }
      std::printf("\n");
    }
  }

  // Uploads to rx run after run: a stall is a block behind rx's input flush.
  UploadRow normal_ferrule, normal_sx, slow_ferrule, slow_sx;
  bool uploads_measured = false;
  if ((only.empty() || only.find(",ferrule,") != std::string::npos) && LinePeer::available("rx") &&
      LinePeer::available("sx")) {
    uploads_measured = true;
    const std::string data = random_bytes(1 << 20);
    const int normal_runs = quick ? 5 : 20, slow_runs = quick ? 3 : 10;
    std::fprintf(stderr, "bench: xmodem uploads, %d runs each to rx, %d to a slowed rx\n", normal_runs, slow_runs);
    std::vector<UploadRun> fr, sx, fr_slow, sx_slow;
    for (int i = 0; i < normal_runs; ++i) {
      fr.push_back(ferrule_upload(data, false));
      sx.push_back(sx_upload(data, false));
    }
    const bool can_trace = std::system("strace --seccomp-bpf -e trace=ioctl -o /dev/null true >/dev/null 2>&1") == 0;
    for (int i = 0; can_trace && i < slow_runs; ++i) {
      fr_slow.push_back(ferrule_upload(data, true));
      sx_slow.push_back(sx_upload(data, true));
    }
    std::printf(
        "\nXMODEM uploads of 1 MiB to rx -X, run after run: seconds (* a stall of more than 2 s, ! failed)\n\n");
    normal_ferrule = upload_row("ferrule -> rx", fr);
    normal_sx = upload_row("sx -> rx", sx);
    if (can_trace) {
      slow_ferrule = upload_row("ferrule -> rx under strace", fr_slow);
      slow_sx = upload_row("sx -> rx under strace", sx_slow);
    } else {
      std::printf("(rx under strace: strace cannot trace here)\n");
      uploads_measured = false;
    }
  }

  if (only.empty() || only.find(",ferrule,") != std::string::npos) {
    auto after = xoff_overrun(quick ? 5 : 20);
    std::sort(after.begin(), after.end());
    if (after.empty()) {
      std::printf("\nXOFF: no measurement\n");
    } else {
      std::printf("\nXOFF during a text transmission, %zu times: bytes on the line after it: median %zu, max %zu\n",
                  after.size(), after[after.size() / 2], after.back());
    }
  }

  // The targets, each a ratio from this run.
  auto target = [](const char* what, bool met, const std::string& figure) {
    std::printf("  %-44s %-24s %s\n", what, figure.c_str(), met ? "met" : "NOT MET");
  };
  if (online_fr && online_telnet) {
    std::printf("\nOnline targets:\n");
    double worst = 1e9;
    long flow = online_fr->xons;
    bool screens = true;
    for (const Payload& p : payloads) {
      const StreamResult& f = online_fr->streams.at(p.name);
      worst = std::min(worst, f.shown ? online_telnet->streams.at(p.name).seconds / f.seconds : 0);
      flow += f.xoffs;
      screens = screens && f.last_lines;
    }
    target("online >= 5x telnet (slowest payload)", worst >= 5, fixed(worst, 2) + "x");
    const double cpu_ratio = online_cpu_per_mib(*online_fr) / online_cpu_per_mib(*online_telnet);
    target("online CPU/MiB <= 0.3x telnet", cpu_ratio <= 0.3, fixed(cpu_ratio, 2) + "x");
    target("no XOFF or XON reaches the server", flow == 0, std::to_string(flow) + " bytes");
    target("online screen shows the payload's last lines", screens, screens ? "all" : "not all");
  }
  const Row* fr = nullptr;
  for (const Row& r : rows)
    if (r.name == "ferrule" && r.up) fr = &r;
  if (fr && pico) {
    std::printf("\nTargets:\n");
    double worst_pico = 1e9, worst_relay = 1e9;
    bool screens = true;
    for (const Payload& p : payloads) {
      const double f = fr->streams.at(p.name).seconds;
      worst_pico = std::min(worst_pico, pico->streams.at(p.name).seconds / f);
      if (relay) worst_relay = std::min(worst_relay, relay->streams.at(p.name).seconds / f);
      screens = screens && fr->streams.at(p.name).last_lines;
    }
    auto line = [](const char* what, bool met, const std::string& figure) {
      std::printf("  %-44s %-24s %s\n", what, figure.c_str(), met ? "met" : "NOT MET");
    };
    line("display >= 3x picocom (slowest payload)", worst_pico >= 3, fixed(worst_pico, 2) + "x");
    // Against the bare reader on the same kind of pty pair, the slowest payload of each kind.
    for (const bool ansi : {false, true}) {
      double worst = 1e9;
      for (const Payload& p : payloads) {
        if (p.name.starts_with("ansi") != ansi || drain[p.name] <= 0) continue;
        const double rate = static_cast<double>(p.bytes.size()) / mib / fr->streams.at(p.name).seconds;
        worst = std::min(worst, rate / drain[p.name]);
      }
      const double want = ansi ? 0.5 : 0.75;
      line(ansi ? "display ansi >= 0.5x the pty drain" : "display plain >= 0.75x the pty drain", worst >= want,
           fixed(worst, 2) + "x");
    }
    if (relay) line("display above the relay (slowest payload)", worst_relay > 1, fixed(worst_relay, 2) + "x");
    const double cpu_ratio = cpu_per_mib(*fr) / cpu_per_mib(*pico);
    line("CPU/MiB <= 0.5x picocom", cpu_ratio <= 0.5, fixed(cpu_ratio, 2) + "x");
    const double rss = static_cast<double>(fr->rss_kib) / 1024.0;
    line("peak RSS <= 3.0 MiB", rss <= 3.0, fixed(rss, 2) + " MiB");
    const double dl = fr->latency.median_ms - pico->latency.median_ms;
    line("key-to-line within 0.1 ms of picocom", dl <= 0.1, fixed(dl, 3) + " ms");
    if (relay && fr->streaming_latency.p99_ms > 0) {
      const double d = fr->streaming_latency.p99_ms - relay->latency.p99_ms;
      line("key p99 streaming <= relay's idle + 0.1 ms", d <= 0.1,
           fixed(fr->streaming_latency.p99_ms, 3) + " vs " + fixed(relay->latency.p99_ms, 3) + " ms");
    }
    line("idle 0 wake-ups/s", fr->idle.wakeups_per_s == 0, fixed(fr->idle.wakeups_per_s, 2) + "/s");
    line("screen shows the payload's last lines", screens, screens ? "all" : "not all");
    if (uploads_measured) {
      line("uploads to rx: 0 stalls", normal_ferrule.stalls == 0 && normal_ferrule.failed == 0,
           std::to_string(normal_ferrule.stalls) + " stalls, " + std::to_string(normal_ferrule.failed) + " failed");
      line("uploads to rx: median <= sx's", normal_ferrule.median <= normal_sx.median,
           fixed(normal_ferrule.median, 2) + " s vs " + fixed(normal_sx.median, 2) + " s");
      line("uploads to a slowed rx: 0 stalls", slow_ferrule.stalls == 0 && slow_ferrule.failed == 0,
           std::to_string(slow_ferrule.stalls) + " stalls, " + std::to_string(slow_ferrule.failed) + " failed");
      line("uploads to a slowed rx: median <= sx's", slow_ferrule.median <= slow_sx.median,
           fixed(slow_ferrule.median, 2) + " s vs " + fixed(slow_sx.median, 2) + " s");
    }
    for (const auto& [what, x] :
         {std::pair{"XMODEM download <= lrzsz's time per MiB", down}, {"XMODEM upload <= lrzsz's time per MiB", up}}) {
      if (!x.state.empty() || own_per_mib == 0) {
        line(what, false, x.state.empty() ? "no lrzsz figure" : x.state);
      } else {
        const double ratio = x.seconds / xmodem_mib / own_per_mib;
        line(what, ratio <= 1, fixed(ratio, 2) + "x");
      }
    }
  }
  return 0;
}

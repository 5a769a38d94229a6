// The real binary under stress from outside: the signals a user or a crash
// sends, a port shared with other terminal programs, a long capture at full
// pty speed while the program falls behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e/payload.hpp"
#include "support/e2e/session.hpp"
#include "support/e2e/start.hpp"
#include "support/pty_pair.hpp"

namespace ferrule::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The UUCP lock the program takes for a device, in the folder it uses: the
// first of /var/lock and /run/lock that is writable. None when neither is.
std::optional<fs::path> lock_path(const std::string& device) {
  std::string name = device.substr(std::string("/dev/").size());
  std::replace(name.begin(), name.end(), '/', '_');
  for (const char* folder : {"/var/lock", "/run/lock"}) {
    if (::access(folder, W_OK) == 0) return fs::path(folder) / ("LCK.." + name);
  }
  return std::nullopt;
}

// What a new pty starts with: the user's terminal as the program found it.
termios fresh_pty_modes() {
  const fake::PtyPair pair = fake::open_pty_pair();
  termios t{};
  if (pair.master >= 0) {
    tcgetattr(pair.master, &t);
    ::close(pair.master);
  }
  return t;
}

void expect_same_modes(const termios& got, const termios& want, const char* what) {
  EXPECT_EQ(got.c_iflag, want.c_iflag) << what;
  EXPECT_EQ(got.c_oflag, want.c_oflag) << what;
  EXPECT_EQ(got.c_cflag, want.c_cflag) << what;
  EXPECT_EQ(got.c_lflag, want.c_lflag) << what;
  EXPECT_EQ(cfgetispeed(&got), cfgetispeed(&want)) << what;
  EXPECT_EQ(cfgetospeed(&got), cfgetospeed(&want)) << what;
  for (int c : {VMIN, VTIME, VINTR, VQUIT, VSUSP, VERASE, VKILL, VEOF, VSTART, VSTOP})
    EXPECT_EQ(got.c_cc[c], want.c_cc[c]) << what << ": control character " << c;
}

struct SignalCase {
  int sig;
  const char* name;
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class SignalFromOutsideTest : public ::testing::TestWithParam<SignalCase> {
 protected:
  // A crash leaves no core file behind in the test's folders.
  void SetUp() override {
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
  }
};

TEST_P(SignalFromOutsideTest, PutsBackTheTerminalAndThePortAndRemovesTheLock) {
  const termios terminal_before = fresh_pty_modes();
  Session s;
  const auto port_before = fake::tty_modes(s.com1_path());
  ASSERT_TRUE(port_before);
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));

  // The program has made both its own: otherwise putting them back proves nothing.
  const auto terminal_raw = s.terminal_modes();
  ASSERT_TRUE(terminal_raw);
  EXPECT_FALSE(terminal_raw->c_lflag & (ICANON | ECHO));
  const auto lock = lock_path(s.com1_path());
  if (lock) {
    ASSERT_TRUE(fs::exists(*lock)) << *lock;
    std::ifstream in(*lock);
    long holder = 0;
    in >> holder;
    EXPECT_EQ(holder, s.pid());
  }

  s.signal(GetParam().sig);
  ASSERT_EQ(s.wait_exit(), 128 + GetParam().sig) << s.screen_dump();
  const auto terminal_after = s.terminal_modes();
  ASSERT_TRUE(terminal_after);
  expect_same_modes(*terminal_after, terminal_before, "the user's terminal");
  const auto port_after = fake::tty_modes(s.com1_path());
  ASSERT_TRUE(port_after);
  expect_same_modes(*port_after, *port_before, "the port");
  if (lock) {
    EXPECT_FALSE(fs::exists(*lock)) << *lock;
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalFromOutsideTest,
                         ::testing::Values(SignalCase{SIGTERM, "TERM"}, SignalCase{SIGHUP, "HUP"},
                                           SignalCase{SIGINT, "INT"}, SignalCase{SIGQUIT, "QUIT"},
                                           SignalCase{SIGSEGV, "SEGV"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Another terminal program on the same port, with its default locking.
struct Peer {
  const char* name;
  const char* program;
  std::vector<std::string> args;  // "{com1}" is the port
  const char* ready;              // what it shows once it holds the port
};
void PrintTo(const Peer& p, std::ostream* os) { *os << p.name; }

class SharedPortTest : public ::testing::TestWithParam<Peer> {
 protected:
  void SetUp() override {
    if (::access(GetParam().program, X_OK) != 0) GTEST_SKIP() << GetParam().program << " is not installed";
  }
};

TEST_P(SharedPortTest, TheOtherProgramFindsFerrulesPortBusy) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  std::vector<std::string> args = GetParam().args;
  std::replace(args.begin(), args.end(), std::string("{com1}"), s.com1_path());
  Session other(SessionOptions{args, false, GetParam().program});
  const auto status = other.wait_exit(10s);
  ASSERT_TRUE(status) << GetParam().name << " still runs:\n" << other.screen_dump();
  EXPECT_NE(*status, 0) << other.screen_dump();
  // And the port is still FERRULE's.
  s.line_write("still ours\r\n");
  EXPECT_TRUE(s.wait_for_text("still ours")) << s.screen_dump();
}

TEST_P(SharedPortTest, FerruleFindsTheOtherProgramsPortBusy) {
  Session other(SessionOptions{GetParam().args, true, GetParam().program});
  ASSERT_TRUE(other.wait_for_text(GetParam().ready, 10s)) << other.screen_dump();
  Session s(SessionOptions{{"--com1", other.com1_path()}, false});
  ASSERT_TRUE(s.wait_for_text("(Press Enter to continue.)")) << s.screen_dump();
  s.send("\r");
  EXPECT_TRUE(s.wait_for_text(other.com1_path() + ": in use by")) << s.screen_dump();
  EXPECT_TRUE(s.wait_exit(10s)) << s.screen_dump();
  EXPECT_TRUE(other.running());
  // Ended by a signal, minicom leaves its lock file behind: it is removed here, if still its.
  const pid_t holder = other.pid();
  other.signal(SIGTERM);
  if (!other.wait_exit(5s)) other.signal(SIGKILL);
  other.wait_exit(5s);
  if (const auto lock = lock_path(other.com1_path()); lock && fs::exists(*lock)) {
    std::ifstream in(*lock);
    long pid = 0;
    in >> pid;
    if (pid == holder) fs::remove(*lock);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Peers, SharedPortTest,
    ::testing::Values(Peer{"picocom", "/usr/bin/picocom", {"--noreset", "{com1}"}, "Terminal ready"},
                      Peer{"minicom", "/usr/bin/minicom", {"-D", "{com1}"}, "Press CTRL-A Z"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The sanitizers make the program some 15 times slower; the full size runs in the release build.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t capture_size = 4u << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t capture_size = 4u << 20;
#else
constexpr std::size_t capture_size = 16u << 20;
#endif
#else
constexpr std::size_t capture_size = 16u << 20;
#endif

// The line is written as fast as the pty takes it; halfway the program is
// stopped until the line's buffers are full, so it comes back behind.
TEST(CaptureUnderLoad, SixteenMebibytesAtFullSpeedArriveWholeAndInOrder) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  ASSERT_NO_FATAL_FAILURE(start_capture(s, "BIG.CAP"));
  const std::string data = line_noise(capture_size, 977);
  const std::string path = s.folder() + "/BIG.CAP";
  std::size_t written = 0;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  bool stopped = false;
  int stalls = 0;
  while (written < data.size() && std::chrono::steady_clock::now() < deadline) {
    const std::size_t n = s.line_write_some(std::string_view(data).substr(written, 65536), 100ms);
    written += n;
    if (!stopped && written >= data.size() / 2) {
      s.signal(SIGSTOP);
      stopped = true;
    } else if (stopped && stalls >= 0) {
      // Two tries that take nothing: the pty and the program's buffers are full.
      stalls = n == 0 ? stalls + 1 : 0;
      if (stalls == 2) {
        s.signal(SIGCONT);
        stalls = -1;
      }
    }
  }
  if (stalls >= 0) s.signal(SIGCONT);
  EXPECT_EQ(stalls, -1) << "the line never filled while the program was stopped";
  ASSERT_EQ(written, data.size());
  ASSERT_TRUE(s.wait_until([&] { return fs::exists(path) && fs::file_size(path) >= data.size(); }, 120s))
      << (fs::exists(path) ? fs::file_size(path) : 0);
  s.send("\x1br");
  ASSERT_TRUE(s.wait_for_text("===RECEIPT OF FILE A:BIG.CAP TERMINATED===")) << s.screen_dump();
  const std::string got = file_bytes(path);
  ASSERT_EQ(got.size(), data.size());
  const auto diff = std::mismatch(got.begin(), got.end(), data.begin());
  EXPECT_TRUE(diff.first == got.end()) << "first difference at byte " << (diff.first - got.begin());
}

}  // namespace
}  // namespace ferrule::e2e

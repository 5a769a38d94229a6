// The Linux host around the program, seen from outside: how it idles, what it
// leaves behind when a signal ends it, how it takes the line's lock, and what
// it does without a usable terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/e2e/session.hpp"

namespace ferrule::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string proceed = "===Proceed ...";

void start_terminal(Session& s) {
  ASSERT_TRUE(s.wait_for_text("(Press Enter to continue.)")) << s.screen_dump();
  s.send("\r");
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(1).starts_with(proceed); })) << s.screen_dump();
  ASSERT_TRUE(s.line_read_until("\r")) << s.line_received();
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The PID of the program whose command line names `com1`.
pid_t program_pid(const std::string& com1) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = read_file(entry.path() / "cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    if (cmdline.starts_with(std::string(FERRULE_BINARY) + " ") && cmdline.find(" " + com1) != std::string::npos)
      return static_cast<pid_t>(std::stoi(name));
  }
  return -1;
}

// Voluntary context switches of all the process's threads so far.
long voluntary_switches(pid_t pid) {
  long total = 0;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream in(task.path() / "status");
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("voluntary_ctxt_switches:")) total += std::stol(line.substr(24));
  }
  return total;
}

TEST(HostIdle, TheProgramIdleInTerminalModeDoesNotWake) {
  Session s;
  start_terminal(s);
  const pid_t pid = program_pid(s.com1_path());
  ASSERT_GT(pid, 0);
  // Let it finish drawing the title screen first.
  while (s.wait_for_output("\x1b", s.output().size(), 300ms)) {
  }
  const long before = voluntary_switches(pid);
  // Watch it for a while, reading what it draws (it should draw nothing).
  const std::size_t drawn = s.output().size();
  EXPECT_FALSE(s.wait_for_output("\x1b", drawn, 1500ms));
  const long woke = voluntary_switches(pid) - before;
  EXPECT_LE(woke, 2) << "woke " << woke << " times in 1.5 s";
}

// Where the program keeps its UUCP lock for the line, if it took one.
std::vector<fs::path> lock_files(const std::string& device) {
  std::string name = device.substr(std::string("/dev/").size());
  std::replace(name.begin(), name.end(), '/', '_');
  std::vector<fs::path> found;
  for (const char* folder : {"/var/lock", "/run/lock"})
    if (fs::exists(fs::path(folder) / ("LCK.." + name))) found.push_back(fs::path(folder) / ("LCK.." + name));
  return found;
}

// The line's settings as the program left them, read from its slave side.
std::optional<termios> line_modes(const std::string& device) {
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  termios t{};
  const bool ok = ::tcgetattr(fd, &t) == 0;
  ::close(fd);
  if (!ok) return std::nullopt;
  return t;
}

struct SignalCase {
  int sig;
  const char* what;
};

class EndingSignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(EndingSignalTest, GivesBackTheTerminalThePortAndTheLock) {
  Session s;
  const auto port_before = line_modes(s.com1_path());
  ASSERT_TRUE(port_before);
  start_terminal(s);
  const auto locks = lock_files(s.com1_path());
  const auto port_raw = line_modes(s.com1_path());
  ASSERT_TRUE(port_raw);
  ASSERT_FALSE(port_raw->c_lflag & ICANON);  // the program has it raw
  const std::size_t from = s.output().size();

  s.signal(GetParam().sig);
  ASSERT_EQ(s.wait_exit(), 128 + GetParam().sig) << s.screen_dump();
  EXPECT_NE(s.output().find("\x1b[?1049l", from), std::string::npos) << "still in the alternate screen";
  const auto term = s.terminal_modes();
  ASSERT_TRUE(term);
  EXPECT_TRUE(term->c_lflag & ICANON);
  EXPECT_TRUE(term->c_lflag & ECHO);
  const auto port_after = line_modes(s.com1_path());
  ASSERT_TRUE(port_after);
  EXPECT_EQ(port_after->c_lflag, port_before->c_lflag);
  EXPECT_EQ(port_after->c_iflag, port_before->c_iflag);
  EXPECT_EQ(port_after->c_oflag, port_before->c_oflag);
  for (const auto& lock : locks) EXPECT_FALSE(fs::exists(lock)) << lock;
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalTest,
                         ::testing::Values(SignalCase{SIGTERM, "TERM"}, SignalCase{SIGUSR1, "USR1"},
                                           SignalCase{SIGUSR2, "USR2"}, SignalCase{SIGALRM, "ALRM"},
                                           SignalCase{SIGXCPU, "XCPU"}, SignalCase{SIGXFSZ, "XFSZ"},
                                           SignalCase{SIGTRAP, "TRAP"}, SignalCase{SIGSYS, "SYS"},
                                           SignalCase{SIGVTALRM, "VTALRM"}, SignalCase{SIGPROF, "PROF"},
                                           SignalCase{SIGABRT, "ABRT"}, SignalCase{SIGBUS, "BUS"}),
                         [](const auto& param_info) { return std::string(param_info.param.what); });

TEST(EndingSignal, ABrokenPipeSignalLeavesTheProgramRunning) {
  // Meant for the printer pipe's writes, which then fail with EPIPE instead.
  Session s;
  start_terminal(s);
  s.signal(SIGPIPE);
  s.send("\x1bx");  // Alt-X
  ASSERT_TRUE(s.wait_for_text("Do you want to do this (y/n)?")) << s.screen_dump();
  EXPECT_TRUE(s.running());
}

}  // namespace
}  // namespace ferrule::e2e

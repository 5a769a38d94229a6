// The Linux host around the program, seen from outside: how it idles, what it
// leaves behind when a signal ends it, how it takes the line's lock, and what
// it does without a usable terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

}  // namespace
}  // namespace ferrule::e2e

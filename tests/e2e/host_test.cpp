// The Linux host around the program, seen from outside: how it idles, what it
// leaves behind when a signal ends it, how it takes the line's lock, and what
// it does without a usable terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/e2e/session.hpp"
#include "support/e2e/start.hpp"
#include "support/pty_numbers.hpp"
#include "support/pty_pair.hpp"

namespace ferrule::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so a process that ends during the scan of
// /proc simply matches nothing.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The PID of the program whose command line names `com1`.
pid_t program_pid(const std::string& com1) {
  // Walks /proc once and takes the first match; -1 tells the caller that no process matched.
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only directories named by digits alone are processes; entries such as "self" or "meminfo"
    // would make std::stoi throw.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = read_file(entry.path() / "cmdline");
    // The kernel separates the arguments in cmdline with NUL bytes; as spaces they let the search
    // below find `com1` at the start of an argument.
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    // The binary has to come first, so a shell or wrapper that merely names it among its arguments
    // is passed over.
    if (cmdline.starts_with(std::string(FERRULE_BINARY) + " ") && cmdline.find(" " + com1) != std::string::npos)
      return static_cast<pid_t>(std::stoi(name));
  }
  return -1;
}

// Voluntary context switches of all the process's threads so far.
long voluntary_switches(pid_t pid) {
  long total = 0;
  // Each thread has its own counters under task; the status file of the process itself would give
  // those of the main thread alone.
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream in(task.path() / "status");
    // The label is 24 characters long, so substr(24) leaves the tab and the number, and std::stol
    // skips the tab. The "nonvoluntary_ctxt_switches:" line does not begin with the label and
    // stays out of the sum.
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("voluntary_ctxt_switches:")) total += std::stol(line.substr(24));
  }
  return total;
}

// A thread that blocks gives up the processor voluntarily, so each wake followed by another wait
// adds one switch. The difference between two readings therefore counts wake-ups, even those that
// draw nothing.
TEST(HostIdle, TheProgramIdleInTerminalModeDoesNotWake) {
  Session s;
  start_terminal(s);
  const pid_t pid = program_pid(s.com1_path());
  ASSERT_GT(pid, 0);
  // Let it finish drawing the title screen first.
  while (s.wait_for_output("\x1b", s.output().size(), 300ms)) {
  }
  // Read only after 300 ms without a new escape sequence, or the switches made while drawing the
  // title would count as idle wake-ups.
  const long before = voluntary_switches(pid);
  // Watch it for a while, reading what it draws (it should draw nothing).
  const std::size_t drawn = s.output().size();
  // This wait is also the measuring interval: it runs its full 1.5 s only if no escape sequence
  // arrives.
  EXPECT_FALSE(s.wait_for_output("\x1b", drawn, 1500ms));
  const long woke = voluntary_switches(pid) - before;
  // Two wake-ups are tolerated as noise, while a loop polling every 100 ms would make about 15 and
  // fail.
  EXPECT_LE(woke, 2) << "woke " << woke << " times in 1.5 s";
}

// Where the program keeps its UUCP lock for the line, if it took one.
std::vector<fs::path> lock_files(const std::string& device) {
  // For "/dev/pts/7" the name becomes "pts/7", then "pts_7", and the lock looked for is
  // "LCK..pts_7".
  std::string name = device.substr(std::string("/dev/").size());
  std::replace(name.begin(), name.end(), '/', '_');
  std::vector<fs::path> found;
  // Where one folder is a link to the other, the same lock is listed twice, which does no harm to
  // a check that it is gone.
  for (const char* folder : {"/var/lock", "/run/lock"})
    if (fs::exists(fs::path(folder) / ("LCK.." + name))) found.push_back(fs::path(folder) / ("LCK.." + name));
  return found;
}

struct SignalCase {
  int sig;
  const char* what;
};

class EndingSignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(EndingSignalTest, GivesBackTheTerminalThePortAndTheLock) {
  Session s;
  // Taken before the program has set up the port, as the state it must give back.
  const auto port_before = fake::tty_modes(s.com1_path());
  ASSERT_TRUE(port_before);
  start_terminal(s);
  // The paths are noted while the program runs, because after its exit there would be nothing left
  // to find. If it took no lock, the list is empty and the last loop checks nothing.
  const auto locks = lock_files(s.com1_path());
  const auto port_raw = fake::tty_modes(s.com1_path());
  ASSERT_TRUE(port_raw);
  // Without this, the comparison at the end would also pass for a program that never changed the
  // port.
  ASSERT_FALSE(port_raw->c_lflag & ICANON);  // the program has it raw
  // Only output after this point counts as the farewell to the signal.
  const std::size_t from = s.output().size();

  s.signal(GetParam().sig);
  // The shell's convention for death by a signal: SIGTERM is 15, so 143 is expected.
  ASSERT_EQ(s.wait_exit(), 128 + GetParam().sig) << s.screen_dump();
  EXPECT_NE(s.output().find("\x1b[?1049l", from), std::string::npos) << "still in the alternate screen";
  const auto term = s.terminal_modes();
  ASSERT_TRUE(term);
  EXPECT_TRUE(term->c_lflag & ICANON);
  EXPECT_TRUE(term->c_lflag & ECHO);
  const auto port_after = fake::tty_modes(s.com1_path());
  ASSERT_TRUE(port_after);
  EXPECT_EQ(port_after->c_lflag, port_before->c_lflag);
  EXPECT_EQ(port_after->c_iflag, port_before->c_iflag);
  EXPECT_EQ(port_after->c_oflag, port_before->c_oflag);
  for (const auto& lock : locks) EXPECT_FALSE(fs::exists(lock)) << lock;
}

// The default action of each of these signals ends the process at once, which would leave the
// terminal raw and the lock in place.
INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalTest,
                         ::testing::Values(SignalCase{SIGTERM, "TERM"}, SignalCase{SIGUSR1, "USR1"},
                                           SignalCase{SIGUSR2, "USR2"}, SignalCase{SIGALRM, "ALRM"},
                                           SignalCase{SIGXCPU, "XCPU"}, SignalCase{SIGXFSZ, "XFSZ"},
                                           SignalCase{SIGTRAP, "TRAP"}, SignalCase{SIGSYS, "SYS"},
                                           SignalCase{SIGVTALRM, "VTALRM"}, SignalCase{SIGPROF, "PROF"},
                                           SignalCase{SIGABRT, "ABRT"}, SignalCase{SIGBUS, "BUS"}),
                         [](const auto& param_info) { return std::string(param_info.param.what); });

// The default action of SIGPIPE would end the program. The question after Alt-X shows that it
// still reads keys and draws, which a check for a live process alone would not.
TEST(EndingSignal, ABrokenPipeSignalLeavesTheProgramRunning) {
  // Meant for the printer pipe's writes, which then fail with EPIPE instead.
  Session s;
  start_terminal(s);
  s.signal(SIGPIPE);
  s.send("\x1bx");  // Alt-X
  ASSERT_TRUE(s.wait_for_text("Do you want to do this (y/n)?")) << s.screen_dump();
  EXPECT_TRUE(s.running());
}

struct Outcome {
  int status = -1;
  std::string out, err;
};

// The binary with standard input from /dev/null and its output to pipes.
Outcome run_without_terminal(std::vector<std::string> args, const char* term = "xterm-256color") {
  int out[2], err[2];
  // The default Outcome has status -1, which none of the callers expects, so a failed pipe shows
  // up as a failed test.
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
  args.insert(args.begin(), FERRULE_BINARY);
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::setsid();  // no controlling terminal either
    // The pointers refer to the strings in `args`, which must stay unchanged until execv; execv
    // also needs the closing null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A null `term` leaves the inherited TERM as it is.
    if (term) ::setenv("TERM", term, 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  Outcome r;
  char buf[4096];
  // read returns 0 only when no write end is open any more, which is why the parent closed its own
  // copies first.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<std::size_t>(n));
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) r.err.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  ::close(err[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  // An exit code is kept as it is and a signal becomes 128 plus its number, so a crash cannot pass
  // for the expected 0, 1 or 2.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

TEST(NoTerminal, WithoutATerminalItSaysSoInOneLineAndEndsWithStatus1) {
  const Outcome r = run_without_terminal({"--com1", "none"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");  // nothing drawn
  EXPECT_EQ(r.err, "ferrule: FERRULE needs a terminal to run in: standard input is not a terminal.\n");
}

// These runs have no terminal either, so they show that options are dealt with before the terminal
// is checked.
TEST(NoTerminal, HelpVersionAndOptionErrorsStillWork) {
  Outcome help = run_without_terminal({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--com1"), std::string::npos);
  EXPECT_EQ(run_without_terminal({"--version"}).status, 0);
  Outcome bad = run_without_terminal({"--no-such-option"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err.find("terminal"), std::string::npos) << bad.err;
}

// `what` names the test, since googletest accepts neither an empty name nor one with hyphens, and
// both occur in `term`.
struct TermCase {
  const char* term;
  const char* says;
  const char* what;
};

class UnusableTerminalTest : public ::testing::TestWithParam<TermCase> {};

TEST_P(UnusableTerminalTest, IsRefusedBeforeAnythingIsDrawn) {
  // On a real pty, with TERM set for the program alone.
  Session s(SessionOptions{
      {std::string("TERM=") + GetParam().term, FERRULE_BINARY, "--com1", "{com1}"}, true, "/usr/bin/env"});
  ASSERT_EQ(s.wait_exit(), 1) << s.screen_dump();
  EXPECT_NE(s.output().find(std::string("FERRULE needs a terminal to run in: ") + GetParam().says), std::string::npos)
      << s.output();
  // A single escape character is enough to fail, as the refusal has to be plain text.
  EXPECT_EQ(s.output().find("\x1b"), std::string::npos) << "drew on the terminal";
}

INSTANTIATE_TEST_SUITE_P(Types, UnusableTerminalTest,
                         ::testing::Values(TermCase{"dumb", "TERM is dumb", "dumb"},
                                           TermCase{"no-such-terminal-type",
                                                    "the terminal type \"no-such-terminal-type\" is unknown",
                                                    "unknown"},
                                           TermCase{"", "TERM is not set", "empty"}),
                         [](const auto& param_info) { return std::string(param_info.param.what); });

// ---- a lost line ----

// socat's pty pair, stopped by its PID.
struct SocatPair {
  pid_t pid = -1;
  std::vector<std::string> ptys;
  SocatPair() {
    int err[2];
    // Close-on-exec keeps the pipe's own descriptors out of socat; the copy made by dup2 as
    // standard error does not inherit the flag and stays open.
    if (::pipe2(err, O_CLOEXEC) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(err[1], 2);
      ::execlp("socat", "socat", "-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(err[1]);
    // "... N PTY is /dev/pts/7", once for each end.
    std::string said;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    const std::regex pty_is("PTY is (/dev/pts/[0-9]+)");
    while (ptys.size() < 2 && std::chrono::steady_clock::now() < deadline) {
      pollfd p{err[0], POLLIN, 0};
      // The short timeout brings the loop back to its deadline even if socat says nothing.
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[512];
      const auto n = ::read(err[0], buf, sizeof buf);
      // End of file means socat has ended or could not be started; `ptys` then stays short and the
      // test's size check fails.
      if (n <= 0) break;
      said.append(buf, static_cast<std::size_t>(n));
      // A read may stop in the middle of a message, so all the text so far is searched again, and
      // the list is emptied first to avoid entering a pty twice.
      ptys.clear();
      for (std::sregex_iterator m(said.begin(), said.end(), pty_is), end; m != end; ++m) ptys.push_back((*m)[1]);
    }
    ::close(err[0]);
  }
  void stop() {
    // After a failed pipe or fork `pid` is -1, and kill with -1 would signal every process the
    // user may signal.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    // Makes a second call harmless: the destructor runs after the test's own stop(), when the
    // number may belong to another process.
    pid = -1;
  }
  ~SocatPair() { stop(); }
};

// A pty's number goes to the next program that asks for a pty; what appears
// under a lost pty's name is another program's line, never ours again.
TEST(LostLine, APtyWhoseNumberAnotherProgramGetsIsNotTakenBack) {
  if (::system("command -v socat >/dev/null 2>&1") != 0) GTEST_SKIP() << "socat is not installed";
  SocatPair pair;
  ASSERT_EQ(pair.ptys.size(), 2u);
  const std::string line = pair.ptys[0];
  Session s(SessionOptions{{"--com1", line}, false});
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  // Returns only after socat has been reaped, so its ends of both ptys are closed by then.
  pair.stop();
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(25).find("Line lost: " + line) != std::string::npos; }))
      << s.screen_dump();

  // Another program opens ptys until one gets the lost line's number.
  fake::PtyNumberTaker taker;
  const int other = taker.take(s.pid(), line);
  if (other < 0) GTEST_SKIP() << "another program took " << line << " first";
  ASSERT_EQ(::write(other, "INTRUDER\r\n", 10), 10);
  EXPECT_FALSE(s.wait_until([&] { return s.screen_dump().find("Line back") != std::string::npos; }, 1500ms))
      << s.screen_dump();
  EXPECT_EQ(s.screen_dump().find("INTRUDER"), std::string::npos) << s.screen_dump();
  s.send("typed");
  std::string at_other;
  char buf[256];
  // Reads for up to half a second, ten waits of 50 ms, to give misdirected text time to arrive.
  for (int i = 0; i < 10; ++i) {
    pollfd p{other, POLLIN, 0};
    // poll also returns for a hang-up or an error, so POLLIN is checked before reading.
    if (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
      const auto n = ::read(other, buf, sizeof buf);
      if (n > 0) at_other.append(buf, static_cast<std::size_t>(n));
    }
  }
  EXPECT_EQ(at_other, "") << "typed text went into another program's pty";
  EXPECT_TRUE(s.running());
}

}  // namespace
}  // namespace ferrule::e2e

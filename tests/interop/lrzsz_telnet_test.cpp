// lrzsz behind a loopback telnet server, reached through the built-in modem:
// the same transfers with the telnet codec (BINARY, IAC doubled) on the way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e/line_peer.hpp"
#include "support/e2e/net_peers.hpp"
#include "support/e2e/payload.hpp"
#include "support/e2e/session.hpp"

namespace ferrule::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A telnet server that runs one program for its one call, the program's
// standard input and output on a socket pair relayed to the call's data.
class TelnetProgram {
 public:
  TelnetProgram(std::vector<std::string> argv, std::string folder)
      : argv_(std::move(argv)), folder_(std::move(folder)), thread_([this] { run(); }) {}
  ~TelnetProgram() {
    stop_ = true;
    thread_.join();
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return peer_.port(); }
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (status_ < 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    return status_ < 0 ? std::nullopt : std::optional<int>(status_.load());
  }

 private:
  void run() {
    while (!stop_ && !peer_.connected()) std::this_thread::sleep_for(5ms);
    if (stop_) return;
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
    std::vector<char*> args;
    for (auto& a : argv_) args.push_back(a.data());
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(sv[1], 0);
      ::dup2(sv[1], 1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      if (::chdir(folder_.c_str()) != 0) _exit(126);
      ::execvp(args[0], args.data());
      _exit(127);
    }
    ::close(sv[1]);
    const int fd = sv[0];
    std::size_t taken = 0;
    bool ended = false;
    while (!stop_) {
      pollfd pfd{fd, POLLIN, 0};
      if (::poll(&pfd, 1, 2) > 0) {
        char buf[65536];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) peer_.send(std::string_view(buf, static_cast<std::size_t>(n)));
        if (n <= 0) ended = true;
      }
      const std::string data = peer_.data();
      if (data.size() > taken && !ended) {
        const ssize_t n = ::write(fd, data.data() + taken, data.size() - taken);
        if (n > 0) taken += static_cast<std::size_t>(n);
      }
      int st = 0;
      if (status_ < 0 && ::waitpid(pid_, &st, WNOHANG) == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
      if (ended && status_ >= 0) break;
    }
    ::close(fd);
  }

  std::vector<std::string> argv_;
  std::string folder_;
  NetPeer peer_;
  pid_t pid_ = -1;
  std::atomic<int> status_{-1};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

int row_of(Session& s, std::string_view text) {
  for (int r = 1; r <= Session::rows; ++r)
    if (s.row_text(r).find(text) != std::string::npos) return r;
  return 0;
}

// Terminal mode with the modem, the line at 8N1 (Alt-P 2), the call made.
void call(Session& s, int port) {
  ASSERT_TRUE(s.wait_for_text("(Press Enter to continue.)")) << s.screen_dump();
  s.send("\r");
  ASSERT_TRUE(s.wait_for_text("===Proceed")) << s.screen_dump();
  s.send("\x1bp");
  ASSERT_TRUE(s.wait_until([&] { return row_of(s, "Choose:") > 0; })) << s.screen_dump();
  s.send("2");
  ASSERT_TRUE(s.wait_until([&] { return row_of(s, "===Proceed") > row_of(s, "Choose:"); })) << s.screen_dump();
  s.send("ATDT127.0.0.1:" + std::to_string(port) + "\r");
  ASSERT_TRUE(s.wait_for_text("CONNECT", 10s)) << s.screen_dump();
}

TEST(LrzszOverTelnet, UploadsAndDownloadsThroughTheBuiltInModem) {
  for (const char* name : {"sz", "rz", "rx", "sb", "rb"})
    if (!LinePeer::available(name)) GTEST_SKIP() << name << " is not installed";
  struct Case {
    const char* what;
    std::vector<std::string> remote;  // the program behind the telnet server
    std::string keys;                 // what FERRULE is given after the call
    const char* end;                  // what FERRULE shows at the end
    bool upload;
  };
  const Case cases[] = {
      {"=Z to rz", {"rz", "-b"}, "\x1btup.bin=z\r", "===END OF FILE A:UP.BIN===", true},
      {"=Y to rb", {"rb", "-b"}, "\x1btup.bin=y\r", "===END OF FILE A:UP.BIN===", true},
      {"=X to rx -c", {"rx", "-X", "-c", "-b", "UP.BIN"}, "\x1btup.bin=x\r", "===END OF FILE A:UP.BIN", true},
      {"sz, started by itself", {"sz", "-b", "down.bin"}, "", "===RECEIPT OF FILE A: TERMINATED===", false},
      {"sb to =Y", {"sb", "-b", "down.bin"}, "\x1br=y\r", "===RECEIPT OF FILE A: TERMINATED===", false},
  };
  for (const std::size_t size : {std::size_t{1025}, std::size_t{1} << 20}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(size));
      const std::string source = all_byte_values(size);
      Session s(SessionOptions{{"--com1", "modem"}, false, {}, {{"UP.BIN", source}}});
      const std::string remote = s.folder() + "/remote";
      fs::create_directories(remote);
      std::ofstream(remote + "/down.bin", std::ios::binary) << source;
      TelnetProgram peer(c.remote, remote);
      ASSERT_NO_FATAL_FAILURE(call(s, peer.port()));
      if (!c.keys.empty()) {
        s.send(c.keys.substr(0, 2));
        ASSERT_TRUE(s.wait_for_text("specification:")) << s.screen_dump();
        s.send(c.keys.substr(2));
      }
      ASSERT_TRUE(s.wait_for_text(c.end, 120s)) << s.screen_dump();
      EXPECT_EQ(peer.wait_exit(15s), 0);
      if (c.upload) {
        const std::string got = file_bytes(remote + "/UP.BIN");
        EXPECT_TRUE(c.what[1] == 'X' ? got == padded(source) : got == source) << "the remote's file differs";
      } else {
        EXPECT_TRUE(file_bytes(s.folder() + "/down.bin") == source) << "FERRULE's file differs";
      }
    }
  }
}

}  // namespace
}  // namespace ferrule::e2e

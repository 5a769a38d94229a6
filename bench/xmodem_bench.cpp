// XMODEM seconds for a file each way between FERRULE and lrzsz, next to
// lrzsz's own sx-to-rx time on the same kind of line (ptys with a relay
// between them), median of several runs. A run with a quiet spell of more
// than two seconds on the line is a stall (rx's input flush racing the next
// block); stalls are counted apart and left out of the "clean" median.
//
//   ferrule_xmodem_bench [--runs 5] [--kib 1024]
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/e2e/line_peer.hpp"
#include "support/e2e/payload.hpp"
#include "support/e2e/session.hpp"

namespace {

using ferrule::e2e::file_bytes;
using ferrule::e2e::LinePeer;
using ferrule::e2e::padded;
using ferrule::e2e::Session;
using ferrule::e2e::SessionOptions;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Run {
  bool ok = false;
  double seconds = 0;
  long longest_quiet_ms = 0;
  bool stalled() const { return longest_quiet_ms > 2000; }
};

std::string source(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i * 37 + i / 256) & 0xFF));
  return s;
}

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

bool to_terminal(Session& s) {
  if (!s.wait_for_text("(Press Enter to continue.)")) return false;
  s.send("\r");
  return s.wait_for_text("===Proceed ...");
}

std::string remote(Session& s) {
  const std::string folder = s.folder() + "/remote";
  fs::create_directories(folder);
  return folder;
}

// sx sends to FERRULE: from sx's start to FERRULE's end of the receive.
Run ferrule_receives(const std::string& data) {
  Run r;
  Session s;
  if (!to_terminal(s)) return r;
  std::ofstream(remote(s) + "/src.bin", std::ios::binary) << data;
  s.hold_line(true);
  s.send("\x1br");
  s.wait_for_text("specification:");
  s.send("get.bin=x\r");
  if (!s.wait_for_text("***Holding for Start...")) return r;
  const auto start = Clock::now();
  LinePeer sx(s.line_fd(), {"sx", "-X", "-b", "src.bin"}, remote(s));
  r.ok = s.wait_for_text("===RECEIPT OF FILE A:GET.BIN TERMINATED===", 600s);
  r.seconds = since(start);
  r.longest_quiet_ms = sx.longest_quiet().count();
  r.ok = r.ok && file_bytes(s.folder() + "/GET.BIN") == padded(data);
  return r;
}

// FERRULE sends to rx: from the command to rx's exit.
Run ferrule_transmits(const std::string& data) {
  Run r;
  Session s(SessionOptions{{}, true, {}, {{"UP.BIN", data}}});
  if (!to_terminal(s)) return r;
  s.hold_line(true);
  LinePeer rx(s.line_fd(), {"rx", "-X", "-b", "dst.bin"}, remote(s));
  s.send("\x1bt");
  s.wait_for_text("specification:");
  const auto start = Clock::now();
  s.send("up.bin=x\r");
  s.wait_until([&] { return !rx.running(); }, 600s);
  r.seconds = since(start);
  r.longest_quiet_ms = rx.longest_quiet().count();
  r.ok = rx.wait_exit(0ms) == 0 && file_bytes(remote(s) + "/dst.bin") == padded(data);
  return r;
}

// sx to rx, each on a pty of its own, the relays joined by a socket pair:
// from the start of both to rx's exit.
Run lrzsz_alone(const std::string& data) {
  Run r;
  char tmpl[] = "/tmp/ferrule-xbench-XXXXXX";
  if (!mkdtemp(tmpl)) return r;
  const std::string folder = tmpl;
  std::ofstream(folder + "/src.bin", std::ios::binary) << data;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv) != 0) return r;
  {
    const auto start = Clock::now();
    LinePeer rx(sv[1], {"rx", "-X", "-b", "dst.bin"}, folder);
    LinePeer sx(sv[0], {"sx", "-X", "-b", "src.bin"}, folder);
    const auto status = rx.wait_exit(600s);
    r.seconds = since(start);
    r.longest_quiet_ms = std::max(rx.longest_quiet().count(), sx.longest_quiet().count());
    r.ok = status == 0 && file_bytes(folder + "/dst.bin") == padded(data);
  }
  close(sv[0]);
  close(sv[1]);
  fs::remove_all(folder);
  return r;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void report(const char* what, const std::vector<Run>& runs) {
  std::vector<double> all, clean;
  int stalls = 0, failed = 0;
  std::printf("%-16s", what);
  for (const Run& r : runs) {
    std::printf(" %6.2f%s", r.seconds, !r.ok ? "!" : r.stalled() ? "*" : " ");
    if (!r.ok) {
      ++failed;
      continue;
    }
    all.push_back(r.seconds);
    if (r.stalled()) {
      ++stalls;
    } else {
      clean.push_back(r.seconds);
    }
  }
  std::printf("  median %.2f s, clean median %.2f s, stalls %d, failed %d\n", median(all), median(clean), stalls,
              failed);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::size_t kib = 1024;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--runs") runs = std::atoi(argv[i + 1]);
    if (opt == "--kib") kib = static_cast<std::size_t>(std::atol(argv[i + 1]));
  }
  if (!LinePeer::available("sx") || !LinePeer::available("rx")) {
    std::fprintf(stderr, "lrzsz (sx, rx) is not installed\n");
    return 1;
  }
  const std::string data = source(kib * 1024);
  std::vector<Run> lrzsz, receive, transmit;
  for (int i = 0; i < runs; ++i) {
    lrzsz.push_back(lrzsz_alone(data));
    receive.push_back(ferrule_receives(data));
    transmit.push_back(ferrule_transmits(data));
  }
  std::printf("%zu KiB, %d runs each (* a stall of more than 2 s, ! a failed run)\n", kib, runs);
  report("sx -> rx", lrzsz);
  report("sx -> FERRULE", receive);
  report("FERRULE -> rx", transmit);
  return 0;
}

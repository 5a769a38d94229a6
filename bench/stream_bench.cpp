// Streams coloured text into the serial line while the program sits in
// terminal mode, and reports how fast it reaches the screen: from the first
// byte written until the closing marker is visible in the 80x25 screen that
// libvterm keeps of the program's output. The same stream can go through
// another terminal program on the same kind of pty for comparison.
//
//   ferrule_stream_bench [--mb N] [--compare /usr/bin/picocom]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/e2e/session.hpp"

namespace {

using ferrule::e2e::Session;
using ferrule::e2e::SessionOptions;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Lines of under 80 columns, each with a bold or plain colour change and a reset.
std::string make_stream(std::size_t bytes, const std::string& marker, std::string& last_number) {
  std::string out;
  out.reserve(bytes + 128);
  for (unsigned n = 0; out.size() < bytes; ++n) {
    char line[128];
    std::snprintf(line, sizeof line, "\x1b[%d;%dm%08u the quick brown fox jumps over the lazy dog\x1b[0m %s\r\n",
                  static_cast<int>(n % 2), static_cast<int>(31 + n % 7), n, n % 3 ? "0123456789" : "ABCDEFGHIJ");
    out += line;
    std::snprintf(line, sizeof line, "%08u the quick", n);
    last_number = line;
  }
  out += marker + "\r\n";
  return out;
}

struct Result {
  bool ok = false;
  bool last_line_shown = false;  // the line before the marker, uncoloured text intact
  double seconds = 0;
  std::size_t screen_bytes = 0;  // what the program wrote to its terminal
};

Result stream_through(Session& s, const std::string& stream, const std::string& marker, const std::string& last_line) {
  const auto start = Clock::now();
  std::string_view rest(stream);
  while (!rest.empty()) rest.remove_prefix(s.line_write_some(rest.substr(0, 65536), 100ms));
  Result r;
  r.ok = s.wait_for_text(marker, 600s);
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (int row = 2; row <= Session::rows; ++row) {
    if (s.row_text(row).find(marker) != std::string::npos)
      r.last_line_shown = s.row_text(row - 1).find(last_line) != std::string::npos;
  }
  r.screen_bytes = s.output().size();
  return r;
}

void report(const char* who, const Result& r, std::size_t bytes) {
  const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
  if (!r.ok) {
    std::printf("%-10s marker never shown (%.1f s)\n", who, r.seconds);
    return;
  }
  std::printf("%-10s %.1f MB in %.2f s: %.2f MB/s, %.0f KB to its terminal%s\n", who, mb, r.seconds, mb / r.seconds,
              static_cast<double>(r.screen_bytes) / 1024.0,
              r.last_line_shown ? "" : " (but the last line is not above the marker)");
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = 16;
  std::string compare = "/usr/bin/picocom";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--mb" && i + 1 < argc) {
      megabytes = std::strtoul(argv[++i], nullptr, 10);
    } else if (a == "--compare" && i + 1 < argc) {
      compare = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--mb N] [--compare PROGRAM|none]\n", argv[0]);
      return 2;
    }
  }
  const std::string marker = "END-OF-STREAM-7e3f";
  std::string last_line;
  const std::string stream = make_stream(megabytes * 1024 * 1024, marker, last_line);
  std::printf("stream: %zu bytes, %zu escape sequences\n", stream.size(),
              static_cast<std::size_t>(std::count(stream.begin(), stream.end(), '\x1b')));

  {
    Session s;
    if (!s.wait_for_text("(Press Enter to continue.)")) {
      std::fprintf(stderr, "ferrule did not start:\n%s", s.screen_dump().c_str());
      return 1;
    }
    s.send("\r");
    if (!s.wait_for_text("===Proceed ...")) {
      std::fprintf(stderr, "ferrule did not reach terminal mode:\n%s", s.screen_dump().c_str());
      return 1;
    }
    report("ferrule", stream_through(s, stream, marker, last_line), stream.size());
  }

  if (compare != "none" && ::access(compare.c_str(), X_OK) == 0) {
    // Quiet, no reset of the line, no local echo: bytes from the line go straight to its terminal.
    Session s(SessionOptions{{"-q", "--noreset", "-b", "9600", "{com1}"}, true, compare});
    if (!s.wait_until([&] { return !s.output().empty() || !s.running(); }, 3s) && !s.running()) {
      std::fprintf(stderr, "%s did not start\n", compare.c_str());
      return 1;
    }
    report(compare.substr(compare.rfind('/') + 1).c_str(), stream_through(s, stream, marker, last_line), stream.size());
  } else if (compare != "none") {
    std::printf("%s not installed: no comparison\n", compare.c_str());
  }
  return 0;
}

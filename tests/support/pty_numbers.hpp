// A pty's number is given to the next program that asks for a pty. For the
// tests of a line whose pty went away: once the program has let go of it,
// open ptys (kept open) until one gets that number, as another program would.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/pty_pair.hpp"

namespace ferrule::fake {

class PtyNumberTaker {
 public:
  PtyNumberTaker() = default;
  PtyNumberTaker(const PtyNumberTaker&) = delete;
  PtyNumberTaker& operator=(const PtyNumberTaker&) = delete;
  ~PtyNumberTaker() {
    for (int fd : masters_) ::close(fd);
  }

  // The raw, non-blocking master of a new pty whose slave is `slave`, once
  // process `holder` has no descriptor of it; -1 when another program got
  // the number first (or `holder` kept it).
  int take(pid_t holder, const std::string& slave) {
    namespace fs = std::filesystem;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto held = [&] {
      std::error_code ec;
      for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(holder) + "/fd", ec)) {
        std::error_code link_ec;
        if (fs::read_symlink(fd.path(), link_ec) == slave) return true;
      }
      return false;
    };
    while (held()) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));  // another process: nothing to wait on
    }
    // The kernel frees a number a moment after the last close: until then the
    // next ones are given out. Those are let go again and the number asked for anew.
    for (;;) {
      for (int i = 0; i < 16; ++i) {
        // Raw, for no echo: what comes back is what the slave's reader wrote.
        const PtyPair pair = open_pty_pair({.raw_master = true, .nonblocking_master = true});
        if (pair.master < 0) return -1;
        masters_.push_back(pair.master);
        if (pair.slave_path == slave) return pair.master;
      }
      for (int fd : masters_) ::close(fd);
      masters_.clear();
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  std::vector<int> masters_;
};

}  // namespace ferrule::fake

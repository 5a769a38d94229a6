// Pseudo-terminal pairs for the tests that need a real tty: a serial line the
// program opens by its slave path, a terminal it draws on, a peer's line.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace ferrule::fake {

struct PtyOptions {
  bool open_slave = false;          // else only its path is known
  bool raw_master = false;          // no echo, no line editing on the master's side
  bool raw_slave = false;           // the same on the slave's side (it needs open_slave)
  bool nonblocking_master = false;  // reads and writes on the master never wait
};

// The descriptors are the caller's to close.
struct PtyPair {
  int master = -1;  // -1 when no pty could be had; nothing is left open then
  int slave = -1;   // -1 unless opened
  std::string slave_path;
};

inline void make_raw(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return;
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
}

inline PtyPair open_pty_pair(const PtyOptions& options = {}) {
  PtyPair pair;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return pair;
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    ::close(master);
    return pair;
  }
  pair.slave_path = ::ptsname(master);
  if (options.open_slave) {
    pair.slave = ::open(pair.slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pair.slave < 0) {
      ::close(master);
      return pair;
    }
    if (options.raw_slave) make_raw(pair.slave);
  }
  if (options.raw_master) make_raw(master);
  if (options.nonblocking_master) ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  pair.master = master;
  return pair;
}

// The settings of a tty as another process finds them; nothing when it
// cannot be opened.
inline std::optional<termios> tty_modes(const std::string& device) {
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  termios t{};
  const bool ok = ::tcgetattr(fd, &t) == 0;
  ::close(fd);
  if (!ok) return std::nullopt;
  return t;
}

}  // namespace ferrule::fake

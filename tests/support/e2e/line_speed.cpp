#include "support/e2e/line_speed.hpp"

// <asm/termbits.h> and <termios.h> define the same names: this file keeps to the first.
#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace ferrule::e2e {

std::optional<LineSpeed> read_line_speed(const std::string& device_path) {
  const int fd = ::open(device_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  termios2 t{};
  const bool ok = ::ioctl(fd, TCGETS2, &t) == 0;
  ::close(fd);
  if (!ok) return std::nullopt;
  return LineSpeed{t.c_ispeed, t.c_ospeed, (t.c_cflag & CSTOPB) != 0};
}

}  // namespace ferrule::e2e

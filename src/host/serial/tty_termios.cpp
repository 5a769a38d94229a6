#include "host/serial/tty_termios.hpp"

#include <asm/termbits.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <cstring>

namespace ferrule::host {
namespace {

static_assert(sizeof(termios2) <= sizeof(TtyState::bytes));

bool get(int fd, termios2& t) { return ioctl(fd, TCGETS2, &t) == 0; }
bool set(int fd, const termios2& t) { return ioctl(fd, TCSETS2, &t) == 0; }

std::string os_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool format_fits(int data_bits, char parity, int stop_bits, std::string& why) {
  if (data_bits < 5 || data_bits > 8) {
    why = "does not take " + std::to_string(data_bits) + " data bits";
    return false;
  }
  if (stop_bits != 1 && stop_bits != 2) {
    why = "does not take " + std::to_string(stop_bits) + " stop bits";
    return false;
  }
  if (std::strchr("NEOMS", parity) == nullptr || parity == '\0') {
    why = std::string("does not take parity ") + parity;
    return false;
  }
  return true;
}

void put_format(termios2& t, int data_bits, char parity, int stop_bits) {
  static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  t.c_cflag |= sizes[data_bits - 5];
  if (stop_bits == 2) t.c_cflag |= CSTOPB;
  switch (parity) {
    case 'E':
      t.c_cflag |= PARENB;
      break;
    case 'O':
      t.c_cflag |= PARENB | PARODD;
      break;
    case 'M':
      t.c_cflag |= PARENB | CMSPAR | PARODD;
      break;  // stick parity at 1
    case 'S':
      t.c_cflag |= PARENB | CMSPAR;
      break;  // stick parity at 0
    default:
      break;
  }
}

// A rate of the classic table is set by its code, so that other tools (stty)
// read it back; any other rate, such as 450, as a number with BOTHER.
tcflag_t speed_code(int baud) {
  switch (baud) {
    case 50:
      return B50;
    case 75:
      return B75;
    case 110:
      return B110;
    case 134:
      return B134;
    case 150:
      return B150;
    case 200:
      return B200;
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 1800:
      return B1800;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      return BOTHER;
  }
}

void put_speed(termios2& t, int baud) {
  const tcflag_t code = speed_code(baud);
  t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= code | (code << IBSHIFT);
  t.c_ispeed = t.c_ospeed = static_cast<speed_t>(baud);
}

constexpr tcflag_t format_mask = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;

// A pty carries bytes, not bits: its driver always reports 8 bits without
// parity, whatever it was given, so those two cannot be read back from it.
bool is_pty(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  unsigned m = major(st.st_rdev);
  return m == 3 || (m >= 136 && m <= 143);
}

// Reads the settings back: a device may refuse or round what it was given.
std::string check(int fd, const termios2& wanted, bool speed_matters) {
  termios2 got{};
  if (!get(fd, got)) return os_error("cannot read the line settings back");
  const tcflag_t mask = is_pty(fd) ? format_mask & ~static_cast<tcflag_t>(CSIZE | PARENB) : format_mask;
  if ((got.c_cflag & mask) != (wanted.c_cflag & mask)) {
    // Stick parity is the one bit an ordinary driver may drop.
    if ((wanted.c_cflag & CMSPAR) && !(got.c_cflag & CMSPAR)) return "does not take mark or space parity";
    return "does not take that character format";
  }
  if (speed_matters) {
    long want = wanted.c_ospeed, have = got.c_ospeed;
    if (std::labs(have - want) * 50 > want)  // more than 2% off
      return "does not take " + std::to_string(want) + " baud (runs at " + std::to_string(have) + ")";
  }
  return {};
}

}  // namespace

bool save_tty_state(int fd, TtyState& state) {
  termios2 t{};
  state.valid = get(fd, t);
  if (state.valid) std::memcpy(state.bytes, &t, sizeof t);
  return state.valid;
}

void restore_tty_state(int fd, const TtyState& state) {
  if (!state.valid || fd < 0) return;
  termios2 t;
  std::memcpy(&t, state.bytes, sizeof t);
  set(fd, t);
}

std::string apply_raw_line(int fd, const LineSettings& s, bool parity_check) {
  std::string why;
  if (!format_fits(s.data_bits, s.parity, s.stop_bits, why)) return why;
  termios2 t{};
  if (!get(fd, t)) return os_error("cannot read the line settings");
  // Raw bytes both ways, no echo, no signals, no flow control of the tty's own.
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY |
                                      INPCK | IGNPAR | IUCLC | IMAXBEL);
  if (parity_check) t.c_iflag |= INPCK | PARMRK;  // errors marked in the data, decoded by the reader
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN | ECHOE | ECHOK | ECHOCTL | ECHOKE);
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | HUPCL);
  t.c_cflag |= CREAD | CLOCAL;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  put_format(t, s.data_bits, s.parity, s.stop_bits);
  put_speed(t, s.speed);
  if (!set(fd, t)) return os_error("cannot apply the line settings");
  return check(fd, t, true);
}

std::string apply_format(int fd, int data_bits, char parity, int stop_bits) {
  std::string why;
  if (!format_fits(data_bits, parity, stop_bits, why)) return why;
  termios2 t{};
  if (!get(fd, t)) return os_error("cannot read the line settings");
  put_format(t, data_bits, parity, stop_bits);
  if (!set(fd, t)) return os_error("cannot apply the character format");
  return check(fd, t, false);
}

std::string apply_speed(int fd, int baud) {
  if (baud <= 0) return "does not take " + std::to_string(baud) + " baud";
  termios2 t{};
  if (!get(fd, t)) return os_error("cannot read the line settings");
  put_speed(t, baud);
  if (!set(fd, t)) return os_error("cannot apply the speed");
  return check(fd, t, true);
}

int read_speed(int fd) {
  termios2 t{};
  if (!get(fd, t)) return 0;
  return static_cast<int>(t.c_ospeed);
}

}  // namespace ferrule::host

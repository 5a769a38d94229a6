/*
 * Gathers the whole file in memory before parse_phonebook sees it, so a read that fails midway
 * gives an error and no partial phonebook.
 */
#include "host/serial/phonebook_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ferrule::host {

PhonebookRead read_phonebook_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    return {.error = path + ": " + std::strerror(errno)};
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    // A read interrupted by a signal (EINTR) matches no branch below, so the loop tries again.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // Saved first, since close may overwrite errno.
      const int e = errno;
      ::close(fd);
      return {.error = path + ": " + std::strerror(e)};
    }
  }
  ::close(fd);
  return parse_phonebook(text, path);
}

}  // namespace ferrule::host

#include "support/e2e/small_disk.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace ferrule::e2e {

std::unique_ptr<SmallDisk> SmallDisk::make(std::size_t bytes, std::string& why) {
  if (::geteuid() != 0) {
    why = "mounting a small disk needs root";
    return nullptr;
  }
  // This thread's own mount namespace, its mounts private, so that the
  // program started from here sees the disk and nothing outside does.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    why = std::string("no mount namespace of its own: ") + std::strerror(errno);
    return nullptr;
  }
  char tmpl[] = "/tmp/ferrule-disk-XXXXXX";
  if (!::mkdtemp(tmpl)) {
    why = "mkdtemp failed";
    return nullptr;
  }
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tmpfs", tmpl, "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why = std::string("tmpfs not mounted: ") + std::strerror(errno);
    ::rmdir(tmpl);
    return nullptr;
  }
  return std::unique_ptr<SmallDisk>(new SmallDisk(tmpl));
}

SmallDisk::~SmallDisk() {
  ::umount2(folder_.c_str(), MNT_DETACH);
  ::rmdir(folder_.c_str());
}

void SmallDisk::fill(const std::string& name) {
  const int fd = ::open((folder_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string block(512, 'f');
  for (;;) {
    const ssize_t n = ::write(fd, block.data(), block.size());
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    break;
  }
  // The last bytes of a page: one at a time, so that none is left free.
  for (;;) {
    const ssize_t n = ::write(fd, "f", 1);
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    break;
  }
  ::close(fd);
}

std::int64_t SmallDisk::free_bytes() const {
  struct statvfs vfs {};
  if (::statvfs(folder_.c_str(), &vfs) != 0) return -1;
  return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
}

}  // namespace ferrule::e2e

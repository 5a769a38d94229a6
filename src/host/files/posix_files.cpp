/*
 * Serves numbered channels and DOS-style names on ordinary POSIX files. A name passes through
 * resolve, which walks from the drive's root or current folder to a host path, and open turns that
 * path into a descriptor whose state fills a Channel. Sequential reads then go through peek and
 * its read-ahead buffer, sequential writes through write_all, and record calls straight to a
 * computed offset. write_all and fail_channel set the channel's failed flag, which close_channel
 * uses to choose between completing a replacement or append and undoing it, so a replacement takes
 * effect only at the close. Errors are thrown as Failure, except that getdir and chdir return DOS
 * codes.
 */
#include "host/files/posix_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "host/files/errno_map.hpp"
#include "platform/failure.hpp"

namespace ferrule::host {
namespace {

// Closing a text file writes this byte, peek takes it as the end of the input, and an append
// removes it before adding text.
constexpr char end_of_text = 0x1A;
// The two limits act differently: read_item drops the characters beyond item_max, while read_line
// leaves the excess for the next call.
constexpr std::size_t item_max = 255;
constexpr std::size_t line_max = 255;
constexpr std::size_t name_max = 255;

// Takes the error as a value, so that a caller can save errno before a cleanup call such as close
// overwrites it.
[[noreturn]] void fail_errno(int e, Access access, const std::string& what) {
  fail(file_error_number(e, access), what + ": " + std::strerror(e));
}

// Random is left out: its data goes through write_record instead of write, and its close adds no
// end mark.
bool writes(FileMode mode) {
  return mode == FileMode::output || mode == FileMode::append || mode == FileMode::replace ||
         mode == FileMode::raw_append || mode == FileMode::raw_replace;
}

bool is_raw(FileMode mode) { return mode == FileMode::raw_append || mode == FileMode::raw_replace; }

// So that a rename just made survives a crash of the system too.
void sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Giving up quietly is right here: the rename has already taken place, so there is no operation
  // left to report as failed.
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// With no parts the result is the root itself, which is how a drive's top folder is named.
std::string join(const std::string& root, const std::vector<std::string>& parts) {
  std::string path = root;
  for (const auto& p : parts) path += "/" + p;
  return path;
}

// stat follows symbolic links, so a link to a folder counts as a folder.
bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of `folder` named `name` whatever its case; an exact match wins,
// else the first match in name order, so the choice is repeatable.
std::optional<std::string> find_entry(const std::string& folder, const std::string& name) {
  struct stat st {};
  // lstat rather than stat, so that an exact name is found even when it is a symbolic link whose
  // target is gone.
  if (::lstat((folder + "/" + name).c_str(), &st) == 0) return name;
  DIR* dir = ::opendir(folder.c_str());
  // A folder that cannot be listed looks the same to the caller as one without a match.
  if (!dir) return std::nullopt;
  std::vector<std::string> matches;
  while (dirent* e = ::readdir(dir))
    if (same_name(e->d_name, name)) matches.emplace_back(e->d_name);
  ::closedir(dir);
  if (matches.empty()) return std::nullopt;
  // readdir gives no fixed order. With Data and DATA both on disk, a search for data takes DATA,
  // since capitals sort first.
  std::sort(matches.begin(), matches.end());
  return matches.front();
}

// Walks folder names from `start`; false when one is missing or not a folder,
// or ".." would leave the drive's root.
bool walk_folders(const std::string& root, std::vector<std::string>& at, const std::vector<std::string>& parts,
                  std::size_t count) {
  // `at` changes as the walk goes and stays half changed on failure, so callers pass a copy of a
  // drive's current folder. Only the first `count` parts are walked, which lets resolve hold back
  // the last one.
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& part = parts[i];
    if (part == ".") continue;
    // Going up removes the last name from the list instead of asking the system, so leaving a
    // folder reached through a symbolic link leads back to where the link stands.
    if (part == "..") {
      if (at.empty()) return false;
      at.pop_back();
      continue;
    }
    if (part.size() > name_max) return false;
    auto found = find_entry(join(root, at), part);
    if (!found) return false;
    // The spelling found on disk is kept, not the one asked for, so later paths and getdir show
    // the real name.
    at.push_back(*found);
    if (!is_folder(join(root, at))) return false;
  }
  return true;
}

// Non-blocking, so that a pipe or a device put where a file was expected
// cannot hold the program up; the flag is taken off again once it is a file.
int retry_open(const std::string& path, int flags) {
  int fd;
  // A signal can interrupt the open, which is then simply repeated. The descriptor is closed on
  // exec, so a program started by this process does not inherit it.
  do fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  while (fd < 0 && errno == EINTR);
  return fd;
}

const char* kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

[[noreturn]] void fail_not_plain(const std::string& path, mode_t mode) {
  fail(err::bad_file_mode, path + " is " + kind_of(mode) + ", not a file");
}

}  // namespace

PosixFiles::PosixFiles(std::map<char, std::string> drives) {
  std::string cwd;
  if (char* here = ::getcwd(nullptr, 0)) {
    cwd = here;
    std::free(here);
  }
  // Letters are stored in upper case. If both 'A' and 'a' are given, 'a' comes later in the map
  // and wins. With /srv/app as the current folder, "data/" becomes /srv/app/data; a lone "/" keeps
  // its slash.
  for (auto& [letter, folder] : drives) {
    std::string root = folder;
    if (root.empty() || root.front() != '/') root = cwd + "/" + root;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    drives_[upper_ascii(std::string(1, letter)).front()] = Drive{root, {}};
  }
  if (!drives_.count('A')) drives_['A'] = Drive{cwd, {}};
}

// Each Failure is caught inside the loop, because an exception leaving a destructor would end the
// program and the remaining channels would not be closed.
PosixFiles::~PosixFiles() {
  for (auto& ch : channels_) {
    ch.failed = ch.failed || !ch.temp_path.empty();  // only a close by the program puts a replacement in place
    try {
      close_channel(ch);
    } catch (const Failure&) {
      // Nothing can report it any more; the bytes written before are on disk.
    }
  }
}

PosixFiles::Channel& PosixFiles::channel_at(int channel) {
  if (channel < 1 || channel > channel_count) fail(err::bad_file_number);
  return channels_[static_cast<std::size_t>(channel - 1)];
}

// The quiet counterpart of channel_at: a number out of range gives null, so is_open can answer
// false instead of throwing.
const PosixFiles::Channel* PosixFiles::find_channel(int channel) const {
  if (channel < 1 || channel > channel_count) return nullptr;
  return &channels_[static_cast<std::size_t>(channel - 1)];
}

PosixFiles::Channel& PosixFiles::open_channel(int channel) {
  Channel& ch = channel_at(channel);
  if (ch.fd < 0) fail(err::bad_file_number);
  return ch;
}

bool PosixFiles::is_open(int channel) const {
  const Channel* ch = find_channel(channel);
  return ch && ch->fd >= 0;
}

// Letter 0 means the current drive. The root is checked at each call, not just when it was mapped,
// so a folder that has since disappeared is reported as a drive that is not ready.
PosixFiles::Drive& PosixFiles::drive_for(char letter) {
  if (letter == 0) letter = current_drive_;
  letter = upper_ascii(std::string(1, letter)).front();
  auto it = drives_.find(letter);
  if (it == drives_.end()) fail(err::disk_not_ready, std::string(1, letter) + ": is not mapped to a folder");
  if (!is_folder(it->second.root)) fail(err::disk_not_ready, it->second.root + " is not a folder");
  return it->second;
}

// A missing last part is not an error here: `exists` stays false and `path` holds the name as
// given, ready for a file to be created. A missing folder before it does throw.
PosixFiles::Resolved PosixFiles::resolve(std::string_view name, bool wildcards) {
  auto parsed = parse_dos_path(name, wildcards);
  if (!parsed) fail(err::bad_file_name, std::string(name));
  Resolved r;
  r.drive = parsed->drive ? parsed->drive : current_drive_;
  Drive& drive = drive_for(r.drive);
  std::vector<std::string> at = parsed->absolute ? std::vector<std::string>{} : drive.current;
  const auto& parts = parsed->parts;
  // A name with no parts, such as a drive letter alone, stands for the drive's current folder, or
  // for its root if the path is absolute.
  if (parts.empty()) {
    r.folder = r.path = join(drive.root, at);
    r.exists = r.is_folder = true;
    return r;
  }
  for (const auto& p : parts)
    if (p.size() > name_max) fail(err::bad_file_name, std::string(name));
  if (!walk_folders(drive.root, at, parts, parts.size() - 1))
    fail(err::file_not_found, std::string(name) + ": folder not found");
  r.folder = join(drive.root, at);
  const std::string& last = parts.back();
  if (last == "." || last == "..") {
    if (!walk_folders(drive.root, at, {last}, 1)) fail(err::file_not_found, std::string(name) + ": folder not found");
    r.path = join(drive.root, at);
    r.exists = r.is_folder = true;
    return r;
  }
  // A last part with wildcards is not looked up on disk; list matches it against the folder's
  // entries itself.
  if (!wildcards || !has_wildcards(last)) {
    if (auto found = find_entry(r.folder, last)) {
      r.path = r.folder + "/" + *found;
      r.exists = true;
      r.is_folder = is_folder(r.path);
      return r;
    }
  }
  r.path = r.folder + "/" + last;
  return r;
}

// Files are compared by device and inode, so two names or links for one file count as the same.
// Two readers may share a file; a conflict needs a writer on either side. A path that does not
// exist conflicts with nothing. `except` is the channel to pass over, and 0 passes over none, as
// channels start at 1.
void PosixFiles::check_not_open_elsewhere(const std::string& path, bool writing, int except) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;
  for (int i = 1; i <= channel_count; ++i) {
    if (i == except) continue;
    const Channel& other = channels_[static_cast<std::size_t>(i - 1)];
    if (other.fd < 0 || other.dev != st.st_dev || other.ino != st.st_ino) continue;
    if (writing || writes(other.mode)) fail(err::file_already_open, path);
  }
}

// The channel is filled in only after the last step that can fail, so an open that throws leaves
// it closed and free for another try.
void PosixFiles::open(int channel, std::string_view name, FileMode mode, int record_length) {
  Channel& ch = channel_at(channel);
  if (ch.fd >= 0) fail(err::file_already_open, "channel " + std::to_string(channel));
  if (mode == FileMode::random && (record_length < 1 || record_length > 32767))
    fail(err::illegal_function_call, "record length " + std::to_string(record_length));
  Resolved r = resolve(name);
  if (r.is_folder) fail(err::bad_file_name, r.path + " is a folder");
  if (mode == FileMode::input && !r.exists) fail(err::file_not_found, std::string(name));
  // Asked before the open, because merely opening a device or a pipe can have an effect of its
  // own.
  if (struct stat found{}; r.exists && ::stat(r.path.c_str(), &found) == 0 && !S_ISREG(found.st_mode))
    fail_not_plain(r.path, found.st_mode);
  check_not_open_elsewhere(r.path, mode != FileMode::input, channel);

  int fd = -1;
  bool read_only = false;
  std::string temp_path;
  switch (mode) {
    case FileMode::input:
      fd = retry_open(r.path, O_RDONLY);
      break;
    case FileMode::output:
      fd = retry_open(r.path, O_WRONLY | O_CREAT | O_TRUNC);
      break;
    case FileMode::replace:
    case FileMode::raw_replace:
      fd = open_temporary(r, temp_path);
      break;
    case FileMode::append:
    case FileMode::raw_append:
      // Reading is needed as well as writing, so that the last byte can be examined for the end
      // mark below.
      fd = retry_open(r.path, O_RDWR | O_CREAT | O_APPEND);
      break;
    case FileMode::random:
      fd = retry_open(r.path, O_RDWR | O_CREAT);
      // A file we may only read can still be read by record (a transmission of it).
      if (fd < 0 && (errno == EACCES || errno == EROFS) && r.exists) {
        // If the read-only try fails too, the error reported is that of the first open, which is
        // the one the caller asked for.
        int saved = errno;
        fd = retry_open(r.path, O_RDONLY);
        if (fd < 0) errno = saved;
        read_only = fd >= 0;
      }
      break;
  }
  if (fd < 0) fail_errno(errno, mode == FileMode::input ? Access::read : Access::write, r.path);

  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    fail_errno(e, Access::read, r.path);
  }
  // Asked again of the open descriptor, since the name may have come to mean something else after
  // the first check.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    fail_not_plain(r.path, st.st_mode);
  }
  (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  bool had_end_mark = false;
  if (mode == FileMode::append && st.st_size > 0) {
    // Drop the end-of-text byte this program put there, so appended text stays readable.
    char last = 0;
    had_end_mark = ::pread(fd, &last, 1, st.st_size - 1) == 1 && last == end_of_text;
    if (had_end_mark && ::ftruncate(fd, st.st_size - 1) != 0) {
      int e = errno;
      ::close(fd);
      fail_errno(e, Access::write, r.path);
    }
  }
  ch = Channel{};
  ch.fd = fd;
  ch.mode = mode;
  ch.record_length = record_length;
  ch.read_only = read_only;
  ch.path = r.path;
  ch.temp_path = std::move(temp_path);
  // The length without the end mark, which is where an undo cuts the file. A 100-byte file ending
  // in 0x1A was cut to 99 above, so this is 99; without the mark it would be 100.
  ch.appended_at = static_cast<std::int64_t>(st.st_size) - (had_end_mark ? 1 : 0);
  ch.created = !r.exists;
  ch.had_end_mark = had_end_mark;
  ch.dev = st.st_dev;
  ch.ino = st.st_ino;
}

// Closing a channel that is not open does nothing. A replacement and a failed append have their
// own endings; the rest close here, with an end mark added for text but not for raw or record
// files.
void PosixFiles::close_channel(Channel& ch) {
  if (ch.fd < 0) return;
  if (!ch.temp_path.empty()) {
    finish_replace(ch);
    return;
  }
  if (ch.mode == FileMode::append && ch.failed) {
    undo_append(ch);
    return;
  }
  // The descriptor and path are copied first because the channel is reset before an error is
  // thrown. It thus counts as closed even when the close reports a failure.
  int fd = ch.fd;
  bool text = writes(ch.mode) && !is_raw(ch.mode);
  std::string path = ch.path;
  int error = 0;
  if (text) {
    try {
      write_all(ch, std::string_view(&end_of_text, 1));
    } catch (const Failure&) {
      ch = Channel{};
      ::close(fd);
      throw;
    }
  }
  // An interrupted close is not repeated: on Linux the descriptor is already released, and its
  // number may belong to another file by then.
  if (::close(fd) != 0 && errno != EINTR) error = errno;
  ch = Channel{};
  if (error) fail_errno(error, Access::write, path);
}

// Half a piece of text helps no one: the file goes back to what it held, and
// one the open created goes. The failure was told already.
void PosixFiles::undo_append(Channel& ch) {
  // Emptying the channel first marks it closed whichever way the function ends.
  const Channel done = std::exchange(ch, Channel{});
  if (done.created) {
    ::close(done.fd);
    ::unlink(done.path.c_str());
    return;
  }
  // The cut has to come before the mark is put back. The descriptor was opened for appending, and
  // Linux then writes at the end of the file whatever offset pwrite is given; after the cut, the
  // end is exactly appended_at.
  if (::ftruncate(done.fd, done.appended_at) == 0 && done.had_end_mark) {
    const char end = end_of_text;
    if (::pwrite(done.fd, &end, 1, done.appended_at) != 1) {
      // The failure was told already; the file ends without its mark.
    }
  }
  ::close(done.fd);
}

// The temporary file takes the old file's place only when all of it is on disk.
void PosixFiles::finish_replace(Channel& ch) {
  const Channel done = std::exchange(ch, Channel{});
  auto discard = [&] {
    ::close(done.fd);
    ::unlink(done.temp_path.c_str());
  };
  // After a failure the new content is thrown away and the old file is left as it was.
  if (done.failed) return discard();
  int error = 0;
  const char end = end_of_text;
  // A loop only because of interrupted writes; it runs at most once otherwise, and not at all for
  // a raw replacement, which gets no mark.
  while (done.mode == FileMode::replace) {
    const ssize_t n = ::write(done.fd, &end, 1);
    if (n == 1) break;
    if (n < 0 && errno == EINTR) continue;
    error = n < 0 ? errno : ENOSPC;
    break;
  }
  // Syncing before the rename matters: otherwise a system crash could leave the final name on a
  // file whose content had not reached the disk.
  if (!error && ::fsync(done.fd) != 0) error = errno;
  if (::close(done.fd) != 0 && !error && errno != EINTR) error = errno;
  // Both names are in the same folder, so the rename swaps the files in one step and other
  // programs see either the old content or the new.
  if (!error && ::rename(done.temp_path.c_str(), done.path.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(done.temp_path.c_str());
    fail_errno(error, Access::write, done.path);
  }
  sync_folder(done.path.substr(0, done.path.rfind('/')));
}

// A new file beside the one it replaces, with that file's permissions; a
// file that may not be written is not replaced.
int PosixFiles::open_temporary(const Resolved& r, std::string& temp_path) {
  struct stat old {};
  const bool exists = r.exists && ::stat(r.path.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) fail_not_plain(r.path, old.st_mode);
  // A rename needs rights on the folder, not on the file it replaces, so without this test a
  // write-protected file would be replaced all the same.
  if (exists && ::access(r.path.c_str(), W_OK) != 0) fail_errno(errno, Access::write, r.path);
  const std::string base = r.path.substr(r.path.rfind('/') + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    // For LIST.TXT in process 4711 the first name tried is .LIST.TXT.4711-0~. The leading dot
    // keeps it out of list, and O_EXCL refuses a name already there, so a leftover file moves the
    // search on to -1.
    temp_path = r.folder + "/." + base + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + "~";
    const int fd = retry_open(temp_path, O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) fail_errno(errno, Access::write, r.path);
    // Set explicitly because the mode passed to open is reduced by the process's umask.
    if (exists) (void)::fchmod(fd, old.st_mode & 07777);
    return fd;
  }
  fail(err::too_many_files, r.path + ": no name free for its temporary file");
}

void PosixFiles::fail_channel(int channel) {
  Channel& ch = channel_at(channel);
  if (ch.fd >= 0) ch.failed = true;
}

// A number out of range throws, but a valid channel that is not open is accepted quietly.
void PosixFiles::close(int channel) { close_channel(channel_at(channel)); }

void PosixFiles::close_all() {
  // The first failure is kept and thrown only after the loop, so that one bad channel does not
  // leave the others open.
  std::optional<Failure> first;
  for (auto& ch : channels_) {
    try {
      close_channel(ch);
    } catch (const Failure& f) {
      if (!first) first = f;
    }
  }
  if (first) throw *first;
}

// Returns the next byte without consuming it, or -1 at the end; callers advance pos themselves.
// The buffer is refilled only when used up. Once ended is set no more is read, so repeated calls
// at the end keep giving -1.
int PosixFiles::peek(Channel& ch) {
  if (ch.pos >= ch.buffer.size() && !ch.ended) {
    ch.buffer.resize(4096);
    ch.pos = 0;
    ssize_t n;
    do n = ::read(ch.fd, ch.buffer.data(), ch.buffer.size());
    while (n < 0 && errno == EINTR);
    if (n < 0) {
      int e = errno;
      ch.buffer.clear();
      // The buffer was emptied first, so the unfilled bytes from the resize cannot be taken for
      // input by a later call.
      fail_errno(e, Access::read, ch.path);
    }
    ch.buffer.resize(static_cast<std::size_t>(n));
    if (n == 0) ch.ended = true;
  }
  if (ch.pos >= ch.buffer.size()) return -1;
  char c = ch.buffer[ch.pos];
  // Clearing the buffer hides whatever follows the mark, even if it was already read ahead.
  if (c == end_of_text) {
    ch.ended = true;
    ch.buffer.clear();
    ch.pos = 0;
    return -1;
  }
  // The cast keeps bytes from 0x80 up from turning negative and being mistaken for the end.
  return static_cast<unsigned char>(c);
}

bool PosixFiles::at_end(int channel) {
  Channel& ch = open_channel(channel);
  switch (ch.mode) {
    case FileMode::input:
      return peek(ch) < 0;
    case FileMode::random:
      // A record file is at its end when the next record would start at or beyond its length. With
      // 128-byte records and 300 bytes, record 3 starts at 256 and is still there; record 4 would
      // start at 384 and is not.
      return (ch.next_record - 1) * ch.record_length >= length(channel);
    default:
      fail(err::bad_file_mode);
  }
}

// Leading spaces are skipped, then the item runs to a comma or line end, or to the closing quote
// if it began with one. From "A,B"xyz,12 the first call gives A,B and the second 12.
std::string PosixFiles::read_item(int channel) {
  Channel& ch = open_channel(channel);
  if (ch.mode != FileMode::input) fail(err::bad_file_mode);
  auto take = [&] { ++ch.pos; };
  int c;
  while ((c = peek(ch)) == ' ') take();
  if (c < 0) fail(err::input_past_end, ch.path);
  // A blank line is an empty item, so that a file of empty values reads back.
  std::string item;
  auto keep = [&](int k) {
    // Characters beyond the limit are still consumed by the caller, so the next item starts in the
    // right place.
    if (item.size() < item_max) item.push_back(static_cast<char>(k));
  };
  if (c == '"') {
    take();
    while ((c = peek(ch)) >= 0 && c != '"') keep(c), take();
    if (c == '"') take();
    // Whatever follows the closing quote up to the separator is not part of the item.
    while ((c = peek(ch)) >= 0 && c != ',' && c != '\r' && c != '\n') take();
  } else {
    while ((c = peek(ch)) >= 0 && c != ',' && c != '\r' && c != '\n') keep(c), take();
  }
  if (c == ',' || c == '\n') {
    take();
  } else if (c == '\r') {
    take();
    // Going through peek refills the buffer if needed, so a CR and LF that fall into two separate
    // reads still count as one line end.
    if (peek(ch) == '\n') take();
  }
  return item;
}

// Takes commas, quotes and spaces as they are, and removes the line end without returning it. A
// line of 300 characters comes back as 255 and then 45.
std::string PosixFiles::read_line(int channel) {
  Channel& ch = open_channel(channel);
  if (ch.mode != FileMode::input) fail(err::bad_file_mode);
  int c = peek(ch);
  if (c < 0) fail(err::input_past_end, ch.path);
  std::string line;
  // A longer line comes back in pieces, so nothing of it is lost.
  while (line.size() < line_max && (c = peek(ch)) >= 0 && c != '\r' && c != '\n') {
    line.push_back(static_cast<char>(c));
    ++ch.pos;
  }
  if (c == '\n') {
    ++ch.pos;
  } else if (c == '\r') {
    ++ch.pos;
    if (peek(ch) == '\n') ++ch.pos;
  }
  return line;
}

void PosixFiles::write_all(Channel& ch, std::string_view bytes) {
  const bool failed_before = ch.failed;
  // Set in advance so that each throw below leaves the mark behind. On success the earlier value
  // returns, so a later good write does not wipe out an earlier failure.
  ch.failed = true;  // until every byte is written
  while (!bytes.empty()) {
    ssize_t n = ::write(ch.fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_errno(errno, Access::write, ch.path);
    }
    if (n == 0) fail(err::disk_full, ch.path);
    // A write may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ch.failed = failed_before;
}

void PosixFiles::write(int channel, std::string_view text) {
  Channel& ch = open_channel(channel);
  if (!writes(ch.mode)) fail(err::bad_file_mode);
  write_all(ch, text);
}

void PosixFiles::write_line(int channel, std::string_view text) {
  std::string line(text);
  line += "\r\n";
  write(channel, line);
}

void PosixFiles::write_items(int channel, const std::vector<std::string>& items) {
  std::string line;
  for (const auto& item : items) {
    // A quote would end the item early when it is read back: refuse rather than corrupt.
    if (item.find('"') != std::string::npos) {
      // Refusing an item also spoils the channel, so a replacement is dropped or a text append
      // undone at the close, rather than kept with this line missing.
      fail_channel(channel);
      fail(err::illegal_function_call, "a quote cannot be written inside a quoted item");
    }
    if (!line.empty()) line += ',';
    // Items are quoted even when empty, so {A, 12} becomes "A","12" and the test for an empty line
    // above is true only before the first item.
    line += '"' + item + '"';
  }
  write_line(channel, line);
}

std::string PosixFiles::read_record(int channel, int record) {
  Channel& ch = open_channel(channel);
  if (ch.mode != FileMode::random) fail(err::bad_file_mode);
  if (record < 1 || record > max_record_number) fail(err::bad_record_number, std::to_string(record));
  auto size = static_cast<std::size_t>(ch.record_length);
  std::string bytes(size, '\0');
  // Records count from 1, so record 3 of 128 bytes starts at offset 256. The cast comes before the
  // multiplication because the largest offset, about 550 billion, does not fit in an int.
  off_t offset = static_cast<off_t>(record - 1) * ch.record_length;
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(ch.fd, bytes.data() + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_errno(errno, Access::read, ch.path);
    }
    if (n == 0) break;  // past the end: the rest reads as zero bytes
    done += static_cast<std::size_t>(n);
  }
  // Moved on only after a successful read; at_end judges the end of the file from it.
  ch.next_record = record + 1;
  return bytes;
}

void PosixFiles::write_record(int channel, int record, std::string_view bytes) {
  Channel& ch = open_channel(channel);
  if (ch.mode != FileMode::random) fail(err::bad_file_mode);
  if (record < 1 || record > max_record_number) fail(err::bad_record_number, std::to_string(record));
  auto size = static_cast<std::size_t>(ch.record_length);
  if (bytes.size() > size) fail(err::illegal_function_call, "record longer than " + std::to_string(size));
  // Checked here because open may have fallen back to reading only; the caller learns of it at the
  // first write.
  if (ch.read_only) fail(err::disk_write_protect, ch.path + " may only be read");
  std::string full(bytes);
  // A shorter record is filled up with zero bytes, so no old data remains behind it.
  full.resize(size, '\0');
  off_t offset = static_cast<off_t>(record - 1) * ch.record_length;
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(ch.fd, full.data() + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_errno(errno, Access::write, ch.path);
    }
    if (n == 0) fail(err::disk_full, ch.path);
    done += static_cast<std::size_t>(n);
  }
  ch.next_record = record + 1;
}

std::int64_t PosixFiles::length(int channel) {
  Channel& ch = open_channel(channel);
  struct stat st {};
  if (::fstat(ch.fd, &st) != 0) fail_errno(errno, Access::read, ch.path);
  return static_cast<std::int64_t>(st.st_size);
}

void PosixFiles::sync(int channel) {
  Channel& ch = open_channel(channel);
  // EINVAL means that the file does not support syncing, which is not a loss of data. Other errors
  // mark the channel as failed, since bytes already written may not have reached the disk.
  if (::fsync(ch.fd) != 0 && errno != EINVAL) {
    const int e = errno;
    ch.failed = true;
    fail_errno(e, Access::write, ch.path);
  }
}

std::string PosixFiles::host_path(std::string_view name) { return resolve(name).path; }

// A missing file gives an empty result, while a folder, a device or a pipe of that name is an
// error.
std::optional<std::int64_t> PosixFiles::file_length(std::string_view name) {
  Resolved r = resolve(name);
  if (!r.exists) return std::nullopt;
  if (r.is_folder) fail(err::bad_file_name, r.path + " is a folder");
  struct stat st {};
  if (::stat(r.path.c_str(), &st) != 0) fail_errno(errno, Access::read, r.path);
  if (!S_ISREG(st.st_mode)) fail_not_plain(r.path, st.st_mode);
  return static_cast<std::int64_t>(st.st_size);
}

void PosixFiles::remove(std::string_view name) {
  Resolved r = resolve(name);
  if (!r.exists || r.is_folder) fail(err::file_not_found, std::string(name));
  check_not_open_elsewhere(r.path, true, 0);
  if (::unlink(r.path.c_str()) != 0) fail_errno(errno, Access::write, r.path);
}

void PosixFiles::rename(std::string_view from, std::string_view to) {
  Resolved source = resolve(from);
  Resolved target = resolve(to);
  if (!source.exists) fail(err::file_not_found, std::string(from));
  // POSIX rename silently replaces an existing target, so it has to be ruled out beforehand.
  if (target.exists) fail(err::file_already_exists, std::string(to));
  if (source.drive != target.drive) fail(err::bad_file_name, "a rename cannot move a file to another drive");
  check_not_open_elsewhere(source.path, true, 0);
  if (::rename(source.path.c_str(), target.path.c_str()) != 0) fail_errno(errno, Access::write, source.path);
}

// A pattern that names a folder, or only a drive, lists all of that folder; otherwise the last
// part is matched against the names. The result is sorted, and no match at all is an error instead
// of an empty list.
FileListing PosixFiles::list(std::string_view pattern) {
  auto parsed = parse_dos_path(pattern, true);
  if (!parsed) fail(err::bad_file_name, std::string(pattern));
  Resolved r = resolve(pattern, true);
  std::string folder = r.folder, match = "*.*";
  if (parsed->parts.empty() || r.is_folder) {
    folder = r.path;
  } else {
    match = parsed->parts.back();
  }
  FileListing listing;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) fail_errno(errno, Access::read, folder);
  while (dirent* e = ::readdir(dir)) {
    std::string entry = e->d_name;
    if (entry.empty() || entry.front() == '.') continue;  // hidden on this system, and . and ..
    struct stat st {};
    // stat follows links, so a link to a plain file is listed; folders, devices and broken links
    // are passed over.
    if (::stat((folder + "/" + entry).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (dos_match(match, entry)) listing.names.push_back(dos_display_name(entry));
  }
  ::closedir(dir);
  std::sort(listing.names.begin(), listing.names.end());
  if (listing.names.empty()) fail(err::file_not_found, std::string(pattern));
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) != 0) fail_errno(errno, Access::read, folder);
  // f_bavail counts the blocks open to ordinary users, without those reserved for root, in units
  // of f_frsize.
  listing.free_bytes = static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
  return listing;
}

std::int64_t PosixFiles::free_sectors(char drive) {
  Drive& d = drive_for(drive);
  std::string folder = join(d.root, d.current);
  struct statvfs vfs {};
  // The drive's current folder may have been deleted since chdir; the root then answers for it.
  if (::statvfs(folder.c_str(), &vfs) != 0 && ::statvfs(d.root.c_str(), &vfs) != 0)
    fail_errno(errno, Access::read, folder);
  return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize) / 512;
}

// Gives the current folder without drive letter or leading backslash, such as SUB\DEEP, and an
// empty string at the root. On an error `folder` is left untouched.
int PosixFiles::getdir(char drive, std::string& folder) {
  if (drive == 0) drive = current_drive_;
  auto it = drives_.find(upper_ascii(std::string(1, drive)).front());
  if (it == drives_.end()) return dos::invalid_drive;
  if (!is_folder(it->second.root)) return dos::not_ready;
  folder.clear();
  for (const auto& part : it->second.current) {
    if (!folder.empty()) folder += '\\';
    folder += part;
  }
  return 0;
}

int PosixFiles::chdir(std::string_view path) {
  while (!path.empty() && path.back() == '\0') path.remove_suffix(1);
  auto parsed = parse_dos_path(path);
  if (!parsed) return dos::path_not_found;
  char letter = parsed->drive ? parsed->drive : current_drive_;
  auto it = drives_.find(letter);
  if (it == drives_.end()) return dos::invalid_drive;
  Drive& drive = it->second;
  if (!is_folder(drive.root)) return dos::not_ready;
  std::vector<std::string> at = parsed->absolute ? std::vector<std::string>{} : drive.current;
  if (!walk_folders(drive.root, at, parsed->parts, parsed->parts.size())) return dos::path_not_found;
  // A folder that can be seen but not entered is refused now, rather than at the first file opened
  // in it.
  if (::access(join(drive.root, at).c_str(), X_OK) != 0) return dos_error_code(errno);
  // Stored only after all checks have passed, so a failed chdir leaves the drive where it was.
  drive.current = std::move(at);
  return 0;
}

}  // namespace ferrule::host

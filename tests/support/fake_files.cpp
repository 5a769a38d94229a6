/*
 * Gives tests a file service that works on real files in a temporary folder but can be told to
 * fail. Nearly every operation first asks injected() whether a rule matches its kind and file
 * name, and only then passes the call to files_. Calls that take a channel find the name in
 * channel_names_, which open() fills in. Seeding with put() and reading back with contents() go
 * straight to the host files, so rules never affect them.
 */
#include "support/fake_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "formats/dos_names.hpp"
#include "platform/failure.hpp"

namespace ferrule::fake {
namespace {

// Drive A is the folder itself and other letters become subfolders of it: "b" gives B as drive_B.
// An A among the extras is skipped so that it cannot replace the main folder.
std::map<char, std::string> drive_map(const std::string& folder, const std::string& extra) {
  std::map<char, std::string> drives{{'A', folder}};
  for (char letter : extra) {
    char upper = upper_ascii(std::string(1, letter)).front();
    if (upper == 'A') continue;
    std::string sub = folder + "/drive_" + std::string(1, upper);
    std::filesystem::create_directories(sub);
    drives[upper] = sub;
  }
  return drives;
}

bool name_matches(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return true;
  auto p = parse_dos_path(pattern, true);
  auto n = parse_dos_path(name, true);
  if (!p || !n) return false;
  // A name without a drive is taken to be on A, so a pattern for "A:X.DAT" also matches "X.DAT". A
  // pattern without a drive matches on any drive.
  if (p->drive && p->drive != (n->drive ? n->drive : 'A')) return false;
  if (p->parts.empty()) return true;
  if (n->parts.empty()) return false;
  // Only the last parts are compared; folders leading to the file play no role in the match.
  return dos_match(p->parts.back(), n->parts.back());
}

}  // namespace

// The folder is declared before files_, so it exists when the drives are mapped.
FakeFiles::FakeFiles(std::string extra_drives) : files_(drive_map(folder_, extra_drives)) {}

FakeFiles::~FakeFiles() {
  try {
    // This closes through files_ directly, so leftover close rules do not fire during teardown,
    // and a real Failure must not leave a destructor.
    files_.close_all();
  } catch (const Failure&) {
  }
}

void FakeFiles::put(std::string_view name, std::string_view bytes) {
  std::ofstream out(files_.host_path(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot seed " + std::string(name));
}

std::optional<std::string> FakeFiles::contents(std::string_view name) {
  std::ifstream in(files_.host_path(name), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void FakeFiles::inject(FileOp op, std::string name_pattern, int error, int times, int skip) {
  injections_.push_back({op, std::move(name_pattern), error, times, skip});
}

std::optional<int> FakeFiles::injected(FileOp op, std::string_view name) {
  // Rules are tried in the order they were added and the first one ready to fire wins. One still
  // skipping counts this call and lets later rules have a look. With skip 2 and times 1, two
  // matching calls pass, the third fails and the rule is gone.
  for (auto it = injections_.begin(); it != injections_.end(); ++it) {
    if (it->op != FileOp::any && it->op != op) continue;
    if (!name_matches(it->pattern, name)) continue;
    if (it->skip > 0) {
      --it->skip;
      continue;
    }
    // The code is copied out first because erasing the rule would destroy it. A rule with times 0
    // is not counted down and keeps firing.
    int error = it->error;
    if (it->times > 0 && --it->times == 0) injections_.erase(it);
    ++fired_;
    return error;
  }
  return std::nullopt;
}

void FakeFiles::check(FileOp op, std::string_view name) {
  if (auto error = injected(op, name)) fail(*error, "injected failure on " + std::string(name));
}

void FakeFiles::check_channel(FileOp op, int channel) {
  if (!files_.is_open(channel)) return;  // the real service reports a closed channel
  if (auto error = injected(op, channel_names_[channel])) {
    // The channel is marked as failed before the error is raised, since fail() is the last step of
    // this call.
    files_.fail_channel(channel);
    fail(*error, "injected failure on " + channel_names_[channel]);
  }
}

void FakeFiles::open(int channel, std::string_view name, FileMode mode, int record_length) {
  // Every mode except input is checked as open_write, whether or not the file exists already.
  check(mode == FileMode::input ? FileOp::open_read : FileOp::open_write, name);
  files_.open(channel, name, mode, record_length);
  // The name is recorded only once the open has succeeded; later rules for this channel match
  // against it exactly as the caller spelled it.
  channel_names_[channel] = std::string(name);
}

void FakeFiles::close(int channel) {
  if (files_.is_open(channel)) {
    if (auto error = injected(FileOp::close, channel_names_[channel])) {
      // The channel closes all the same, as a failing close does on a real disk.
      files_.fail_channel(channel);
      // A second failure from the real close is dropped so that the caller gets the injected error
      // code.
      try {
        files_.close(channel);
      } catch (const Failure&) {
      }
      fail(*error, "injected failure at close");
    }
  }
  files_.close(channel);
}

void FakeFiles::close_all() {
  std::optional<Failure> first;
  // One failing channel does not stop the rest from being closed; the first failure is kept and
  // thrown at the end.
  for (int channel = 1; channel <= channel_count; ++channel) {
    try {
      close(channel);
    } catch (const Failure& f) {
      if (!first) first = f;
    }
  }
  if (first) throw *first;
}

bool FakeFiles::at_end(int channel) {
  // Testing for the end counts as a read, as length() does. A loop of at_end() and read_line()
  // therefore uses up two counts per line: with skip 2 the first line passes and the second
  // at_end() fails.
  check_channel(FileOp::read, channel);
  return files_.at_end(channel);
}
std::string FakeFiles::read_item(int channel) {
  check_channel(FileOp::read, channel);
  return files_.read_item(channel);
}
std::string FakeFiles::read_line(int channel) {
  check_channel(FileOp::read, channel);
  return files_.read_line(channel);
}
void FakeFiles::write(int channel, std::string_view text) {
  check_channel(FileOp::write, channel);
  files_.write(channel, text);
}
void FakeFiles::write_line(int channel, std::string_view text) {
  check_channel(FileOp::write, channel);
  files_.write_line(channel, text);
}
void FakeFiles::write_items(int channel, const std::vector<std::string>& items) {
  check_channel(FileOp::write, channel);
  files_.write_items(channel, items);
}
std::string FakeFiles::read_record(int channel, int record) {
  check_channel(FileOp::read, channel);
  return files_.read_record(channel, record);
}
void FakeFiles::write_record(int channel, int record, std::string_view bytes) {
  check_channel(FileOp::write, channel);
  files_.write_record(channel, record, bytes);
}
std::int64_t FakeFiles::length(int channel) {
  check_channel(FileOp::read, channel);
  return files_.length(channel);
}
void FakeFiles::sync(int channel) {
  check_channel(FileOp::write, channel);
  files_.sync(channel);
  // Only syncs that went through are counted; an injected or real failure leaves before this.
  ++syncs_;
}
std::optional<std::int64_t> FakeFiles::file_length(std::string_view name) {
  check(FileOp::open_read, name);
  return files_.file_length(name);
}
void FakeFiles::remove(std::string_view name) {
  check(FileOp::remove, name);
  files_.remove(name);
}
void FakeFiles::rename(std::string_view from, std::string_view to) {
  // Only the old name is matched, so a rule for the new name does not stop a rename.
  check(FileOp::rename, from);
  files_.rename(from, to);
}
FileListing FakeFiles::list(std::string_view pattern) {
  check(FileOp::list, pattern);
  return files_.list(pattern);
}
std::int64_t FakeFiles::free_sectors(char drive) {
  check(FileOp::list, drive ? std::string(1, drive) + ":" : std::string());
  // A fixed count replaces the real one, but a matching rule on listing still fails the call
  // first.
  if (fixed_free_sectors_) return *fixed_free_sectors_;
  return files_.free_sectors(drive);
}
int FakeFiles::getdir(char drive, std::string& folder) {
  // The directory calls return their error code instead of throwing, so an injected one is
  // returned the same way and `folder` is left as it was.
  if (auto error = injected(FileOp::directory, drive ? std::string(1, drive) + ":" : std::string())) return *error;
  return files_.getdir(drive, folder);
}
int FakeFiles::chdir(std::string_view path) {
  if (auto error = injected(FileOp::directory, path)) return *error;
  return files_.chdir(path);
}

}  // namespace ferrule::fake

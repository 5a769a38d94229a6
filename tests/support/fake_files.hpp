// Files in a private temporary folder (the real POSIX files underneath, the
// folder removed at the end), with failures injected by operation and name:
//
//   files.inject(FileOp::write, err::disk_full);               // every write
//   files.inject(FileOp::open_write, "B:*.*", err::disk_not_ready);
//   files.inject(FileOp::open_read, "FERRULE.DEF", err::file_not_found, 1);  // once
//   files.inject(FileOp::write, "FERRULE.DEF", err::disk_full, 1, 3);  // the fourth write
//
// A failure injected on a channel counts as a failure of its file: a file
// opened to replace another then keeps the old one whole, as on a real disk.
// A: is the folder itself; the other drives named at construction are
// subfolders of it. Name patterns are DOS patterns on the last part of the name,
// with a drive when they name one (names without a drive are on A:).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/files/posix_files.hpp"
#include "platform/files.hpp"
#include "support/test_helpers.hpp"

namespace ferrule::fake {

enum class FileOp {
  any,
  open_read,   // open for input
  open_write,  // open for output, append or random
  close,
  read,   // read_item, read_line, read_record, at_end, length
  write,  // write, write_line, write_items, write_record
  remove,
  rename,     // matched against the old name
  list,       // list and free_sectors
  directory,  // getdir and chdir: the failure number comes back as their result code
};

class FakeFiles : public Files {
 public:
  explicit FakeFiles(std::string extra_drives = "");
  ~FakeFiles() override;
  FakeFiles(const FakeFiles&) = delete;
  FakeFiles& operator=(const FakeFiles&) = delete;

  const std::string& folder() const { return folder_; }
  std::string host_path(std::string_view name) override { return files_.host_path(name); }
  // Seeding and inspecting the disk, untouched by injections.
  void put(std::string_view name, std::string_view bytes);
  std::optional<std::string> contents(std::string_view name);
  bool exists(std::string_view name) { return contents(name).has_value(); }

  // times < 0: until clear_injections(); the first `skip` matching operations go through.
  void inject(FileOp op, int error, int times = -1) { inject(op, "", error, times); }
  void inject(FileOp op, std::string name_pattern, int error, int times = -1, int skip = 0);
  void clear_injections() { injections_.clear(); }
  int failures_injected() const { return fired_; }

  void open(int channel, std::string_view name, FileMode mode, int record_length = 128) override;
  void close(int channel) override;
  void close_all() override;
  bool is_open(int channel) const override { return files_.is_open(channel); }
  bool at_end(int channel) override;
  std::string read_item(int channel) override;
  std::string read_line(int channel) override;
  void write(int channel, std::string_view text) override;
  void write_line(int channel, std::string_view text) override;
  void write_items(int channel, const std::vector<std::string>& items) override;
  std::string read_record(int channel, int record) override;
  void write_record(int channel, int record, std::string_view bytes) override;
  std::int64_t length(int channel) override;
  void sync(int channel) override;  // fails as a write does
  int syncs() const { return syncs_; }
  std::optional<std::int64_t> file_length(std::string_view name) override;  // fails as open_read does
  void remove(std::string_view name) override;
  void rename(std::string_view from, std::string_view to) override;
  FileListing list(std::string_view pattern) override;
  std::int64_t free_sectors(char drive) override;
  // A fixed free space instead of the real disk's, which other processes change.
  void set_free_sectors(std::int64_t sectors) { fixed_free_sectors_ = sectors; }
  int getdir(char drive, std::string& folder) override;
  int chdir(std::string_view path) override;

 private:
  struct Injection {
    FileOp op;
    std::string pattern;
    int error;
    int times;
    int skip;
  };
  std::optional<int> injected(FileOp op, std::string_view name);
  void check(FileOp op, std::string_view name);
  void check_channel(FileOp op, int channel);

  TempFolder temp_{"files"};
  std::string folder_ = temp_.str();
  host::PosixFiles files_;
  std::vector<Injection> injections_;
  std::map<int, std::string> channel_names_;
  int fired_ = 0;
  int syncs_ = 0;
  std::optional<std::int64_t> fixed_free_sectors_;
};

}  // namespace ferrule::fake

// Files on POSIX folders. Drive letters map to folders (A: is the current
// folder unless mapped); each drive keeps its own current folder, changed by
// chdir, without touching the process's working directory. An existing file or
// folder is found whatever the case of its name; a new file is created with the
// name exactly as given. Writes are unbuffered, so nothing waits in memory when
// a failure is reported.
#pragma once

#include <sys/types.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "formats/dos_names.hpp"
#include "platform/files.hpp"

namespace ferrule::host {

class PosixFiles : public Files {
 public:
  static constexpr int max_record_number = 16'777'215;

  // Letter (either case) -> folder; relative folders are taken from the current folder now.
  explicit PosixFiles(std::map<char, std::string> drives);
  ~PosixFiles() override;
  PosixFiles(const PosixFiles&) = delete;
  PosixFiles& operator=(const PosixFiles&) = delete;

  void open(int channel, std::string_view name, FileMode mode, int record_length = 128) override;
  void close(int channel) override;
  void close_all() override;
  bool is_open(int channel) const override;
  bool at_end(int channel) override;
  std::string read_item(int channel) override;
  std::string read_line(int channel) override;
  void write(int channel, std::string_view text) override;
  void write_line(int channel, std::string_view text) override;
  void write_items(int channel, const std::vector<std::string>& items) override;
  std::string read_record(int channel, int record) override;
  void write_record(int channel, int record, std::string_view bytes) override;
  std::int64_t length(int channel) override;
  void sync(int channel) override;
  std::optional<std::int64_t> file_length(std::string_view name) override;
  void remove(std::string_view name) override;
  void rename(std::string_view from, std::string_view to) override;
  FileListing list(std::string_view pattern) override;
  std::int64_t free_sectors(char drive) override;  // drive 0: the current drive
  int getdir(char drive, std::string& folder) override;
  int chdir(std::string_view path) override;

  // After a failure the caller saw: the file being replaced on the channel
  // keeps its old content when the channel is closed.
  void fail_channel(int channel);

  // The host path a DOS name stands for (the existing file whatever its case, else
  // the name as given in its folder). Throws as open would.
  std::string host_path(std::string_view name) override;

 private:
  struct Drive {
    std::string root;
    std::vector<std::string> current;  // folder names as they are on disk
  };
  struct Channel {
    int fd = -1;
    FileMode mode = FileMode::input;
    int record_length = 128;
    bool read_only = false;  // a record file that could only be opened for reading
    std::string path;
    std::string temp_path;  // a file being replaced: where it is written until the close
    bool failed = false;    // a failure while it was written: the close keeps the old file
    // A text file appended to: its length and end byte at the open, to be put back after a failure.
    std::int64_t appended_at = 0;
    bool created = false;
    bool had_end_mark = false;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string buffer;  // input read ahead
    std::size_t pos = 0;
    bool ended = false;  // end of file or 0x1A seen
    std::int64_t next_record = 1;
  };
  struct Resolved {
    char drive = 0;
    std::string folder;  // host path of the folder holding the last part
    std::string path;    // host path of the last part
    bool exists = false;
    bool is_folder = false;
  };

  Channel& channel_at(int channel);
  const Channel* find_channel(int channel) const;
  Channel& open_channel(int channel);
  Drive& drive_for(char letter);  // throws 71 for a drive that is not ready
  Resolved resolve(std::string_view name, bool wildcards = false);
  void check_not_open_elsewhere(const std::string& path, bool writing, int except);
  void close_channel(Channel& ch);
  int peek(Channel& ch);
  void write_all(Channel& ch, std::string_view bytes);
  int open_temporary(const Resolved& r, std::string& temp_path);
  void finish_replace(Channel& ch);
  void undo_append(Channel& ch);

  std::map<char, Drive> drives_;
  char current_drive_ = 'A';
  std::array<Channel, channel_count> channels_;
};

}  // namespace ferrule::host

// Files: disk files on numbered channels 1-4, names with DOS habits ("A:DATA.TXT",
// backslashes between folders, an existing name found whatever its case).
// Drive letters map to folders; a drive that is not mapped is not ready (71).
// Sequential files read items (commas and line ends separate them; a quoted
// item runs to the next quote; a blank line is an empty item), read whole
// lines, write text with or without a CR LF line end and write quoted
// comma-separated items; a text file written gets one 0x1A byte when it is
// closed, and opening one to append drops its trailing 0x1A. A text file
// appended to that meets a failure is put back as it was by the close (removed
// when the open created it). A raw append (captures) does none of this: the
// file holds exactly the bytes written, up to the failure. Random files hold
// fixed-length records counted from 1. A file opened to replace is written to
// a temporary file in the same folder and renamed over the old one when it is
// closed, after a sync; after a failure on its channel the close removes the
// temporary file, so the old file stays whole. A raw replace is the same
// without the 0x1A (record files written whole).
//
// Throws the system's failures mapped to: 52 bad file number, 53 not found,
// 54 bad file mode (also a pipe or a device where a file was named), 55
// already open, 57 device I/O error, 58 already exists, 61 disk full, 62 input
// past end, 63 bad record number, 64 bad file name (also a folder), 67 too
// many files, 70 write-protected, 71 not ready, 72 media error. Only plain
// files are opened: nothing waits on a pipe or a device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrule {

enum class FileMode { input, output, append, random, replace, raw_append, raw_replace };

struct FileListing {
  std::vector<std::string> names;  // as DOS would show them, upper case 8.3 where they fit
  std::int64_t free_bytes = 0;
};

class Files {
 public:
  static constexpr int channel_count = 4;

  virtual ~Files() = default;
  virtual void open(int channel, std::string_view name, FileMode mode, int record_length = 128) = 0;
  virtual void close(int channel) = 0;  // a closed channel is left alone
  virtual void close_all() = 0;
  virtual bool is_open(int channel) const = 0;
  virtual bool at_end(int channel) = 0;
  virtual std::string read_item(int channel) = 0;
  virtual std::string read_line(int channel) = 0;
  virtual void write(int channel, std::string_view text) = 0;
  virtual void write_line(int channel, std::string_view text) = 0;
  virtual void write_items(int channel, const std::vector<std::string>& items) = 0;
  virtual std::string read_record(int channel, int record) = 0;  // record_length bytes
  virtual void write_record(int channel, int record, std::string_view bytes) = 0;
  virtual std::int64_t length(int channel) = 0;
  // What was written on the channel is on the disk when this returns.
  virtual void sync(int channel) = 0;
  // The length of the file of that name; nothing when there is none (nothing is created).
  virtual std::optional<std::int64_t> file_length(std::string_view name) = 0;
  virtual void remove(std::string_view name) = 0;
  virtual void rename(std::string_view from, std::string_view to) = 0;
  virtual FileListing list(std::string_view pattern) = 0;
  virtual std::int64_t free_sectors(char drive) = 0;  // 512-byte sectors free on the drive
  // The current folder of a drive, without drive and leading backslash; result 0 or the system's error number.
  virtual int getdir(char drive, std::string& folder) = 0;
  virtual int chdir(std::string_view path) = 0;
  // Where a file (or, for "A:", the drive's folder) lives on the host, for a
  // program of the host to use. Throws as open would for a drive not ready.
  virtual std::string host_path(std::string_view name) = 0;
};

// `bytes` as the whole of file `name`, through a temporary file on `channel`
// (closed afterwards). After a failure the temporary file is gone and the old
// file, if any, is as it was.
inline void write_whole_file(Files& files, int channel, std::string_view name, std::string_view bytes) {
  files.close(channel);
  files.open(channel, name, FileMode::raw_replace);
  try {
    files.write(channel, bytes);
  } catch (...) {
    try {
      files.close(channel);
    } catch (...) {
      // The first failure is the one to tell.
    }
    throw;
  }
  files.close(channel);
}

}  // namespace ferrule

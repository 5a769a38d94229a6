// Failures of platform services. No service returns an error code: a failing
// operation throws Failure with the program's error number (53 file not found,
// 61 disk full, 68 device unavailable, ...). `detail` carries what a user needs
// to act on it (for 68: the device path and the reason), never program logic.
#pragma once

#include <exception>
#include <string>

namespace ferrule {

struct Failure : std::exception {
  int number;
  std::string detail;

  explicit Failure(int n, std::string why = {}) : number(n), detail(std::move(why)) {}
  const char* what() const noexcept override { return detail.empty() ? "failure" : detail.c_str(); }
};

[[noreturn]] inline void fail(int number, std::string detail = {}) { throw Failure(number, std::move(detail)); }

// The error numbers: one row each, with the name the code uses, the text of
// the unrecoverable report and the file prompt's explanation (empty where the
// prompt has none).
#define FERRULE_ERRORS(X)                                                     \
  X(illegal_function_call, 5, "Illegal function call", "")                    \
  X(overflow, 6, "Overflow", "")                                              \
  X(out_of_memory, 7, "Out of memory", "")                                    \
  X(division_by_zero, 11, "Division by zero", "")                             \
  X(out_of_string_space, 14, "Out of string space", "")                       \
  X(string_too_long, 15, "String too long", "")                               \
  X(device_timeout, 24, "Device Timeout", "")                                 \
  X(device_fault, 25, "Device Fault", "")                                     \
  X(out_of_paper, 27, "Out of Paper", "")                                     \
  X(bad_file_number, 52, "Bad file number", "Not a valid file name.")         \
  X(file_not_found, 53, "File not found", "File not found.")                  \
  X(bad_file_mode, 54, "Bad file mode", "Not a disk file.")                   \
  X(file_already_open, 55, "File already open", "")                           \
  X(device_io_error, 57, "Device I/O Error", "")                              \
  X(file_already_exists, 58, "File already exists", "")                       \
  X(disk_full, 61, "Disk full", "")                                           \
  X(input_past_end, 62, "Input past end", "")                                 \
  X(bad_record_number, 63, "Bad record number", "")                           \
  X(bad_file_name, 64, "Bad file name", "Not a valid file name.")             \
  X(too_many_files, 67, "Too many files", "Not a valid file name.")           \
  X(device_unavailable, 68, "Device Unavailable", "")                         \
  X(comm_buffer_overflow, 69, "Communication buffer overflow", "")            \
  X(disk_write_protect, 70, "Disk Write Protect", "Disk is write protected.") \
  X(disk_not_ready, 71, "Disk not Ready", "Check disk drive.")                \
  X(disk_media_error, 72, "Disk Media Error", "Disk media error.")

namespace err {
#define FERRULE_ERROR_NUMBER(name, number, text, file_text) inline constexpr int name = number;
FERRULE_ERRORS(FERRULE_ERROR_NUMBER)
#undef FERRULE_ERROR_NUMBER
}  // namespace err

struct ErrorInfo {
  int number;
  const char* text;
  const char* file_text;
};

inline constexpr ErrorInfo error_table[] = {
#define FERRULE_ERROR_ROW(name, number, text, file_text) {number, text, file_text},
    FERRULE_ERRORS(FERRULE_ERROR_ROW)
#undef FERRULE_ERROR_ROW
};

// The report's text of an error number; "Unprintable error" for one not in the table.
inline const char* error_text(int number) {
  for (const ErrorInfo& e : error_table)
    if (e.number == number) return e.text;
  return "Unprintable error";
}

// The file prompt's explanation of an error number; empty when it has none.
inline const char* file_error_text(int number) {
  for (const ErrorInfo& e : error_table)
    if (e.number == number) return e.file_text;
  return "";
}

}  // namespace ferrule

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

// The error numbers the services throw.
namespace err {
inline constexpr int illegal_function_call = 5;
inline constexpr int overflow = 6;
inline constexpr int out_of_memory = 7;
inline constexpr int device_timeout = 24;
inline constexpr int device_fault = 25;
inline constexpr int out_of_paper = 27;
inline constexpr int bad_file_number = 52;
inline constexpr int file_not_found = 53;
inline constexpr int bad_file_mode = 54;
inline constexpr int file_already_open = 55;
inline constexpr int device_io_error = 57;
inline constexpr int file_already_exists = 58;
inline constexpr int disk_full = 61;
inline constexpr int input_past_end = 62;
inline constexpr int bad_record_number = 63;
inline constexpr int bad_file_name = 64;
inline constexpr int too_many_files = 67;
inline constexpr int device_unavailable = 68;
inline constexpr int comm_buffer_overflow = 69;
inline constexpr int disk_write_protect = 70;
inline constexpr int disk_not_ready = 71;
inline constexpr int disk_media_error = 72;
}  // namespace err

}  // namespace ferrule

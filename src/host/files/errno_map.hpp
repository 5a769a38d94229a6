// The system's error numbers as the program's failure numbers (52-72), and as
// the result codes of the directory services.
#pragma once

namespace ferrule::host {

// Whether the failing operation only read or also changed the disk: a refused
// permission means a write-protected disk (70) to a writer, a disk fault (57)
// to a reader, since telling a reader to remove a write protection would mislead.
enum class Access { read, write };

int file_error_number(int errno_value, Access access);

// Result codes of getdir/chdir, in the numbering DOS programs expect:
// 3 path not found, 5 access denied, 15 invalid drive, 21 drive not ready, 31 general failure.
namespace dos {
inline constexpr int path_not_found = 3;
inline constexpr int access_denied = 5;
inline constexpr int invalid_drive = 15;
inline constexpr int not_ready = 21;
inline constexpr int general_failure = 31;
}  // namespace dos
int dos_error_code(int errno_value);

}  // namespace ferrule::host

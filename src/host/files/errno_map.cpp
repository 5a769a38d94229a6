/*
 * Sorts errno values into the program's failure numbers for file work and into DOS result codes
 * for directory calls, by two independent switches without state. Neither has a result for
 * success: an unlisted value, even 0, falls to the default, so call them only after something has
 * failed.
 */
#include "host/files/errno_map.hpp"

#include <cerrno>

#include "platform/failure.hpp"

namespace ferrule::host {

int file_error_number(int errno_value, Access access) {
  switch (errno_value) {
    case ENOENT:
    case ENOTDIR:
      return err::file_not_found;
    case EEXIST:
    case ENOTEMPTY:
      return err::file_already_exists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return err::disk_full;
    // Holds whatever the access, unlike the refused permissions below.
    case EROFS:
      return err::disk_write_protect;
    case EACCES:
    case EPERM:
      return access == Access::write ? err::disk_write_protect : err::device_io_error;
    case EMFILE:
    case ENFILE:
      return err::too_many_files;
    case ENAMETOOLONG:
    case EISDIR:
    case ELOOP:
    case EILSEQ:
      return err::bad_file_name;
    case EBADF:
      return err::bad_file_number;
    case ETXTBSY:
    case EBUSY:
      return err::file_already_open;
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
    case ESTALE:
      return err::disk_not_ready;
    case EMEDIUMTYPE:
    case EBADMSG:
    case EUCLEAN:
      return err::disk_media_error;
    default:
      return err::device_io_error;  // EIO and anything unexpected: a disk fault
  }
}

// Coarser than file_error_number: a name too long or a link loop counts as path not found here,
// and invalid_drive is not among the results.
int dos_error_code(int errno_value) {
  switch (errno_value) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos::path_not_found;
    case EACCES:
    case EPERM:
      return dos::access_denied;
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
    case ESTALE:
      return dos::not_ready;
    default:
      return dos::general_failure;
  }
}

}  // namespace ferrule::host

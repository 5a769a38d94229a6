// The file prompt shared by receive, transmit, view and delete, and the
// free-space display. The command is named by scan_code (19 receive,
// 20 transmit, 47 view, 21 delete).
#pragma once

#include <string>
#include <string_view>

namespace ferrule {

struct Program;

// Reads a file specification with its option and opens the file on the command's
// channel: true when it is open, false after "===CANCELLED===".
bool ask_file_spec(Program& p);
// The "?" query: the matching names, then the free space.
void list_files_and_space(Program& p, std::string spec);
// "Space available on the disk is ..." for the drive at the start of `spec`.
void show_free_space(Program& p, std::string_view spec);

}  // namespace ferrule

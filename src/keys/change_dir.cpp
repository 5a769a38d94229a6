/*
 * Shows the logged drive's current directory, then asks for a new one until the reply is empty,
 * which cancels, or begins with a backslash. The chosen path goes to chdir with the drive in front
 * and a NUL behind. current_dir therefore has two forms, "\folder" after getdir and drive, path
 * and NUL after chdir, and show_current_dir accepts both.
 */
#include "keys/change_dir.hpp"

#include <string>

#include "core/program.hpp"
#include "core/text_entry.hpp"
#include "keys/alt_key_files.hpp"

namespace ferrule {
namespace {

constexpr int dos_path_not_found = 3;

char drive_letter(const State::Settings& settings) {
  return settings.logged_drive.empty() ? '\0' : settings.logged_drive.front();
}

}  // namespace

void show_current_dir(Program& p) {
  const State& s = p.s;
  if (s.keys.current_dir.empty()) return;
  // Cuts off what stands before the first backslash. Without one, find gives npos, and min turns
  // that into the size, so substr yields an empty path instead of throwing.
  std::string path = s.keys.current_dir.substr(std::min(s.keys.current_dir.find('\\'), s.keys.current_dir.size()));
  if (!path.empty() && path.back() == '\0') path.pop_back();  // it would only show as a blank
  print_line(p);
  print_line(p, "Current Directory is: [" + s.settings.logged_drive + "]" + path);
}

// Open files keep their descriptors: a capture or transmission goes on in the
// file it had, whatever the new directory holds.
Next change_dir_command(Program& p) {
  State& s = p.s;
  p.sound.beep();
  print_line(p, "=== SPECIFY DIRECTORY ===");
  // Cleared first, so that after a failed getdir show_current_dir prints nothing rather than an
  // old path.
  s.keys.current_dir.clear();
  std::string folder;
  s.keys.dir_result = p.files.getdir(drive_letter(s.settings), folder);
  if (s.keys.dir_result != 0) {
    print_line(p, "Return Code from GETDIR = " + number_text(s.keys.dir_result));
  } else {
    s.keys.current_dir = "\\" + folder;
  }
  show_current_dir(p);
  for (;;) {
    s.entry.entry_max = 63;
    print(p, "New  Directory  Name:");
    read_reply(p);
    print_line(p);
    if (s.entry.reply.empty()) return cancel_command(p);
    if (s.entry.reply.front() == '\\') break;
    print_line(p, "Directory Name must begin with \\");
  }
  const std::string path = s.settings.logged_drive + s.entry.reply + '\0';
  s.keys.dir_result = p.files.chdir(path);
  if (s.keys.dir_result == 0) {
    // Set only once chdir has succeeded; a failure leaves what getdir reported.
    s.keys.current_dir = path;
    show_current_dir(p);
    return Next::terminal_loop;
  }
  if (s.keys.dir_result == dos_path_not_found) {
    p.sound.beep();
    print_line(p, "PATH/DIRECTORY NOT FOUND");
  } else {
    print_line(p, "Invalid Return Code from CHDIR = " + number_text(s.keys.dir_result));
  }
  return cancel_command(p);
}

}  // namespace ferrule

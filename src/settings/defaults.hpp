// The 29 default pairs and what they put in force.
#pragma once

#include <string>
#include <string_view>

namespace ferrule {

struct Program;

// The items of the defaults file by name, numbered as in the file.
enum class DefaultsItem {
  baud_rate = 1,
  parity,
  data_bits,
  stop_bits,
  echo,
  messages,
  strip_1,
  replace_1,
  strip_2,
  replace_2,
  strip_3,
  replace_3,
  pacing,
  logged_drive,
  margin_width,
  screendump_file,
  redial_delay,
  connect_prompt,
  line25_help,
  foreground,
  background,
  high_intensity,
  print_port,
  print_init,
  print_width,
  comm_port,
  comm_init,
  modem_init,
  cr_substitute,
};
constexpr int defaults_item_count = 29;
constexpr int index_of(DefaultsItem item) { return static_cast<int>(item); }

// Start-up: reads the defaults file and puts it in force; a missing file is
// rebuilt silently, a damaged one with a message (through the error handler).
void load_defaults_file(Program& p);
// The built-in pairs written as the defaults file.
void rebuild_defaults_file(Program& p);
// Beep, the message, the file deleted and rebuilt.
void reinitialize_defaults_file(Program& p);
// Closes the line, writes the 29 pairs between the markers, parses them.
void write_defaults_file(Program& p);
// The open string of the built-in defaults.
std::string builtin_open_string();
std::string_view builtin_value(DefaultsItem item);
// The built-in labels and values into defaults_label / defaults_value.
void set_builtin_defaults(Program& p);
// Derives the settings from the 29 values, normalising some values in place.
void parse_defaults(Program& p);
// The line and the per-call settings back to the defaults.
void reset_to_default_line(Program& p);
// A failure's detail with the folders of the path it starts with left out, for row 25.
std::string without_folders(std::string_view detail);

}  // namespace ferrule

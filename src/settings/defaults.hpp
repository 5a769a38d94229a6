// The 29 default pairs and what they put in force.
#pragma once

#include <string>

namespace ferrule {

struct Program;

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
// The built-in labels and values into defaults_label / defaults_value.
void set_builtin_defaults(Program& p);
// Derives the settings from the 29 values, normalising some values in place.
void parse_defaults(Program& p);
// The line and the per-call settings back to the defaults.
void reset_to_default_line(Program& p);
// comm_port + baud_rate + "," + parity + "," + data_bits + "," + stop_bits + comm_init.
std::string build_open_string(const Program& p);

}  // namespace ferrule

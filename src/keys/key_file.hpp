// The function-key file: 41 records of 128 bytes, a header holding the file
// marker and one record per key (126 bytes of text, blank-padded, and a 16-bit
// length, low byte first).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ferrule {

struct Program;

inline constexpr int key_text_width = 126;

std::string key_file_header(std::string_view marker);
std::string key_record(std::string_view text);
// The key a record holds; nothing for a length of 0 or less (the key keeps
// its value). A length past the text reads the whole text.
std::optional<std::string> key_from_record(std::string_view record);

// Opens key_file for records on the borrowed channel, whole: a file that is
// missing, lacks the marker or is not 41 records long is written anew from the
// keys in memory first. The channel stays open.
void open_key_file(Program& p);
// The header and the forty keys in memory, and nothing after them, written to
// a temporary file that then takes the key file's place (closed afterwards).
void init_key_file(Program& p);
// Start-up: func_key from the file; keys whose length is 0 keep their value.
// A missing file or one without the marker is written anew.
void load_key_file(Program& p);
// Record k + 1 of the open key file, revised in place and synced.
void write_key_record(Program& p, int k);

}  // namespace ferrule

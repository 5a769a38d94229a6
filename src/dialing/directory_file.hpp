// ferrule.dir: records of 128 bytes, on the borrowed channel while the directory
// screen is shown. Record 1 holds the marker, records 2 to 4 the dialing command
// and the two long-distance numbers, records 5 to 64 entries 1 to 60. Nothing of
// it is kept in memory: pages are read when drawn, changes written at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ferrule {

struct Program;

inline constexpr int directory_entries = 60;
inline constexpr int dial_command_record = 2;
inline constexpr int ld_plus_record = 3;
inline constexpr int ld_minus_record = 4;
constexpr int entry_record(int entry) { return entry + 4; }

// One record's fields; texts as stored (name 24, phone 36, baud 4, strip_pairs
// 26, pacing_chars 3 characters when read from the file).
struct DirEntry {
  std::string name;
  std::string phone;
  int phone_length = 0;
  std::string baud;
  std::string parity, data_bits, stop_bits, echo, messages;  // one character each
  int strip_count = 0;
  std::string strip_pairs;
  std::string pacing_chars;
  int pacing_length = 0;
};

// The 128 bytes of a record; the 24 bytes after the fields are always zero.
std::string encode_entry(const DirEntry& e);
// Lengths and counts outside their fields are clamped, except strip_count,
// which dialing checks.
DirEntry decode_entry(std::string_view bytes);
DirEntry blank_entry();
// A record 2 to 4: only phone and phone_length hold anything.
DirEntry text_record(std::string_view text);

// What a dial takes from an entry.
std::string entry_number(const DirEntry& e);  // the last phone_length characters of phone
std::string entry_baud(const DirEntry& e);    // without one leading blank
std::string entry_pacing(const DirEntry& e);  // "=P" and the pacing characters, or ""
struct StripPair {
  int strip;
  int replace;  // 0: the character is deleted
};
struct StripPairs {
  int count = 0;
  StripPair pairs[3]{};
};
// Nothing when the pairs cannot be put in force: a count outside 0..3 or a negative code.
std::optional<StripPairs> entry_strip_pairs(const DirEntry& e);

// Opens dir_file, made anew silently (whole, through a temporary file) when it
// is missing or record 1 lacks the marker.
void open_directory(Program& p);
// Closes the directory file.
void close_directory(Program& p);
DirEntry read_directory_record(Program& p, int record);
// Revisions are written in place only in a whole file (a short one is made
// whole first, keeping its records), and synced.
void write_directory_record(Program& p, int record, const DirEntry& e);
// The text of record 2, 3 or 4.
std::string read_dial_text(Program& p, int record);
void write_dial_text(Program& p, int record, std::string_view text);
// Records 1 to 4 (an empty dial_command becomes "ATDT") and blank entries first..last.
void clear_entries(Program& p, int first, int last);

}  // namespace ferrule

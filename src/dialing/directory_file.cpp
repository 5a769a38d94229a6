/*
 * Turns directory records into fixed-width bytes and back, and reads and writes them through one
 * channel. open_directory must come first: it leaves the channel on a file whose first record
 * carries the marker, and the record functions use that channel until close_directory. Later
 * changes pass through before_revision, which brings a short file to full length before a record
 * is written in place. The dialing command and long-distance numbers share the entries' record
 * layout, with their text in phone and its length beside it.
 */
#include "dialing/directory_file.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/program.hpp"
#include "formats/record_fields.hpp"

namespace ferrule {
namespace {

constexpr int directory_channel = borrowed_channel;
constexpr std::string_view marker = "INITIALIII";

// Offset and width of each field, with no gaps: a 16-bit number takes two bytes, so phone_length
// at 60 is followed by baud at 62, and the last field ends at 104. Moving one makes existing files
// unreadable.
constexpr Field name_field{0, 24};
constexpr Field phone_field{24, 36};
constexpr std::size_t phone_length_at = 60;
constexpr Field baud_field{62, 4};
constexpr Field parity_field{66, 1};
constexpr Field data_bits_field{67, 1};
constexpr Field stop_bits_field{68, 1};
constexpr Field echo_field{69, 1};
constexpr Field messages_field{70, 1};
constexpr std::size_t strip_count_at = 71;
constexpr Field strip_pairs_field{73, 26};
constexpr Field pacing_chars_field{99, 3};
constexpr std::size_t pacing_length_at = 102;

DirEntry marker_record() {
  DirEntry e = text_record("");
  e.name = marker;
  return e;
}

// A three-digit code of a strip pair; above 255 it counts as 0.
int strip_code(std::string_view digits) {
  const int code = numeric_value(digits);
  // A negative code passes through, so that entry_strip_pairs can refuse the set.
  return code > 255 ? 0 : code;
}

// Entry 60 is record 64, so a whole file is 64 * 128 = 8192 bytes.
constexpr int record_count = entry_record(directory_entries);
constexpr std::int64_t whole_length = record_count * static_cast<std::int64_t>(record_size);

}  // namespace

std::string encode_entry(const DirEntry& e) {
  RecordFields r;
  r.put_text(name_field, e.name, Align::left);
  // Right-aligned because entry_number takes its characters from the end of the field.
  r.put_text(phone_field, e.phone, Align::right);
  r.put_int16(phone_length_at, e.phone_length);
  r.put_text(baud_field, e.baud, Align::right);
  r.put_text(parity_field, e.parity);
  r.put_text(data_bits_field, e.data_bits);
  r.put_text(stop_bits_field, e.stop_bits);
  r.put_text(echo_field, e.echo);
  r.put_text(messages_field, e.messages);
  r.put_int16(strip_count_at, e.strip_count);
  r.put_text(strip_pairs_field, e.strip_pairs, Align::left);
  r.put_text(pacing_chars_field, e.pacing_chars, Align::left);
  r.put_int16(pacing_length_at, e.pacing_length);
  return r.bytes();
}

DirEntry decode_entry(std::string_view bytes) {
  const RecordFields r = RecordFields::from_bytes(bytes);
  DirEntry e;
  e.name = r.text(name_field);
  e.phone = r.text(phone_field);
  // A damaged length is brought into the field: -1 becomes 0 and 500 becomes 36.
  e.phone_length = std::clamp(r.int16(phone_length_at), 0, static_cast<int>(phone_field.width));
  e.baud = r.text(baud_field);
  e.parity = r.text(parity_field);
  e.data_bits = r.text(data_bits_field);
  e.stop_bits = r.text(stop_bits_field);
  e.echo = r.text(echo_field);
  e.messages = r.text(messages_field);
  e.strip_count = r.int16(strip_count_at);
  e.strip_pairs = r.text(strip_pairs_field);
  e.pacing_chars = r.text(pacing_chars_field);
  e.pacing_length = std::clamp(r.int16(pacing_length_at), 0, static_cast<int>(pacing_chars_field.width));
  return e;
}

DirEntry blank_entry() {
  DirEntry e;
  e.name = std::string(24, '-');
  // Fourteen characters, matching phone_length; it holds no digit, so dial_digits finds nothing in
  // it to dial.
  e.phone = "- --- --- ----";
  e.phone_length = 14;
  e.baud = "300";
  e.parity = "E";
  e.data_bits = "7";
  e.stop_bits = "1";
  e.echo = "N";
  e.messages = "N";
  e.strip_pairs = std::string(26, '/');
  return e;
}

DirEntry text_record(std::string_view text) {
  DirEntry e;
  e.phone = text;
  e.phone_length = static_cast<int>(std::min(text.size(), phone_field.width));
  return e;
}

// Counting from the right drops the padding that encode_entry put in front: a length of 8 gives
// back "555-1234" from the 36 characters.
std::string entry_number(const DirEntry& e) { return last_chars(e.phone, e.phone_length); }

std::string entry_baud(const DirEntry& e) { return e.baud.starts_with(' ') ? e.baud.substr(1) : e.baud; }

std::string entry_pacing(const DirEntry& e) {
  return e.pacing_length == 0 ? std::string{} : "=P" + first_chars(e.pacing_chars, e.pacing_length);
}

std::optional<StripPairs> entry_strip_pairs(const DirEntry& e) {
  // Checked before the loop, since result.pairs has room for three.
  if (e.strip_count < 0 || e.strip_count > 3) return std::nullopt;
  StripPairs result;
  result.count = e.strip_count;
  // Padded to full width so that the substr calls below stay in range for an entry whose text is
  // shorter than the field.
  const std::string field = fit_text(e.strip_pairs, strip_pairs_field.width, Align::left);
  for (int k = 1; k <= e.strip_count; ++k) {
    // A pair takes eight characters: three digits, a separator, three digits, a separator. Pair 2
    // starts at 8 and reads 8 to 10 and 12 to 14; pair 3 ends before 24, inside the 26.
    const auto from = static_cast<std::size_t>(8 * k - 8);
    const int strip = strip_code(std::string_view(field).substr(from, 3));
    const int replace = strip_code(std::string_view(field).substr(from + 4, 3));
    if (strip < 0 || replace < 0) return std::nullopt;
    result.pairs[k - 1] = {strip, replace};
  }
  return result;
}

namespace {

// Record r of a directory made from nothing: records 1 to 4, then blank entries.
std::string fresh_record(State& s, int r) {
  switch (r) {
    case 1:
      return encode_entry(marker_record());
    case dial_command_record:
      // The default goes into the state as well, so that state and file agree.
      if (s.dial.dial_command.empty()) s.dial.dial_command = "ATDT";
      return encode_entry(text_record(s.dial.dial_command));
    case ld_plus_record:
      return encode_entry(text_record(s.dial.ld_plus_number));
    case ld_minus_record:
      return encode_entry(text_record(s.dial.ld_minus_number));
    default:
      return encode_entry(blank_entry());
  }
}

// The whole file written to a temporary file that then takes its place:
// the records kept first, fresh ones after them. The channel is open again
// for records afterwards.
void write_directory_whole(Program& p, const std::vector<std::string>& kept) {
  std::string image;
  // With 10 records kept, 1 to 10 are copied and 11 to 64 come from fresh_record; with none kept
  // the whole directory is new.
  for (int r = 1; r <= record_count; ++r)
    image += r <= static_cast<int>(kept.size()) ? kept[static_cast<std::size_t>(r - 1)] : fresh_record(p.s, r);
  write_whole_file(p.files, directory_channel, p.s.names.dir_file, image);
  p.files.open(directory_channel, p.s.names.dir_file, FileMode::random);
}

// Records are revised in place only in a whole file: a short one is made
// whole first, keeping the records it has.
void before_revision(Program& p) {
  const std::int64_t length = p.files.length(directory_channel);
  if (length >= whole_length) return;
  std::vector<std::string> kept;
  // Counts complete records: 1300 bytes give 10, and the 20 bytes left over are dropped. They must
  // be read before write_directory_whole replaces the file.
  for (int r = 1; r * static_cast<std::int64_t>(record_size) <= length; ++r)
    kept.push_back(p.files.read_record(directory_channel, r));
  write_directory_whole(p, kept);
}

}  // namespace

void open_directory(Program& p) {
  const std::string& name = p.s.names.dir_file;
  if (p.files.file_length(name)) {
    p.files.open(directory_channel, name, FileMode::random);
    // The name field starts at byte 0, so the marker can be compared without decoding. A short
    // file with the marker is accepted here and filled up at its first revision.
    if (p.files.read_record(directory_channel, 1).starts_with(marker)) return;
  }
  // Made again from nothing, so that a longer damaged file ends at record 64.
  write_directory_whole(p, {});
}

void close_directory(Program& p) { p.files.close(directory_channel); }

DirEntry read_directory_record(Program& p, int record) {
  return decode_entry(p.files.read_record(directory_channel, record));
}

void write_directory_record(Program& p, int record, const DirEntry& e) {
  // Must precede the write, as it may replace the file and open the channel again.
  before_revision(p);
  p.files.write_record(directory_channel, record, encode_entry(e));
  p.files.sync(directory_channel);
}

std::string read_dial_text(Program& p, int record) { return entry_number(read_directory_record(p, record)); }

void write_dial_text(Program& p, int record, std::string_view text) {
  write_directory_record(p, record, text_record(text));
}

void clear_entries(Program& p, int first, int last) {
  before_revision(p);
  // Records 1 to 4 are rewritten from the texts in the state, not from those in the file. Entries
  // outside first..last keep their bytes, and the caller must keep the range within 1 to 60.
  for (int r = 1; r <= ld_minus_record; ++r) p.files.write_record(directory_channel, r, fresh_record(p.s, r));
  const std::string blank = encode_entry(blank_entry());
  for (int e = first; e <= last; ++e) p.files.write_record(directory_channel, entry_record(e), blank);
  p.files.sync(directory_channel);
}

}  // namespace ferrule

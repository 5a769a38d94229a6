#include "keys/key_file.hpp"

#include "core/program.hpp"
#include "formats/record_fields.hpp"

namespace ferrule {
namespace {

constexpr Field key_text_field{0, key_text_width};
constexpr std::size_t key_length_offset = key_text_width;
constexpr int key_count = 40;
constexpr int record_count = key_count + 1;

}  // namespace

std::string key_file_header(std::string_view marker) {
  return fit_text(marker, key_text_width, Align::left) + "  ";  // the length bytes are never read
}

std::string key_record(std::string_view text) {
  RecordFields r(record_size, ' ');
  // Cut before the length is taken, so the stored length does not exceed the text field.
  const std::string_view kept = text.substr(0, key_text_width);
  r.put_text(key_text_field, kept);
  r.put_int16(key_length_offset, static_cast<int>(kept.size()));
  return r.bytes();
}

std::optional<std::string> key_from_record(std::string_view record) {
  const RecordFields r = RecordFields::from_bytes(record);
  // The text is padded with blanks, so the length is what tells blanks the user typed from the
  // filling.
  const int length = r.int16(key_length_offset);
  // No key is different from an empty text here: load_key_file then leaves the key in memory as it
  // was.
  if (length <= 0) return std::nullopt;
  return first_chars(r.text(key_text_field), length);
}

namespace {

constexpr std::int64_t whole_length = record_count * static_cast<std::int64_t>(record_size);

enum class KeyFileState { missing, foreign, short_or_long, whole };

// Looked at without creating it: a missing file is not made empty here.
// Leaves it open for records unless it is missing.
KeyFileState look_at_key_file(Program& p) {
  State& s = p.s;
  p.files.close(borrowed_channel);
  const std::optional<std::int64_t> length = p.files.file_length(s.names.key_file);
  if (!length) return KeyFileState::missing;
  p.files.open(borrowed_channel, s.names.key_file, FileMode::random, static_cast<int>(record_size));
  const std::string header = p.files.read_record(borrowed_channel, 1);
  if (header.compare(0, s.names.file_marker.size(), s.names.file_marker) != 0) return KeyFileState::foreign;
  return *length == whole_length ? KeyFileState::whole : KeyFileState::short_or_long;
}

}  // namespace

void open_key_file(Program& p) {
  if (look_at_key_file(p) == KeyFileState::whole) return;
  init_key_file(p);
  p.files.open(borrowed_channel, p.s.names.key_file, FileMode::random, static_cast<int>(record_size));
}

void init_key_file(Program& p) {
  State& s = p.s;
  std::string image = key_file_header(s.names.file_marker);
  for (int k = 1; k <= key_count; ++k) image += key_record(s.keys.func_key(k));
  write_whole_file(p.files, borrowed_channel, s.names.key_file, image);
}

void write_key_record(Program& p, int k) {
  p.files.write_record(borrowed_channel, k + 1, key_record(p.s.keys.func_key(k)));
  p.files.sync(borrowed_channel);
}

void load_key_file(Program& p) {
  StepGuard guard(p.trace, Step::load_key_file);
  const KeyFileState state = look_at_key_file(p);
  if (state == KeyFileState::missing || state == KeyFileState::foreign) {
    init_key_file(p);
    return;
  }
  // Records past the end of a short file read as empty keys; the file is made
  // whole before a key is revised in it.
  for (int k = 1; k <= key_count; ++k)
    if (auto key = key_from_record(p.files.read_record(borrowed_channel, k + 1))) p.s.keys.func_key(k) = *key;
  p.files.close(borrowed_channel);
}

}  // namespace ferrule

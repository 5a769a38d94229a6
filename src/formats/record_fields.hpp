// Fixed-width fields of the settings records: 2-byte integers low byte first,
// texts padded with blanks on the right (left-aligned) or on the left
// (right-aligned). Every offset, width and value is clamped to the record, so a
// damaged record or a field past its end reads as blanks or zeros, never a crash.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ferrule {

inline constexpr std::size_t record_size = 128;

enum class Align { left, right };

struct Field {
  std::size_t offset;
  std::size_t width;
};

// A text fitted to `width`: padded with `pad` after it (left) or before it
// (right); a longer text keeps its first characters either way.
std::string fit_text(std::string_view text, std::size_t width, Align align, char pad = ' ');

// The last `count` characters of `text`; count is clamped to 0..size.
std::string last_chars(std::string_view text, int count);
// The first `count` characters of `text`; count is clamped to 0..size.
std::string first_chars(std::string_view text, int count);

class RecordFields {
 public:
  // A record of `size` bytes, all `fill`.
  explicit RecordFields(std::size_t size = record_size, char fill = '\0') : bytes_(size, fill) {}
  // The record as read: a shorter text is completed with zero bytes, a longer one cut.
  static RecordFields from_bytes(std::string_view bytes, std::size_t size = record_size);

  void put_text(Field field, std::string_view text, Align align = Align::left);
  std::string text(Field field) const;  // the raw bytes of the field, clamped to the record

  // Values outside -32768..32767 are clamped; a field narrower than 2 bytes stores what fits.
  void put_int16(std::size_t offset, int value);
  int int16(std::size_t offset) const;  // bytes past the end read as 0

  void fill(Field field, char c);

  const std::string& bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  Field clamp(Field field) const;
  std::string bytes_;
};

}  // namespace ferrule

/*
 * Lays texts and 16-bit integers into a byte string whose size is fixed when the record is made,
 * and reads them back. Text and fill calls pass their field through clamp first, while the integer
 * calls test each byte's index.
 */
#include "formats/record_fields.hpp"

#include <algorithm>

namespace ferrule {

std::string fit_text(std::string_view text, std::size_t width, Align align, char pad) {
  if (text.size() >= width) return std::string(text.substr(0, width));
  std::string padding(width - text.size(), pad);
  return align == Align::left ? std::string(text) + padding : padding + std::string(text);
}

std::string last_chars(std::string_view text, int count) {
  if (count <= 0) return {};
  // Converted after the sign test, since a negative count would become a huge unsigned number.
  auto n = std::min(static_cast<std::size_t>(count), text.size());
  return std::string(text.substr(text.size() - n));
}

std::string first_chars(std::string_view text, int count) {
  if (count <= 0) return {};
  return std::string(text.substr(0, static_cast<std::size_t>(count)));
}

RecordFields RecordFields::from_bytes(std::string_view bytes, std::size_t size) {
  RecordFields record(size);
  std::copy_n(bytes.begin(), std::min(bytes.size(), size), record.bytes_.begin());
  return record;
}

// Cutting the offset first keeps the subtraction from wrapping. In 128 bytes, offset 120 with
// width 20 becomes 120 and 8; offset 200 becomes 128 and 0.
Field RecordFields::clamp(Field field) const {
  auto offset = std::min(field.offset, bytes_.size());
  return {offset, std::min(field.width, bytes_.size() - offset)};
}

void RecordFields::put_text(Field field, std::string_view text, Align align) {
  // Fit to the declared width first, so a right-aligned text cut by the record
  // end still keeps its alignment within the part that is stored. A width past
  // the record's end plus the text stores the same bytes, so it is cut there.
  Field f = clamp(field);
  // Never shorter than f.width, so the copy below stays inside it.
  std::string fitted = fit_text(text, std::min(field.width, f.width + text.size()), align);
  std::copy_n(fitted.begin(), f.width, bytes_.begin() + static_cast<std::ptrdiff_t>(f.offset));
}

std::string RecordFields::text(Field field) const {
  Field f = clamp(field);
  return bytes_.substr(f.offset, f.width);
}

void RecordFields::put_int16(std::size_t offset, int value) {
  value = std::clamp(value, -32768, 32767);
  // Two's complement: -2 becomes 0xFFFE, stored as FE FF.
  auto u = static_cast<unsigned>(value) & 0xFFFFu;
  if (offset < bytes_.size()) bytes_[offset] = static_cast<char>(u & 0xFFu);
  if (offset + 1 < bytes_.size()) bytes_[offset + 1] = static_cast<char>(u >> 8);
}

int RecordFields::int16(std::size_t offset) const {
  auto byte = [&](std::size_t i) { return i < bytes_.size() ? static_cast<unsigned char>(bytes_[i]) : 0u; };
  unsigned u = byte(offset) | (byte(offset + 1) << 8);
  // Undoes that wrap: 0xFFFE is 65534, less 65536 gives -2.
  return u >= 0x8000u ? static_cast<int>(u) - 0x10000 : static_cast<int>(u);
}

void RecordFields::fill(Field field, char c) {
  Field f = clamp(field);
  std::fill_n(bytes_.begin() + static_cast<std::ptrdiff_t>(f.offset), f.width, c);
}

}  // namespace ferrule

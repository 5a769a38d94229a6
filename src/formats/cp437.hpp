// Code page 437, the character set of every text in the program, and Unicode,
// the character set of the user's terminal. All 256 codes have a glyph: 1-31
// and 127 are the PC's pictures (smileys, arrows, the house), 0 and 255 blanks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ferrule {

char32_t cp437_to_unicode(std::uint8_t code);
// The CP437 code whose glyph is `ch`; nothing when CP437 has no such glyph.
// Printable ASCII maps to itself; the control-code pictures map back to 1-31, 127.
std::optional<std::uint8_t> unicode_to_cp437(char32_t ch);
// Appends the UTF-8 encoding of one code point.
void append_utf8(std::string& out, char32_t ch);

}  // namespace ferrule

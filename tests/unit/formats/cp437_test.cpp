/*
 * Checks the code page 437 table in both directions and the UTF-8 encoder. Round trips over the
 * codes catch gaps and duplicates, and fixed glyph lists catch entries that are consistent but
 * wrong. The reverse direction accepts more characters than the forward one produces, so it has
 * cases of its own.
 */
#include "formats/cp437.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace ferrule {
namespace {

TEST(Cp437, EveryCodeButNulMapsBackToItself) {
  // The counter is an int because a std::uint8_t could never reach 256 and the loop would not end.
  for (int code = 1; code < 256; ++code) {
    const auto u = cp437_to_unicode(static_cast<std::uint8_t>(code));
    ASSERT_EQ(unicode_to_cp437(u), code) << "code " << code;
  }
  // NUL shows as a blank, which reads back as the blank.
  EXPECT_EQ(cp437_to_unicode(0), U' ');
  EXPECT_EQ(unicode_to_cp437(U' '), 32);
}

// Code 255 is the no-break space, distinct from the blank at 32, so 255 codes give 255 glyphs.
// Adding code 0 would repeat the blank.
TEST(Cp437, GlyphsAreDistinctExceptTheBlanks) {
  std::set<char32_t> seen;
  for (int code = 1; code < 256; ++code) seen.insert(cp437_to_unicode(static_cast<std::uint8_t>(code)));
  EXPECT_EQ(seen.size(), 255u);
  EXPECT_EQ(cp437_to_unicode(255), U'\u00A0');
}

TEST(Cp437, KnownGlyphs) {
  struct Case {
    int code;
    char32_t glyph;
  };
  const Case cases[] = {
      {1, U'☺'},   {2, U'☻'},   {3, U'♥'},   {7, U'•'},   {8, U'◘'},   {10, U'◙'},  {11, U'♂'},  {13, U'♪'},
      {15, U'☼'},  {16, U'►'},  {17, U'◄'},  {19, U'‼'},  {20, U'¶'},  {21, U'§'},  {22, U'▬'},  {23, U'↨'},
      {24, U'↑'},  {25, U'↓'},  {26, U'→'},  {27, U'←'},  {28, U'∟'},  {29, U'↔'},  {30, U'▲'},  {31, U'▼'},
      {127, U'⌂'}, {65, U'A'},  {126, U'~'}, {128, U'Ç'}, {155, U'¢'}, {158, U'₧'}, {159, U'ƒ'}, {169, U'⌐'},
      {176, U'░'}, {178, U'▓'}, {219, U'█'}, {223, U'▀'}, {224, U'α'}, {225, U'ß'}, {227, U'π'}, {236, U'∞'},
      {240, U'≡'}, {249, U'∙'}, {250, U'·'}, {251, U'√'}, {252, U'ⁿ'}, {253, U'²'}, {254, U'■'},
  };
  for (const auto& c : cases) EXPECT_EQ(cp437_to_unicode(static_cast<std::uint8_t>(c.code)), c.glyph) << c.code;
}

TEST(Cp437, BoxDrawing) {
  // The frames the program draws: single, double and the mixed joints.
  const std::u32string single = U"┌─┐│└┘├┤┬┴┼";
  // Glyphs and codes pair up by index, and the loops run to the length of the string, so a glyph
  // added without its code would read past the array.
  const int single_codes[] = {218, 196, 191, 179, 192, 217, 195, 180, 194, 193, 197};
  const std::u32string dbl = U"╔═╗║╚╝╠╣╦╩╬";
  const int double_codes[] = {201, 205, 187, 186, 200, 188, 204, 185, 203, 202, 206};
  const std::u32string mixed = U"╒╕╘╛╓╖╙╜╞╡╟╢╤╧╥╨╪╫";
  const int mixed_codes[] = {213, 184, 212, 190, 214, 183, 211, 189, 198, 181, 199, 182, 209, 207, 210, 208, 216, 215};
  for (std::size_t i = 0; i < single.size(); ++i) EXPECT_EQ(unicode_to_cp437(single[i]), single_codes[i]) << i;
  for (std::size_t i = 0; i < dbl.size(); ++i) EXPECT_EQ(unicode_to_cp437(dbl[i]), double_codes[i]) << i;
  for (std::size_t i = 0; i < mixed.size(); ++i) EXPECT_EQ(unicode_to_cp437(mixed[i]), mixed_codes[i]) << i;
}

// Several characters may share a code: 13 is reached from the note glyph and from carriage return,
// 225 from the sharp s and from beta. Characters with no code give an empty result, not a
// substitute.
TEST(Cp437, ReverseOfAsciiAndUnknowns) {
  EXPECT_EQ(unicode_to_cp437(U'\r'), 13);  // keys arrive as ASCII control codes
  EXPECT_EQ(unicode_to_cp437(U'\x1b'), 27);
  EXPECT_EQ(unicode_to_cp437(U'\x7f'), 127);
  EXPECT_EQ(unicode_to_cp437(U'β'), 225);  // look-alike of the sharp s
  EXPECT_EQ(unicode_to_cp437(U'€'), std::nullopt);
  EXPECT_EQ(unicode_to_cp437(U'漢'), std::nullopt);
  EXPECT_EQ(unicode_to_cp437(U'\u00C0'), std::nullopt);  // A grave is not in the set
}

TEST(Utf8, EncodesEachLength) {
  struct Case {
    char32_t ch;
    std::string bytes;
  };
  // The invalid values are built by conversion, since a character literal cannot name them. Both
  // must give the three bytes of U+FFFD.
  const Case cases[] = {
      {U'A', "A"},
      {U'\u00A0', "\xC2\xA0"},
      {U'\u07FF', "\xDF\xBF"},
      {U'☺', "\xE2\x98\xBA"},
      {U'\uFFFD', "\xEF\xBF\xBD"},
      {U'\U0001F600', "\xF0\x9F\x98\x80"},
      {char32_t{0xD800}, "\xEF\xBF\xBD"},    // a lone surrogate is no character
      {char32_t{0x110000}, "\xEF\xBF\xBD"},  // past the last code point
  };
  for (const auto& c : cases) {
    // Starting from "x" proves that the encoder appends and keeps what the string already held.
    std::string out = "x";
    append_utf8(out, c.ch);
    EXPECT_EQ(out, "x" + c.bytes) << static_cast<std::uint32_t>(c.ch);
  }
}

}  // namespace
}  // namespace ferrule

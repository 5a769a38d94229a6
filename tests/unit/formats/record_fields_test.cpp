/*
 * Tests fixed-width fields in a record of bytes, 128 long unless told otherwise. fit_text,
 * first_chars and last_chars shape text to a width, and RecordFields stores text, fills and
 * two-byte integers at given offsets and reads them back. Offsets and widths past the end are
 * clipped to the record, and integers outside 16 bits are clamped. The directory entry test puts
 * these together.
 */
#include "formats/record_fields.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace ferrule {
namespace {

TEST(FitText, PadsOrCutsToTheWidth) {
  struct Case {
    std::string text;
    std::size_t width;
    Align align;
    std::string expected;
  } cases[] = {
      {"300", 4, Align::right, " 300"},
      {"1200", 4, Align::right, "1200"},
      {"555-1212", 12, Align::right, "    555-1212"},
      {"ATDT", 6, Align::left, "ATDT  "},
      {"", 3, Align::left, "   "},
      {"", 3, Align::right, "   "},
      {"ABCDEFG", 4, Align::left, "ABCD"},
      {"ABCDEFG", 4, Align::right, "ABCD"},  // a longer text keeps its first characters either way
      {"X", 0, Align::right, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fit_text(c.text, c.width, c.align), c.expected) << c.text << " in " << c.width;
}

TEST(FitText, TakesFirstAndLastCharactersWithClampedCounts) {
  // Counts are signed: a negative one gives an empty string, one beyond the length gives the whole
  // text.
  EXPECT_EQ(last_chars("    555-1212", 8), "555-1212");
  EXPECT_EQ(last_chars("ATDT", 40), "ATDT");
  EXPECT_EQ(last_chars("ATDT", -3), "");
  EXPECT_EQ(first_chars("abcdef", 3), "abc");
  EXPECT_EQ(first_chars("abc", 300), "abc");
  EXPECT_EQ(first_chars("abc", -1), "");
}

// 258 is 0x0102, stored as 02 then 01. 40000 does not fit in a signed 16-bit value and is stored
// as 32767, bytes FF 7F, instead of wrapping to a negative number.
TEST(RecordFields, IntegersAreTwoBytesLowByteFirstAndClamped) {
  struct Case {
    int value;
    unsigned char low, high;
    int read_back;
  } cases[] = {
      {0, 0x00, 0x00, 0},         {14, 0x0E, 0x00, 14},         {258, 0x02, 0x01, 258},
      {-1, 0xFF, 0xFF, -1},       {32767, 0xFF, 0x7F, 32767},   {-32768, 0x00, 0x80, -32768},
      {40000, 0xFF, 0x7F, 32767}, {-99999, 0x00, 0x80, -32768},
  };
  for (const auto& c : cases) {
    RecordFields record;
    record.put_int16(60, c.value);
    // The cast matters where char is signed: 0xFF would otherwise compare as -1.
    EXPECT_EQ(static_cast<unsigned char>(record.bytes()[60]), c.low) << c.value;
    EXPECT_EQ(static_cast<unsigned char>(record.bytes()[61]), c.high) << c.value;
    EXPECT_EQ(record.int16(60), c.read_back) << c.value;
  }
}

TEST(RecordFields, TwoBlankBytesReadAsTheirValue) {
  // The key file header stores two blanks where a length would be.
  auto record = RecordFields::from_bytes(std::string(128, ' '));
  EXPECT_EQ(record.int16(126), 0x2020);
}

TEST(RecordFields, FieldsPastTheEndAreClampedNotOverrun) {
  RecordFields record;
  record.put_text({120, 20}, "ABCDEFGHIJ");  // only 8 bytes of the field are in the record
  EXPECT_EQ(record.size(), 128u);
  EXPECT_EQ(record.bytes().substr(120), "ABCDEFGH");
  EXPECT_EQ(record.text({120, 20}), "ABCDEFGH");
  EXPECT_EQ(record.text({500, 4}), "");
  // The low byte 0x34 goes into the last position and the high byte 0x12 is lost. Reading takes
  // the absent byte as zero, so 0x34 comes back.
  record.put_int16(127, 0x1234);  // half fits
  EXPECT_EQ(record.bytes()[127], 0x34);
  EXPECT_EQ(record.int16(127), 0x34);
  record.put_int16(400, 7);
  EXPECT_EQ(record.int16(400), 0);
  record.fill({126, 10}, '/');
  EXPECT_EQ(record.bytes().substr(126), "//");
  // A width far past the record stores what a width just past it would.
  record.put_text({124, SIZE_MAX}, "xy", Align::left);
  EXPECT_EQ(record.bytes().substr(124), "xy  ");
  // Right-aligned text belongs at the far end of the field, well beyond the record, so the part
  // inside holds blanks.
  record.put_text({0, SIZE_MAX}, "xy", Align::right);
  EXPECT_EQ(record.bytes().substr(0, 4), "    ");
}

TEST(RecordFields, ADirectoryEntryLaysOutItsFields) {
  RecordFields record;  // zero bytes, as the unused tail is written
  record.put_text({0, 24}, std::string(24, '-'));
  record.put_text({24, 36}, "555-1212", Align::right);
  record.put_int16(60, 8);
  record.put_text({62, 4}, "300", Align::right);
  record.put_text({66, 1}, "E");
  record.fill({73, 26}, '/');
  EXPECT_EQ(record.text({24, 36}), std::string(28, ' ') + "555-1212");
  // The stored length 8 recovers the number from its padded 36-byte field.
  EXPECT_EQ(last_chars(record.text({24, 36}), record.int16(60)), "555-1212");
  EXPECT_EQ(record.text({62, 4}), " 300");
  EXPECT_EQ(record.text({73, 26}), std::string(26, '/'));
  EXPECT_EQ(record.text({104, 24}), std::string(24, '\0'));
}

TEST(RecordFields, FromBytesCompletesShortRecordsAndCutsLongOnes) {
  EXPECT_EQ(RecordFields::from_bytes("AB").bytes(), "AB" + std::string(126, '\0'));
  EXPECT_EQ(RecordFields::from_bytes(std::string(200, 'x')).bytes(), std::string(128, 'x'));
  // The second argument sets the record size in place of 128.
  EXPECT_EQ(RecordFields::from_bytes("ABCDEF", 4).bytes(), "ABCD");
}

}  // namespace
}  // namespace ferrule

// The XMODEM block codec on plain values.
#include "transfer/xmodem_block.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ferrule::xmodem {
namespace {

// Checks the XMODEM codec as functions from strings to strings or verdicts, with no line, clock or
// program around them. frame_block builds the blocks, and the other functions sort, test or unpack
// them or read the other side's replies. Faulty input is made by altering a good block, so each
// case differs from a valid one in a known place. The one-character strings here are control
// characters: C is a CAN, while a quoted "C" in the tests is the letter that asks for a CRC.
const std::string S(1, soh), E(1, eot), A(1, ack), N(1, nak), C(1, can);

TEST(XmodemBlock, FramingNumberComplementDataAndChecksum) {
  const std::string block = frame_block(1, "ABC");
  ASSERT_EQ(block.size(), block_size);
  EXPECT_EQ(block.substr(0, 3), "\x01\x01\xfe");
  EXPECT_EQ(block.substr(3, 3), "ABC");
  EXPECT_EQ(block.substr(6, 125), std::string(125, filler));
  // The sum covers the 128 data bytes and not the header: 198 for ABC and 3250 for the filler give
  // 3448, which leaves 120.
  EXPECT_EQ(static_cast<unsigned char>(block.back()), (65 + 66 + 67 + 125 * 26) % 256);
  // The number is kept to one byte, so block 256 goes out as 0 with complement 255. The length is
  // given because the text contains a NUL.
  EXPECT_EQ(frame_block(256, "").substr(0, 3), std::string("\x01\x00\xff", 3));
  EXPECT_EQ(frame_block(255, "").substr(1, 2), std::string("\xff\x00", 2));
  EXPECT_EQ(frame_block(2, std::string(200, 'x')).size(), block_size);  // cut to 128
}

TEST(XmodemBlock, CrcFormEndsWithTheCrc16HighByteFirst) {
  EXPECT_EQ(crc16("123456789"), 0x31C3);  // the XMODEM CRC's check value
  EXPECT_EQ(crc16(""), 0);
  // The CRC starts from 0, so a leading zero byte leaves it unchanged.
  EXPECT_EQ(crc16(std::string(1, '\0')), 0);
  const std::string block = frame_block(3, "ABC", Check::crc);
  ASSERT_EQ(block.size(), crc_block_size);
  // The two forms differ only after the 3 header bytes and 128 data bytes, and the CRC too is
  // taken over the data alone.
  EXPECT_EQ(block.substr(0, 131), frame_block(3, "ABC").substr(0, 131));
  const std::uint16_t crc = crc16(block.substr(3, 128));
  EXPECT_EQ(static_cast<unsigned char>(block[131]), crc >> 8);
  EXPECT_EQ(static_cast<unsigned char>(block[132]), crc & 0xFF);
}

TEST(XmodemBlock, AStartIsANakOrACAtTheEnd) {
  // A NAK counts even with a C after it. A C counts alone, repeated or after a line end, but not
  // as the last letter of a word such as ABC.
  const struct {
    std::string text;
    Start start;
  } cases[] = {
      {N, Start::checksum},      {"xx" + N + "C", Start::checksum},
      {"C", Start::crc},         {"CCC", Start::crc},
      {"...\r\nC", Start::crc},  {"ABC", Start::none},
      {"C\r\n", Start::none},    {"", Start::none},
      {C + C, Start::cancelled}, {A, Start::none},
  };
  for (const auto& c : cases) EXPECT_EQ(scan_start(c.text), c.start) << ::testing::PrintToString(c.text);
}

TEST(XmodemBlock, CollectionsSortInOrder) {
  const std::string b = frame_block(1, "x");
  const struct {
    std::string text;
    Collected sorted;
  } cases[] = {
      {b, Collected::full},
      {b.substr(1), Collected::without_soh},
      {b + "y", Collected::too_long},
      {E, Collected::end},
      {E + "x", Collected::too_short},
      {C, Collected::lone_can},
      {C + C, Collected::cancel},
      {cancel_text(), Collected::cancel},
      {C + C + b.substr(2), Collected::cancel},  // 132 characters, but the sender's cancel
      {"", Collected::empty},
      {b.substr(0, 60), Collected::too_short},
  };
  for (const auto& c : cases) EXPECT_EQ(sort_collection(c.text), c.sorted) << ::testing::PrintToString(c.text);
  EXPECT_TRUE(decided_soon(E));
  EXPECT_TRUE(decided_soon(C + C));
  // One CAN may be the first of a cancel and a part of a block may still grow, so neither can be
  // judged before more arrives or the time is up.
  EXPECT_FALSE(decided_soon(C));
  EXPECT_FALSE(decided_soon(b.substr(0, 50)));
}

TEST(XmodemBlock, HeaderAndChecksumTests) {
  std::string bad_sum = frame_block(5, "data");
  bad_sum.back() = static_cast<char>(bad_sum.back() + 1);
  std::string bad_complement = frame_block(5, "data");
  // The right complement of 5 is 250, so only this byte is wrong.
  bad_complement[2] = 0;
  std::string soh_error = frame_block(1, "data");
  soh_error[2] = '\xff';  // 1 & 1 & 255
  // The block before the expected one has its own verdict, also across the wrap: 255 when 0 is
  // expected. Another number, such as 7 for 5, is an error.
  const struct {
    std::string text;
    int expected;
    BlockTest result;
  } cases[] = {
      {frame_block(5, "data"), 5, BlockTest::good},
      {frame_block(4, "data"), 5, BlockTest::previous_block},
      {frame_block(0, "data"), 1, BlockTest::previous_block},
      {frame_block(255, "data"), 0, BlockTest::previous_block},
      {frame_block(0, "data"), 0, BlockTest::good},
      {frame_block(7, "data"), 5, BlockTest::number_error},
      {bad_complement, 5, BlockTest::complement_error},
      {bad_sum, 5, BlockTest::checksum_error},
      {soh_error, 1, BlockTest::soh_error},
      {frame_block(1, "data").substr(1), 1, BlockTest::number_error},  // tested as if it had its SOH
  };
  for (const auto& c : cases) EXPECT_EQ(test_block(c.text, c.expected), c.result) << ::testing::PrintToString(c.text);
  EXPECT_EQ(block_data(frame_block(3, "abc")).substr(0, 3), "abc");
}

TEST(XmodemBlock, AnswersAreScannedInOrder) {
  // A single CAN is enough to cancel here, unlike in sort_collection, but a NAK after it wins. The
  // letter C is no answer.
  const struct {
    std::string text;
    Answer answer;
  } cases[] = {
      {A, Answer::accepted},
      {N, Answer::rejected},
      {A + A, Answer::accepted},
      {N + "junk", Answer::rejected},
      {"xy" + A, Answer::accepted},
      {C, Answer::cancelled},
      {cancel_text(), Answer::cancelled},
      {C + "x" + N, Answer::rejected},
      {"C", Answer::none},
      {"", Answer::none},
      {"\r\n", Answer::none},
  };
  for (const auto& c : cases) EXPECT_EQ(scan_answer(c.text), c.answer) << ::testing::PrintToString(c.text);
}

}  // namespace
}  // namespace ferrule::xmodem

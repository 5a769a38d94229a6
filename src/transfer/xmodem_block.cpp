/*
 * Builds and judges XMODEM blocks and replies as plain byte strings, without touching the line or
 * keeping any state. For sending, frame_block wraps data with a header and a checksum or CRC, and
 * scan_start and scan_answer read what the receiver replied. For receiving, sort_collection
 * classes the collected bytes by length and control characters, then test_block checks a block's
 * header and checksum and block_data cuts out its data.
 */
#include "transfer/xmodem_block.hpp"

#include <cctype>

namespace ferrule::xmodem {

// Bytes are added as unsigned, since a signed char would subtract above 127. The sum wraps at 256:
// 0xFF and 0x02 give 257, so 1.
std::uint8_t checksum(std::string_view data) {
  unsigned sum = 0;
  for (char c : data) sum += static_cast<unsigned char>(c);
  return static_cast<std::uint8_t>(sum & 0xFF);
}

std::uint16_t crc16(std::string_view data) {
  unsigned crc = 0;
  for (char c : data) {
    crc ^= static_cast<unsigned>(static_cast<unsigned char>(c)) << 8;
    // Bits pushed above bit 15 stay in the wider unsigned but never move back down, so one mask at
    // the end is enough.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1;
  }
  return static_cast<std::uint16_t>(crc & 0xFFFF);
}

std::string frame_block(int number, std::string_view data, Check check) {
  if (data.size() > data_size) data = data.substr(0, data_size);
  const auto n = static_cast<std::uint8_t>(number);  // modulo block_numbers
  std::string block;
  block.reserve(crc_block_size);
  block.push_back(soh);
  block.push_back(static_cast<char>(n));
  block.push_back(static_cast<char>(max_block_number - n));
  block.append(data);
  block.append(data_size - data.size(), filler);
  // The check covers the data and its filler but not the three header bytes, so a short last block
  // is checked as padded.
  const std::string_view framed = std::string_view(block).substr(header_size, data_size);
  if (check == Check::crc) {
    const std::uint16_t crc = crc16(framed);
    block.push_back(static_cast<char>(crc >> 8));
    block.push_back(static_cast<char>(crc & 0xFF));
  } else {
    block.push_back(static_cast<char>(checksum(framed)));
  }
  return block;
}

std::string cancel_text() { return std::string(cancel_length, can) + std::string(cancel_length, bs); }

Collected sort_collection(std::string_view text) {
  // Tested before the lengths, so a pair of CANs at the front cancels however much follows it.
  if (text.size() >= 2 && text[0] == can && text[1] == can) return Collected::cancel;
  if (text.size() == block_size) return Collected::full;
  if (text.size() == block_size - 1) return Collected::without_soh;
  if (text.size() > block_size) return Collected::too_long;
  if (text.size() == 1 && text[0] == eot) return Collected::end;
  if (text.size() == 1 && text[0] == can) return Collected::lone_can;
  if (text.empty()) return Collected::empty;
  return Collected::too_short;
}

// A lone CAN doesn't count as decided, because a second one may still follow and turn it into a
// cancel.
bool decided_soon(std::string_view text) {
  const Collected c = sort_collection(text);
  return c == Collected::end || c == Collected::cancel;
}

namespace {

unsigned code(std::string_view text, std::size_t i) { return static_cast<unsigned char>(text[i]); }

// Where the data start and where the checksum is, by the collection's length.
std::size_t data_start(std::string_view text) { return text.size() == block_size ? header_size : header_size - 1; }

}  // namespace

BlockTest test_block(std::string_view text, int expected) {
  if (text.size() != block_size && text.size() != block_size - 1) return BlockTest::soh_error;
  const unsigned c1 = code(text, 0), c2 = code(text, 1), c3 = code(text, 2);
  const unsigned want = static_cast<std::uint8_t>(expected);  // modulo block_numbers
  // In an intact header the number and its complement share no bit, so the AND is zero: 5 and 250
  // give 0.
  if ((c1 & c2 & c3) != 0) return BlockTest::soh_error;
  // Tested ahead of the mismatch below, which would otherwise report a repeated block as a number
  // error. With 0 expected, the previous number is 255.
  if (c2 == (want + max_block_number) % block_numbers) return BlockTest::previous_block;  // want - 1, wrapping
  if (c2 != want) return BlockTest::number_error;
  if (c3 != max_block_number - want) return BlockTest::complement_error;
  if (checksum(block_data(text)) != code(text, text.size() - 1)) return BlockTest::checksum_error;
  return BlockTest::good;
}

// The result is a view into text and lasts only as long as it does; a collection too short to hold
// a block gives an empty view.
std::string_view block_data(std::string_view text) {
  if (text.size() < block_size - 1) return {};
  return text.substr(data_start(text), data_size);
}

// The first decisive byte wins and other bytes are skipped. A CAN counts only as the whole text or
// in a pair, so CAN then ACK is accepted.
Answer scan_answer(std::string_view text) {
  if (text.size() == 1 && text[0] == can) return Answer::cancelled;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ack) return Answer::accepted;
    if (text[i] == nak) return Answer::rejected;
    if (text[i] == can && i + 1 < text.size() && text[i + 1] == can) return Answer::cancelled;
  }
  return Answer::none;
}

Start scan_start(std::string_view text) {
  switch (scan_answer(text)) {
    case Answer::rejected:
      return Start::checksum;
    case Answer::cancelled:
      return Start::cancelled;
    default:
      break;
  }
  // "C" alone, or after a line end or another "C": not the end of a word.
  if (text.empty() || text.back() != crc_start) return Start::none;
  // Settled first, because the next line reads the character before the last and needs at least
  // two.
  if (text.size() == 1) return Start::crc;
  const auto before = static_cast<unsigned char>(text[text.size() - 2]);
  return before == crc_start || !std::isalnum(before) ? Start::crc : Start::none;
}

}  // namespace ferrule::xmodem

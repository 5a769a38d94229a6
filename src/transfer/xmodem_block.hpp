// XMODEM blocks, pure: framing a block, sorting what a receiver collected,
// testing a block's header and checksum, reading an answer. A block is 132
// characters: SOH, the number n (modulo 256), 255 - n, 128 data characters,
// and the sum of the data codes modulo 256; with CRC (the receiver started
// with "C") the sum is replaced by the CRC-16, high byte first: 133 characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ferrule::xmodem {

inline constexpr char soh = 1, eot = 4, ack = 6, nak = 21, can = 24, bs = 8;
inline constexpr std::size_t data_size = 128;
inline constexpr std::size_t block_size = 132;
inline constexpr std::size_t crc_block_size = 133;
// SOH, the block number n and its complement 255 - n.
inline constexpr std::size_t header_size = 3;
// Block numbers count modulo this.
inline constexpr int block_numbers = 256;
inline constexpr unsigned max_block_number = 255;
// How many CANs (and backspaces after them) a cancel sends.
inline constexpr std::size_t cancel_length = 10;
// A receiver asks for CRC blocks with this instead of NAK.
inline constexpr char crc_start = 'C';
// What a short last block is filled up with (the CP/M end-of-file byte).
inline constexpr char filler = 0x1A;

enum class Check { checksum, crc };

std::uint8_t checksum(std::string_view data);
// XMODEM's CRC-16: polynomial 0x1021, initial value 0, no reflection.
std::uint16_t crc16(std::string_view data);
// `data` of at most 128 characters, filled up with `filler`.
std::string frame_block(int number, std::string_view data, Check check = Check::checksum);
// Ten CANs, then ten backspaces that erase them where a shell got them.
std::string cancel_text();

// What a receiver's collection holds, tried in this order.
enum class Collected {
  cancel,       // starts with two CANs: the sender's cancel
  full,         // 132 characters
  without_soh,  // 131 characters: tested as if it had its SOH
  too_long,     // more than 132
  end,          // exactly one EOT
  lone_can,     // exactly one CAN
  empty,        // nothing arrived
  too_short,    // anything else
};
Collected sort_collection(std::string_view text);
// A lone EOT, or a collection starting with two CANs, needs only a short
// quiet spell to be sure nothing follows; a partial block gets the long one.
bool decided_soon(std::string_view text);

enum class BlockTest { soh_error, previous_block, number_error, complement_error, checksum_error, good };
// A 131- or 132-character collection against the expected block number.
BlockTest test_block(std::string_view text, int expected);
// The 128 data characters of a collection that passed test_block.
std::string_view block_data(std::string_view text);

// What a sender makes of what arrived: the first ACK or NAK decides, two CANs
// in a row (or a text that is one CAN) cancel, everything else is noise.
enum class Answer { none, accepted, rejected, cancelled };  // ACK, NAK, CAN CAN
Answer scan_answer(std::string_view text);

// How a receiver asks for the upload to begin: a NAK anywhere (checksum
// blocks), or "C" as the last thing it sent and not ending a word (CRC
// blocks; a "C" inside other text is only text). The first start seen decides for the whole file.
enum class Start { none, checksum, crc, cancelled };
Start scan_start(std::string_view text);

}  // namespace ferrule::xmodem

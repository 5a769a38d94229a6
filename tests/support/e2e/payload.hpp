// What end-to-end tests and benches send and compare: a file's bytes, a file
// padded as XMODEM pads it, every byte value, and a repeatable stream of every
// byte value but ESC.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace ferrule::e2e {

inline std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void put_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Every byte value, in an order that is not a simple count.
inline std::string all_byte_values(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i * 37 + i / 256) & 0xFF));
  return s;
}

// A file as XMODEM delivers it: filled with 0x1A to whole 128-byte blocks.
inline std::string padded(std::string s) {
  s.append((128 - s.size() % 128) % 128, '\x1a');
  return s;
}

// Every byte value but ESC (a sequence from the line would play music or move
// the cursor on the screen under test), with runs of text and line ends; the
// same `seed` gives the same bytes.
inline std::string line_noise(std::size_t size, std::uint32_t seed = 12345) {
  std::string data;
  data.reserve(size);
  std::uint32_t x = seed;
  while (data.size() < size) {
    x = x * 1103515245u + 12345u;
    const auto b = static_cast<char>((x >> 16) & 0xff);
    if ((x >> 8) % 7 == 0) data += "some text\r\n";
    data += b == '\x1b' ? 'E' : b;
  }
  data.resize(size);
  return data;
}

}  // namespace ferrule::e2e

// Phonebook files: an error is one line naming the file; a good file gives
// entries the modem can dial, which written out again read back the same, and
// LF and CR LF line ends read the same.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.hpp"
#include "modem/phonebook.hpp"

using ferrule::DialMode;
using ferrule::Phonebook;

namespace {

std::string written(const Phonebook& book) {
  std::string text;
  for (const auto& [key, entry] : book) {
    // Brackets keep a key or host that starts with "#" from reading as a comment.
    const bool bracket = entry.host.find(':') != std::string::npos || entry.host.front() == '#';
    text += "(" + key + ") " + (bracket ? "[" + entry.host + "]" : entry.host) + ":" + std::to_string(entry.port) +
            (entry.mode == DialMode::raw ? " raw\n" : " telnet\n");
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const ferrule::PhonebookRead r = ferrule::parse_phonebook(text, "f.phn");

  if (text.find('\r') == std::string::npos) {
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const ferrule::PhonebookRead again = ferrule::parse_phonebook(crlf, "f.phn");
    FUZZ_CHECK(again.book == r.book);
    FUZZ_CHECK(again.error.empty() == r.error.empty());
  }

  if (!r.error.empty()) {
    FUZZ_CHECK(r.book.empty());
    FUZZ_CHECK(r.error.starts_with("f.phn line "));
    FUZZ_CHECK(r.error.find('\n') == std::string::npos);
    return 0;
  }
  for (const auto& [key, entry] : r.book) {
    FUZZ_CHECK(!key.empty() && key == ferrule::dial_digits(key));
    FUZZ_CHECK(!entry.host.empty() && entry.host.find_first_of(" \t\n[]") == std::string::npos);
    FUZZ_CHECK(entry.port >= 1 && entry.port <= 65535);
  }
  const ferrule::PhonebookRead back = ferrule::parse_phonebook(written(r.book), "f.phn");
  FUZZ_CHECK(back.error.empty());
  FUZZ_CHECK(back.book == r.book);
  return 0;
}

// The item and line readers of sequential files, on a real file: every item and
// line is bounded, reading always moves on and ends, and items written as quoted
// items read back exactly.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "platform/failure.hpp"
#include "support/fake_files.hpp"

using ferrule::FileMode;
using ferrule::Files;

namespace {

constexpr std::size_t item_max = 255;  // the readers' bound

// Reads `name` item by item (or line by line) to its end.
std::vector<std::string> read_all(Files& files, const std::string& name, bool lines) {
  std::vector<std::string> out;
  files.open(1, name, FileMode::input);
  try {
    while (!files.at_end(1)) out.push_back(lines ? files.read_line(1) : files.read_item(1));
  } catch (const ferrule::Failure& f) {
    // Only blanks and line ends were left before the end: no item there.
    FUZZ_CHECK(!lines && f.number == ferrule::err::input_past_end);
  }
  files.close(1);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One folder for the whole run; the file is written again for every input.
  static ferrule::fake::FakeFiles files;
  FuzzedDataProvider in(data, size);
  const bool lines = in.ConsumeBool();
  const std::string bytes = in.ConsumeRandomLengthString(size);
  files.put("IN.TXT", bytes);

  const auto read = read_all(files, "IN.TXT", lines);
  FUZZ_CHECK(read.size() <= bytes.size());
  std::size_t total = 0;
  for (const auto& r : read) {
    FUZZ_CHECK(r.size() <= item_max);
    total += r.size();
  }
  FUZZ_CHECK(total <= bytes.size());

  // Quoted items hold anything but a quote and the end-of-text byte.
  std::vector<std::vector<std::string>> written;
  while (in.remaining_bytes() > 0 && written.size() < 16) {
    std::vector<std::string> line;
    const int count = in.ConsumeIntegralInRange(1, 4);
    for (int i = 0; i < count; ++i) {
      std::string item;
      for (char c : in.ConsumeRandomLengthString(item_max))
        if (c != '"' && c != '\x1a') item += c;
      line.push_back(item);
    }
    written.push_back(line);
  }
  files.open(2, "OUT.TXT", FileMode::output);
  for (const auto& line : written) files.write_items(2, line);
  files.close(2);
  std::vector<std::string> expected;
  for (const auto& line : written) expected.insert(expected.end(), line.begin(), line.end());
  FUZZ_CHECK(read_all(files, "OUT.TXT", false) == expected);
  return 0;
}

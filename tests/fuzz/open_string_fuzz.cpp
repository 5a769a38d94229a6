// Serial open strings: the two entry points agree, an accepted string gives
// settings in range, those settings written out again read back the same, and
// letters in either case read the same.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/open_string.hpp"
#include "fuzz/fuzz_check.hpp"
#include "platform/failure.hpp"
#include "platform/linked_port.hpp"

using ferrule::OpenSettings;

namespace {

std::string written(const OpenSettings& s) {
  std::string text = "COM" + std::to_string(s.adapter) + ":" + std::to_string(s.line.speed) + "," + s.line.parity +
                     "," + std::to_string(s.line.data_bits) + "," + std::to_string(s.line.stop_bits);
  text += ",CS" + std::to_string(s.cs_ms) + ",DS" + std::to_string(s.ds_ms);
  if (s.cd) text += ",CD" + std::to_string(s.cd_ms);  // CD written only when given: it also turns the watch on
  if (s.rs) text += ",RS";
  if (s.lf) text += ",LF";
  if (s.pe) text += ",PE";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto settings = ferrule::try_parse_open_string(text);

  std::optional<OpenSettings> thrown_or_not;
  try {
    thrown_or_not = ferrule::parse_open_string(text);
  } catch (const ferrule::Failure& f) {
    FUZZ_CHECK(f.number == ferrule::err::bad_file_name);
  }
  FUZZ_CHECK(thrown_or_not == settings);

  std::string other_case = text;
  for (char& c : other_case) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  FUZZ_CHECK(ferrule::try_parse_open_string(other_case) == settings);

  if (!settings) return 0;
  const OpenSettings& s = *settings;
  FUZZ_CHECK(s.adapter == 1 || s.adapter == 2);
  FUZZ_CHECK(s.line.speed >= 75 && s.line.speed <= 115200);
  FUZZ_CHECK(std::string_view("EONMS").find(s.line.parity) != std::string_view::npos);
  FUZZ_CHECK(s.line.data_bits >= 4 && s.line.data_bits <= 8);
  FUZZ_CHECK(s.line.stop_bits == 1 || s.line.stop_bits == 2);
  for (int wait : {s.cs_ms, s.ds_ms, s.cd_ms}) FUZZ_CHECK(wait >= 0 && wait <= 65535);
  FUZZ_CHECK(ferrule::try_parse_open_string(written(s)) == settings);
  return 0;
}

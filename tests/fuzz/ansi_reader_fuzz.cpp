// The ANSI reading fed received bytes: every action stays in its bounds (at
// most 16 parameters of 0-9999, texts of at most 255 bytes, music only of
// music bytes, glyphs never a byte that acts), and the same actions come out
// whether the bytes are fed one by one, or as the terminal feeds them (plain
// runs and sequence parameters taken whole) in two batches cut anywhere (the
// first byte says where).
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ansi_reader.hpp"
#include "fuzz/fuzz_check.hpp"

using ferrule::AnsiAction;
using ferrule::AnsiKind;
using ferrule::AnsiReader;

namespace {

void check(const AnsiAction& a, int font) {
  FUZZ_CHECK(a.count >= 0 && a.count <= AnsiReader::max_params);
  for (int i = 0; i < a.count; ++i) FUZZ_CHECK(a.param(i) >= 0 && a.param(i) <= AnsiReader::max_value);
  FUZZ_CHECK(a.text.size() <= AnsiReader::limit);
  switch (a.kind) {
    case AnsiKind::glyph:
      if (font == 10)
        FUZZ_CHECK(std::string_view("\0\a\b\t\n\f\r\x1b\x7f", 9).find(static_cast<char>(a.ch)) ==
                   std::string_view::npos);
      break;
    case AnsiKind::control:
      FUZZ_CHECK(std::string_view("\a\b\t\n\f\r").find(static_cast<char>(a.ch)) != std::string_view::npos);
      break;
    case AnsiKind::music:
      FUZZ_CHECK(!a.text.empty() && a.text[0] == 'M');
      for (char c : a.text) FUZZ_CHECK(ferrule::music_byte(static_cast<std::uint8_t>(c)));
      break;
    case AnsiKind::delete_line_then_text:
      for (char c : a.text) FUZZ_CHECK(ferrule::music_byte(static_cast<std::uint8_t>(c)));
      break;
    case AnsiKind::classic:
      FUZZ_CHECK(a.text.size() >= 3 && a.text.compare(0, 2, "\x1b[") == 0);
      FUZZ_CHECK(a.text.back() == ']' || a.text.back() == '|');
      break;
    case AnsiKind::csi:
      FUZZ_CHECK(a.final >= 0x40 && a.final <= 0x7e);
      break;
    case AnsiKind::escape:
      FUZZ_CHECK(a.final >= 0x30 && a.final <= 0x7e);
      break;
    case AnsiKind::none:
      break;
  }
}

// An action as text, for comparing two feeds; font changes are the caller's.
void record(std::string& log, const AnsiAction& a) {
  if (a.kind == AnsiKind::none) return;
  log += static_cast<char>('0' + static_cast<int>(a.kind));
  log += static_cast<char>(a.ch);
  log += a.final;
  log += a.marker;
  log += a.intermediate;
  for (int i = 0; i < a.count; ++i) log += std::to_string(a.param(i)) + ",";
  log += a.text + "|";
}

// What the terminal does with the font parameters of an SGR, so that glyph runs see it.
void follow_font(AnsiReader& reader, const AnsiAction& a) {
  if (a.kind != AnsiKind::csi || a.final != 'm' || a.marker != 0 || a.intermediate != 0) return;
  for (int i = 0; i < a.count; ++i)
    if (a.param(i) >= 10 && a.param(i) <= 12) reader.set_font(a.param(i));
}

void feed_one(AnsiReader& reader, std::string& log, std::string_view bytes, std::size_t& at) {
  const int font = reader.font();
  const AnsiAction a = reader.feed(static_cast<std::uint8_t>(bytes[at++]));
  check(a, font);
  record(log, a);
  follow_font(reader, a);
  if (a.kind == AnsiKind::delete_line_then_text) --at;  // the deciding byte again
}

std::string one_by_one(std::string_view bytes) {
  AnsiReader reader;
  std::string log;
  std::size_t at = 0;
  while (at < bytes.size()) feed_one(reader, log, bytes, at);
  return log;
}

void as_the_terminal(AnsiReader& reader, std::string& log, std::string_view batch) {
  std::size_t at = 0;
  while (at < batch.size()) {
    const std::size_t run = reader.plain_run(batch.substr(at));
    if (run > 0) {
      FUZZ_CHECK(run <= batch.size() - at);
      for (std::size_t k = 0; k < run; ++k) {
        AnsiAction glyph;
        glyph.kind = AnsiKind::glyph;
        glyph.ch = static_cast<std::uint8_t>(batch[at + k]);
        check(glyph, reader.font());
        record(log, glyph);
      }
      FUZZ_CHECK(reader.last_glyph() == static_cast<std::uint8_t>(batch[at + run - 1]));
      at += run;
      continue;
    }
    if (const std::size_t params = reader.parameter_run(batch.substr(at)); params > 0) {
      FUZZ_CHECK(params <= batch.size() - at);
      at += params;
      continue;
    }
    feed_one(reader, log, batch, at);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string expected = one_by_one(bytes);
  const std::size_t cut = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
  AnsiReader reader;
  std::string log;
  as_the_terminal(reader, log, bytes.substr(0, cut));
  as_the_terminal(reader, log, bytes.substr(cut));
  FUZZ_CHECK(log == expected);
  return 0;
}

#include "core/ansi_reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ferrule {
namespace {

// A run of text stops exactly at the first byte that is acted on (or is not
// shown), wherever it lies in the batch: the run is scanned many bytes at a
// time, so each stop is tried at every offset across those widths. The PC's
// other control codes are glyphs and never stop it.
TEST(AnsiReaderTest, APlainRunEndsAtTheFirstByteThatActs) {
  struct Case {
    char stop;
    int font;
    bool stops;
  };
  const Case cases[] = {{'\x1b', 10, true},  {'\r', 10, true},    {'\n', 10, true},   {'\0', 10, true},
                        {'\x7f', 10, true},  {'\b', 10, true},    {'\f', 10, true},   {'\a', 10, true},
                        {'\t', 10, true},    {'\a', 11, false},   {'\t', 11, false},  {'\x01', 10, false},
                        {'\x1f', 10, false}, {'\x80', 10, false}, {'\xff', 10, false}};
  for (const Case& c : cases) {
    for (std::size_t at = 0; at <= 40; ++at) {
      AnsiReader reader;
      reader.set_font(c.font);
      std::string text(48, 'x');
      text[at] = c.stop;
      const std::size_t run = reader.plain_run(text);
      EXPECT_EQ(run, c.stops ? at : text.size())
          << "byte " << static_cast<int>(static_cast<unsigned char>(c.stop)) << " at " << at << ", font " << c.font;
      if (run > 0) {
        EXPECT_EQ(reader.last_glyph(), static_cast<std::uint8_t>(text[run - 1]));
      }
    }
  }
}

TEST(AnsiReaderTest, NoPlainRunInsideASequence) {
  AnsiReader reader;
  reader.feed(0x1b);
  EXPECT_EQ(reader.plain_run("plain text that would be a run"), 0u);
}

}  // namespace
}  // namespace ferrule

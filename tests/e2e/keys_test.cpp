// Key files on a real pseudo-terminal: a function key revised and kept for the
// next run, the Alt keys saved and loaded in a fresh run, two screen dumps.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/e2e/payload.hpp"
#include "support/e2e/session.hpp"
#include "support/e2e/start.hpp"

namespace ferrule::e2e {
namespace {

// An ASSERT that fails in here returns from this function only; the calling test goes on with its
// next statement.
void leave(Session& s) {
  s.send("\x1bx");  // Alt-X
  ASSERT_TRUE(s.wait_for_text("(y/n)?")) << s.screen_dump();
  s.send("y");
  EXPECT_EQ(s.wait_exit(), 0);
}

// The UTF-8 text of a row, one string per column.
std::vector<std::string> columns(const std::string& utf8) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < utf8.size();) {
    // The lead byte tells the length: 0xe2 falls in the three-byte range, so a box-drawing
    // character stays whole as one column. This holds for rows where each cell is a single code
    // point.
    std::size_t n = 1;
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0xf0)
      n = 4;
    else if (c >= 0xe0)
      n = 3;
    else if (c >= 0xc0)
      n = 2;
    out.push_back(utf8.substr(i, n));
    i += n;
  }
  return out;
}

TEST(KeyFile, ARevisedFunctionKeyIsSentInTheNextRun) {
  std::string key_file;
  {
    Session s;
    start_terminal(s);
    s.send("\x1bk");  // Alt-K
    ASSERT_TRUE(s.wait_for_text("R to revise Func-F assignments")) << s.screen_dump();
    s.send("r");
    ASSERT_TRUE(s.wait_for_text("Press Func. key to revise:")) << s.screen_dump();
    s.send("\x1bOP");  // F1
    ASSERT_TRUE(s.wait_for_text("New input string for Func-F 1:")) << s.screen_dump();
    // The "}" stands for a carriage return inside the string, as the bytes expected on the line
    // below show; the final \r only ends the entry.
    s.send("ATDT}5551212\r");
    ASSERT_TRUE(s.wait_for_text("R to revise Func-F assignments")) << s.screen_dump();
    s.send("x");
    // Waits for terminal mode to be back, since `leave` types Alt-X there.
    ASSERT_TRUE(s.wait_until([&] { return s.row_text(16).find(proceed) != std::string::npos; })) << s.screen_dump();
    leave(s);
    key_file = file_bytes(s.folder() + "/ferrule.key");
  }
  ASSERT_EQ(key_file.size(), 5248u);
  // The second run gets the saved bytes as its own ferrule.key, so the file is the only thing that
  // carries the key over.
  Session s(SessionOptions{{}, true, {}, {{"ferrule.key", key_file}}});
  start_terminal(s);
  // Bytes sent to the line during start-up are left out of the comparison.
  const std::size_t before = s.line_received().size();
  s.send("\x1bOP");
  ASSERT_TRUE(s.line_read_until("ATDT\r5551212")) << s.line_received();
  EXPECT_EQ(s.line_received().substr(before), "ATDT\r5551212");
}

TEST(AltKeyFiles, SavedKeysComeBackInAFreshRun) {
  std::string saved;
  {
    Session s;
    start_terminal(s);
    // The keys run 1 to 9 and then 0, so n = 10 types the digit 0 and its field on row 25 reads
    // "0k10}x".
    for (int n = 1; n <= 10; ++n) {
      s.send("\x1b[Z");  // Shift-Tab
      ASSERT_TRUE(s.wait_for_text("set Alt-(1-0):")) << s.screen_dump();
      s.send(std::to_string(n % 10));
      ASSERT_TRUE(s.wait_for_text("Alt-")) << s.screen_dump();
      s.send("k" + std::to_string(n) + "}x\r");
      const std::string field = std::to_string(n % 10) + "k" + std::to_string(n) + "}x";
      ASSERT_TRUE(s.wait_until([&] { return s.row_text(25).find(field) != std::string::npos; })) << s.screen_dump();
    }
    s.send("\x1bu");  // Alt-U
    ASSERT_TRUE(s.wait_for_text("SPECIFY FILENAME TO SAVE INTO === :")) << s.screen_dump();
    s.send("keys.txt\r");
    ASSERT_TRUE(s.wait_for_text("Alt-1 THRU Alt-0 SAVED INTO:keys.txt")) << s.screen_dump();
    leave(s);
    saved = file_bytes(s.folder() + "/keys.txt");
  }
  // One quoted string to a line: six characters for "k1}x" with its quotes, two for CR LF, and the
  // next opening quote make nine. The "}" is saved as typed.
  EXPECT_EQ(saved.substr(0, 9), "\"k1}x\"\r\n\"");
  Session s(SessionOptions{{}, true, {}, {{"keys.txt", saved}}});
  start_terminal(s);
  s.send("\x1bi");  // Alt-I
  ASSERT_TRUE(s.wait_for_text("SPECIFY FILENAME TO LOAD FROM === :")) << s.screen_dump();
  s.send("keys.txt\r");
  ASSERT_TRUE(s.wait_for_text("Alt-1 THRU Alt-0 LOADED FROM:keys.txt")) << s.screen_dump();
  // Row 25 is drawn again after the message.
  EXPECT_TRUE(s.wait_until([&] { return s.row_text(25).find("0k10}x") != std::string::npos; })) << s.screen_dump();
  const std::size_t before = s.line_received().size();
  // The literal is split because "\x1b1" would be read as one longer hex escape.
  s.send(
      "\x1b"
      "1");  // Alt-1
  s.send(
      "\x1b"
      "0");  // Alt-0
  ASSERT_TRUE(s.line_read_until("k10\rx")) << s.line_received();
  EXPECT_EQ(s.line_received().substr(before), "k1\rxk10\rx");
}

TEST(ScreenDump, TwoDumpsHoldTheScreensRows) {
  Session s;
  start_terminal(s);
  for (int i = 0; i < 2; ++i) {
    s.send("\x1bs");  // Alt-S
    const std::string path = s.folder() + "/SCRNDUMP.FRL";
    // A dump takes 2157 bytes and a single \x1a closes the file: 2157 + 1 = 2158, then 2 * 2157 +
    // 1 = 4315. The second dump therefore replaces the first one's end mark.
    const std::size_t size = i == 0 ? 2158 : 4315;
    ASSERT_TRUE(s.wait_until([&] { return file_bytes(path).size() == size; })) << file_bytes(path).size();
  }
  const std::string dump = file_bytes(s.folder() + "/SCRNDUMP.FRL");
  ASSERT_EQ(dump.size(), 4315u);
  EXPECT_EQ(dump.back(), '\x1a');
  for (int d = 0; d < 2; ++d) {
    for (int r = 1; r <= 24; ++r) {
      // A row is 79 columns plus CR LF, 81 bytes, so column 80 is not in the dump. Row 2 of the
      // second dump starts at 2157 + 81 = 2238.
      const std::string line = dump.substr(static_cast<std::size_t>(d * 2157 + (r - 1) * 81), 81);
      ASSERT_EQ(line.substr(79), "\r\n") << "row " << r;
      // Both dumps are compared with the screen as it is now, so taking a dump must leave rows 1
      // to 24 unchanged.
      const std::vector<std::string> shown = columns(s.row_text(r));
      for (int c = 1; c <= 79; ++c) {
        const auto byte = static_cast<unsigned char>(line[static_cast<std::size_t>(c - 1)]);
        // An ASCII byte must equal the cell shown. A higher byte is a code for a glyph, so the
        // check is only that the cell holds a multi-byte character.
        if (byte < 128) {
          EXPECT_EQ(shown[static_cast<std::size_t>(c - 1)], std::string(1, static_cast<char>(byte))) << r << "," << c;
        } else {
          EXPECT_GT(shown[static_cast<std::size_t>(c - 1)].size(), 1u) << "a box character at " << r << "," << c;
        }
      }
    }
    EXPECT_EQ(dump.substr(static_cast<std::size_t>(d * 2157 + 24 * 81), 81), std::string(79, '-') + "\r\n");
    EXPECT_EQ(dump.substr(static_cast<std::size_t>(d * 2157 + 25 * 81), 24), "===FERRULE SCREENDUMP - ");
  }
  // Offset 2 * 81 + 38 is row 3, column 39 of the first dump.
  EXPECT_EQ(static_cast<unsigned char>(dump[2 * 81 + 38]), 213) << "the title box's corner";
}

}  // namespace
}  // namespace ferrule::e2e

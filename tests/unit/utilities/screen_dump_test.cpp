// The screen dump: the file's bytes after one and two dumps, a file that
// cannot be opened, and a disk that fills.
#include "utilities/screen_dump.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "unit/keys/keys_rig.hpp"

namespace ferrule::fake {
namespace {

// Columns 1-79 of rows 1-24, as the dump file holds them.
std::string one_dump(const ProgramRig& rig, const std::string& date, const std::string& time) {
  std::string out;
  // Each row gives 79 characters and CR LF, 81 bytes, blanks at the end included.
  for (int r = 1; r <= 24; ++r) out += rig.row(r).substr(0, 79) + "\r\n";
  out += std::string(79, '-') + "\r\n";
  out += "===FERRULE SCREENDUMP - " + date + " at " + time + "===\r\n";
  out += std::string(79, '=') + "\r\n";
  return out;
}

// Looks for the 660 Hz note anywhere in what was played, whatever other notes came with it.
bool played_660(const ProgramRig& rig) {
  for (const auto& n : rig.sound.output().notes())
    if (n.note.frequency_hz == 660) return true;
  return false;
}

TEST(ScreenDump, AppendsTheScreenWithTheFunctionKeyBoxByteForByte) {
  KeysRig rig;
  rig.screen.write("first row\r\nlast column:");
  rig.screen.locate(3, 80);
  rig.screen.write("!");  // column 80 is not copied
  rig.s.keys.func_key(1) = "ATDT\r";
  rig.command(scan::alt_j, "x");
  rig.to_top();
  const std::string date = rig.clock.date(), time = rig.clock.time_of_day();
  const std::string expected = one_dump(rig, date, time);
  EXPECT_EQ(expected.size(), 2157u);
  EXPECT_EQ(expected.substr(38, 3), "\xd5\xcd\xcd");
  rig.command(scan::alt_s);
  rig.to_top();
  EXPECT_EQ(rig.files.contents("SCRNDUMP.FRL"), expected + "\x1a");
  EXPECT_EQ(rig.s.entry.status_msg, " Appending to A:SCRNDUMP.FRL at " + time) << "the time of the closing line";
  EXPECT_TRUE(played_660(rig));
  EXPECT_FALSE(rig.files.is_open(borrowed_channel));

  const std::string second = one_dump(rig, rig.clock.date(), rig.clock.time_of_day());
  rig.command(scan::alt_s);
  rig.to_top();
  const auto file = rig.files.contents("SCRNDUMP.FRL");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size(), 4315u);
  EXPECT_EQ(*file, expected + second + "\x1a");
}

TEST(ScreenDump, AFileInAMissingFolderIsNotOpenedAndNothingIsWritten) {
  KeysRig rig;
  rig.s.settings.screendump_file = "A:\\NOPE\\X.FRL";
  rig.screen.locate(5, 3);
  rig.command(scan::alt_s);
  rig.to_top();
  EXPECT_EQ(rig.cols(1, 40, 69), "***CAN'T OPEN A:\\NOPE\\X.FRL***");
  EXPECT_EQ(rig.screen.cell_at(1, 40).fg, rig.s.settings.hi_color);
  EXPECT_TRUE(played_660(rig));
  EXPECT_EQ(rig.beeps(), 1);
  EXPECT_EQ(rig.screen.cursor_row(), 5);
  EXPECT_EQ(rig.screen.cursor_col(), 3);
  EXPECT_FALSE(rig.files.is_open(borrowed_channel));
}

TEST(ScreenDump, AFullDiskEndsTheDumpWithItsClosingSteps) {
  KeysRig rig;
  rig.files.inject(FileOp::write, "SCRNDUMP.FRL", err::disk_full, 1, 3);
  rig.command(scan::alt_s);
  rig.to_top();
  EXPECT_NE(rig.screen.dump().find("===DISK IS FULL==="), std::string::npos);
  EXPECT_TRUE(played_660(rig));
  EXPECT_FALSE(rig.files.is_open(borrowed_channel));
  // The terminal goes on: typed text still reaches the line.
  rig.keyboard.type("go");
  // Checks that the failed write ended the dump and not the program.
  EXPECT_EQ(rig.run(Until::line_received("go")), std::nullopt);
}

// A dump that did not fit is taken back whole: no empty or half dump is left,
// and dumps made before stay byte for byte.
TEST(ScreenDump, AFullDiskLeavesTheFileAsItWas) {
  for (const std::optional<std::string>& before :
       {std::optional<std::string>(), std::optional<std::string>("old\r\n\x1a")}) {
    KeysRig rig;
    if (before) rig.files.put("SCRNDUMP.FRL", *before);
    rig.files.inject(FileOp::write, "SCRNDUMP.FRL", err::disk_full, 1, 3);
    rig.command(scan::alt_s);
    rig.to_top();
    EXPECT_NE(rig.screen.dump().find("===DISK IS FULL==="), std::string::npos);
    EXPECT_EQ(rig.files.contents("SCRNDUMP.FRL"), before);
  }
}

}  // namespace
}  // namespace ferrule::fake

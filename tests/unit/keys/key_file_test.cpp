// The key file at start-up: created, loaded, re-initialised, byte for byte.
#include "keys/key_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "unit/keys/keys_rig.hpp"

namespace ferrule::fake {
namespace {

// Records count from 1, so record 16 starts at byte 15 * 128 = 1920. `bytes` must be a whole
// record of 128, or all that follows it shifts.
std::string with_record(std::string image, int record, const std::string& bytes) {
  image.replace(static_cast<std::size_t>(record - 1) * 128, 128, bytes);
  return image;
}

// Takes the length apart from the text, so a test can store one that does not match. The low byte
// comes first: 300 becomes 2C 01 and -1 becomes FF FF. The text must fit in 126 places.
std::string raw_record(const std::string& text, int length) {
  std::string r = text + std::string(126 - text.size(), ' ');
  r += static_cast<char>(length & 0xff);
  r += static_cast<char>((length >> 8) & 0xff);
  return r;
}

TEST(KeyFile, AFirstRunCreatesFortyEmptyKeys) {
  ProgramRig rig;
  ASSERT_EQ(rig.start(), std::nullopt);
  const auto file = rig.files.contents("ferrule.key");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size(), 5248u);
  EXPECT_EQ(*file, key_file_image());
  for (int k = 1; k <= 40; ++k) EXPECT_EQ(rig.s.keys.func_key(k), "") << k;
  EXPECT_FALSE(rig.files.is_open(borrowed_channel));
}

TEST(KeyFile, LoadsEachKeyByItsLength) {
  struct Case {
    const char* what;
    std::string text;
    int length;
    std::string loaded;
  };
  // The stored length decides, within the 126 places of text: 3 of "abcdef" loads "abc", 300 loads
  // all 126, and FF FF counts as -1, not 65535, so it gives no key.
  const Case cases[] = {
      {"a key and its CR", "ATDT\r5551212", 12, "ATDT\r5551212"},
      {"only the length counts", "abcdef", 3, "abc"},
      {"a length past the text reads the text", std::string(126, 'x'), 300, std::string(126, 'x')},
      {"a negative length is no key", "abc", -1, ""},
      {"a length of 0 is no key", "abc", 0, ""},
  };
  for (const Case& c : cases) {
    ProgramRig rig;
    // Key 15 is in record 2 + 14 = 16. Key 1 is checked as well, so that a record loaded into the
    // wrong key would show.
    rig.files.put("ferrule.key", with_record(key_file_image(), 2 + 14, raw_record(c.text, c.length)));
    ASSERT_EQ(rig.start(), std::nullopt) << c.what;
    EXPECT_EQ(rig.s.keys.func_key(15), c.loaded) << c.what;
    EXPECT_EQ(rig.s.keys.func_key(1), "") << c.what;
  }
}

TEST(KeyFile, AFileWithoutTheMarkerIsReinitialisedToExactlyFortyOneRecords) {
  // Empty, shorter than one record, and longer than a whole key file: the 9000 bytes must be cut
  // to 5248, not just overwritten at the front.
  for (const std::string& foreign : {std::string(), std::string("hello"), std::string(9000, 'z')}) {
    ProgramRig rig;
    rig.files.put("ferrule.key", foreign);
    ASSERT_EQ(rig.start(), std::nullopt);
    EXPECT_EQ(rig.files.contents("ferrule.key"), key_file_image()) << foreign.size();
    EXPECT_EQ(rig.s.keys.func_key(1), "");
  }
}

TEST(KeyFile, InitialisingWritesTheKeysInMemory) {
  KeysRig rig;
  rig.s.keys.func_key(1) = "one";
  rig.s.keys.func_key(40) = "forty\r";
  rig.files.put("ferrule.key", "foreign");
  open_key_file(rig.program);
  // open_key_file leaves the channel open for its caller, so the test closes it before reading the
  // file back.
  rig.files.close(borrowed_channel);
  std::vector<std::string> keys(40);
  keys[0] = "one";
  keys[39] = "forty\r";
  EXPECT_EQ(rig.key_file(), key_file_image(keys));
}

// The fresh file is written whole to a temporary file first: a full disk
// leaves no file at all, never an empty or a short one.
TEST(KeyFile, AFullDiskAtTheFirstStartLeavesNoKeyFile) {
  ProgramRig rig;
  rig.files.inject(FileOp::write, "FERRULE.KEY", err::disk_full);
  // Typed ahead to answer the disk trouble, because start() runs to its end without handing
  // control back to the test.
  rig.keyboard.type(" k");
  ASSERT_EQ(rig.start(), std::nullopt) << rig.screen.dump();
  EXPECT_GE(rig.files.failures_injected(), 1);
  EXPECT_FALSE(rig.files.exists("ferrule.key"));
  for (const auto& e : std::filesystem::directory_iterator(rig.files.folder()))
    EXPECT_FALSE(e.path().filename().string().ends_with("~")) << "a temporary file left: " << e.path();
  EXPECT_TRUE(rig.serial.is_open());
}

// A short file with the marker gives the keys it has and stays as it is until
// a key is revised: then it is made whole first, every key in memory in it.
TEST(KeyFile, AShortFileIsMadeWholeBeforeAKeyIsRevisedInPlace) {
  KeysRig rig;
  // The marker and one key, 256 bytes. The record of key 2, revised below, would start at byte
  // 256, right where this file ends.
  const std::string short_file = key_file_image().substr(0, 128) + raw_record("two", 3);
  rig.files.put("ferrule.key", short_file);
  load_key_file(rig.program);
  EXPECT_EQ(rig.s.keys.func_key(1), "two");
  EXPECT_EQ(rig.key_file(), short_file);
  rig.command(scan::alt_j, "r");
  rig.keyboard.press_extended(scan::f1 + 1);
  rig.keyboard.type("second\rx");
  rig.to_top();
  std::vector<std::string> keys(40);
  // Not typed in this test: it was loaded from the short file and must come back out of memory
  // when the file is made whole.
  keys[0] = "two";
  keys[1] = "second";
  EXPECT_EQ(rig.key_file(), key_file_image(keys));
}

TEST(KeyFile, ARevisedKeyIsWrittenInTheWholeFileAndSynced) {
  KeysRig rig;
  rig.files.put("ferrule.key", key_file_image());
  // Counted before the revision, so that syncs from setting up cannot satisfy the check below.
  const int syncs = rig.files.syncs();
  rig.command(scan::alt_j, "r");
  rig.keyboard.press_extended(scan::f1);
  rig.keyboard.type("one\rx");
  rig.to_top();
  EXPECT_GT(rig.files.syncs(), syncs);
  std::vector<std::string> keys(40);
  keys[0] = "one";
  EXPECT_EQ(rig.key_file(), key_file_image(keys));
}

TEST(KeyFile, DiskTroubleAtStartUpIsToldOnceThenTheProgramGoesOnWithoutTheFile) {
  ProgramRig rig;
  rig.files.inject(FileOp::open_write, "FERRULE.KEY", err::disk_write_protect);
  rig.keyboard.type(" k");
  ASSERT_EQ(rig.start(), std::nullopt) << rig.screen.dump();
  // The first try and the retry both fail. Both typed keys are then used up and start-up goes on
  // to open the serial line.
  EXPECT_EQ(rig.files.failures_injected(), 2) << "one retry";
  EXPECT_TRUE(rig.keyboard.empty());
  EXPECT_TRUE(rig.row(25).find("Function keys not loaded") != std::string::npos) << rig.row(25);
  EXPECT_TRUE(rig.serial.is_open());
  EXPECT_EQ(rig.row(1).substr(0, 14), "===Proceed ...");
}

}  // namespace
}  // namespace ferrule::fake

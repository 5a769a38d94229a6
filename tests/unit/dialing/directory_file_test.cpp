// ferrule.dir: the file image made on first use or over a damaged file, the
// record codec, and what a dial reads from an entry.
#include "dialing/directory_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "unit/dialing/directory_image.hpp"

namespace ferrule::fake {
namespace {

struct ImageCase {
  const char* what;
  std::optional<std::string> before;  // nothing: no file
};

std::string case_name(const ::testing::TestParamInfo<ImageCase>& param) {
  std::string n = param.param.what;
  // GoogleTest accepts only letters, digits and underscores in these names, so "long, no marker"
  // becomes "long__no_marker".
  for (char& c : n)
    if (c == ' ' || c == ',') c = '_';
  return n;
}

class FreshImage : public ::testing::TestWithParam<ImageCase> {};

TEST_P(FreshImage, IsTheSixtyFourRecordsOfTheLayout) {
  DirectoryRig rig;
  if (GetParam().before) rig.files.put("ferrule.dir", *GetParam().before);
  rig.alt_d();
  rig.to_dial_prompt();
  const std::string image = rig.dir();
  // 64 records of 128 bytes make 8192. The case with 10000 bytes must therefore come out shorter
  // than it went in.
  EXPECT_EQ(image.size(), 8192u);
  EXPECT_EQ(image, fresh_directory());
  // The number field is 36 wide and right-justified: 32 blanks and ATDT. Its length, 4, follows as
  // two bytes at offset 60.
  EXPECT_EQ(record_of(image, 2).substr(24, 38), std::string(32, ' ') + "ATDT" + int16_bytes(4));
}

// The last case has exactly the right size, 10 + 8182 = 8192 bytes, so neither the size nor a
// marker in the wrong case is enough to keep a file.
INSTANTIATE_TEST_SUITE_P(FirstUse, FreshImage,
                         ::testing::Values(ImageCase{"no file", std::nullopt}, ImageCase{"empty", std::string()},
                                           ImageCase{"garbage", std::string(300, 'x')},
                                           ImageCase{"long, no marker", std::string(10000, '\x01')},
                                           ImageCase{"marker in lower case", "initialiii" + std::string(8182, ' ')}),
                         case_name);

TEST(DirectoryFile, AFileWithTheMarkerIsLeftAsItIsEvenWhenShort) {
  DirectoryRig rig;
  // Five records are the four before the entries plus entry 1, 640 bytes in all.
  const std::string five = fresh_directory().substr(0, 5 * 128);
  rig.files.put("ferrule.dir", five);
  rig.alt_d("X\r");
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.dir(), five);
}

// Made through a temporary file: a full disk leaves no file, never an empty one.
TEST(DirectoryFile, AFullDiskWhileItIsMadeLeavesNoFile) {
  DirectoryRig rig;
  // The fault hits the writing and not the opening, so a file has already been started when the
  // disk turns out to be full.
  rig.files.inject(FileOp::write, "FERRULE.DIR", err::disk_full);
  rig.alt_d();
  EXPECT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
  EXPECT_TRUE(rig.screen.shows("===DISK IS FULL===")) << rig.screen.dump();
  EXPECT_FALSE(rig.files.exists("ferrule.dir"));
  for (const auto& e : std::filesystem::directory_iterator(rig.files.folder()))
    EXPECT_FALSE(e.path().filename().string().ends_with("~")) << "a temporary file left: " << e.path();
}

// A revision writes in place only in a whole file, and syncs: a short file is
// made whole first, keeping the records it had.
TEST(DirectoryFile, AShortFileIsMadeWholeBeforeARecordIsRevised) {
  DirectoryRig rig;
  Rec kept = entry_rec("KEPT", "555-0001");
  // The file ends right after entry 1, so the record of entry 2 begins exactly at its end.
  const std::string five = with_entry(fresh_directory(), 1, kept).substr(0, 5 * 128);
  rig.files.put("ferrule.dir", five);
  open_directory(rig.program);
  // Counted after opening, so a rise must come from writing the record.
  const int syncs = rig.files.syncs();
  DirEntry e = blank_entry();
  e.name = "NEW";
  write_directory_record(rig.program, entry_record(2), e);
  EXPECT_GT(rig.files.syncs(), syncs);
  close_directory(rig.program);
  std::string expected = with_entry(fresh_directory(), 1, kept);
  // Entry 2 is record 6, which begins at byte 5 * 128 = 640 because record numbers start at 1.
  expected.replace(5 * 128, 128, encode_entry(e));
  EXPECT_EQ(rig.dir(), expected);
}

TEST(DirectoryFile, EncodesEachFieldAtItsPlace) {
  struct Case {
    DirEntry entry;
    Rec expected;
  };
  DirEntry number = blank_entry();
  number.phone = "555-1212";
  // In a `DirEntry` the length is a field of its own and has to be set along with the number; the
  // `Rec` below is given just the text.
  number.phone_length = 8;
  number.baud = "1200";
  Rec number_rec = blank_rec();
  number_rec.phone = "555-1212";
  number_rec.baud = "1200";

  DirEntry full = blank_entry();
  full.name = "ABCDEFGHIJKLMNOPQRSTUVWX";
  full.strip_count = 1;
  full.strip_pairs = "013/000/";
  full.pacing_chars = ":";
  full.pacing_length = 1;
  Rec full_rec = blank_rec();
  full_rec.name = full.name;
  full_rec.strip_count = 1;
  // Encoding fills short pairs with blanks, 8 + 18 = 26 characters. The slashes found in edited
  // entries come from the strip dialogue and not from the codec.
  full_rec.strip_pairs = "013/000/" + std::string(18, ' ');
  full_rec.pacing_chars = ":";
  full_rec.pacing_length = 1;

  for (const Case& c : {Case{blank_entry(), blank_rec()}, Case{number, number_rec}, Case{full, full_rec}}) {
    EXPECT_EQ(encode_entry(c.entry), c.expected.bytes());
    // Decoding pads and justifies the fields, so a second encoding has to give the same bytes
    // again; otherwise an unchanged entry would alter the file.
    EXPECT_EQ(encode_entry(decode_entry(c.expected.bytes())), c.expected.bytes()) << "read and written back";
  }
  // Numbers are right-justified, 28 blanks and 8 characters in a field of 36. The speed is
  // right-justified too, in the 4 bytes at offset 62.
  EXPECT_EQ(encode_entry(number).substr(24, 36), std::string(28, ' ') + "555-1212");
  EXPECT_EQ(encode_entry(blank_entry()).substr(62, 4), " 300");
}

TEST(DirectoryFile, ReadsWhatADialNeedsWithinItsFields) {
  struct Case {
    int phone_length;
    std::string number;
  };
  Rec r = entry_rec("X", "(555) 555-1212");
  // The length says how many characters count from the right end of the field. Zero or less gives
  // an empty number, and 40 is held to the field's 36, blanks included.
  for (const Case& c : {Case{-3, ""}, Case{0, ""}, Case{14, "(555) 555-1212"}, Case{40, right("(555) 555-1212", 36)}}) {
    std::string bytes = r.bytes();
    // The length is patched into the finished bytes so that it can disagree with the number stored
    // next to it.
    bytes.replace(60, 2, int16_bytes(c.phone_length));
    EXPECT_EQ(entry_number(decode_entry(bytes)), c.number) << c.phone_length;
  }
  DirEntry e = blank_entry();
  EXPECT_EQ(entry_baud(e), "300");
  e.baud = "  75";
  // A single leading blank is dropped, so "  75" keeps one, " 300" becomes "300" and "1200" stays
  // whole.
  EXPECT_EQ(entry_baud(e), " 75");
  e.baud = "1200";
  EXPECT_EQ(entry_baud(e), "1200");
  EXPECT_EQ(entry_pacing(e), "");
  e.pacing_chars = ":; ";
  e.pacing_length = 2;
  // `pacing_length` decides how much is used: the first two of the three stored characters, put
  // behind "=P".
  EXPECT_EQ(entry_pacing(e), "=P:;");
  EXPECT_EQ(entry_number(decode_entry(std::string(10, 'x'))), "") << "a short record reads as zeros";
}

TEST(DirectoryFile, StripPairsAreCheckedBeforeUse) {
  struct Case {
    int count;
    std::string pairs;
    bool good;
    int strip1, replace1;
  };
  // Codes that are too large or not numeric, 999 and abc, count as 0, but a negative code makes
  // the whole entry bad. The count must lie between 0 and 3, as 26 characters hold three pairs of
  // 8. With a count of 0 the pairs are not looked at, so "-12/000/" passes there.
  for (const Case& c :
       {Case{1, "013/000/", true, 13, 0}, Case{1, "999/010/", true, 0, 10}, Case{1, "abc/010/", true, 0, 10},
        Case{1, "-12/000/", false, 0, 0}, Case{1, "013/-01/", false, 0, 0}, Case{4, "013/000/", false, 0, 0},
        Case{-1, "", false, 0, 0}, Case{0, "-12/000/", true, 0, 0}}) {
    DirEntry e = blank_entry();
    e.strip_count = c.count;
    e.strip_pairs = c.pairs + std::string(26 - c.pairs.size(), '/');
    const auto pairs = entry_strip_pairs(e);
    ASSERT_EQ(pairs.has_value(), c.good) << c.pairs << " count " << c.count;
    // With a count of 0 there is no pair in force to compare.
    if (pairs && c.count > 0) {
      EXPECT_EQ(pairs->pairs[0].strip, c.strip1);
      EXPECT_EQ(pairs->pairs[0].replace, c.replace1);
    }
  }
}

}  // namespace
}  // namespace ferrule::fake

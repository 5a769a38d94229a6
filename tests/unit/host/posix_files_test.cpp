/*
 * Drives PosixFiles against a real temporary folder and checks both the failure numbers it raises
 * and the exact bytes left on disk. Most tests go through a numbered channel: open it in some
 * mode, read or write, close it. The close matters, because that is when a text file gets its 0x1A
 * end byte, a replacement takes the place of the old file and a failed append is undone, so
 * contents are mostly compared after it. Failures are caught by failure_of, which gives 0 when
 * nothing was raised. The last tests cover the fake with its injected failures and the two
 * mappings from errno.
 */
#include "host/files/posix_files.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <vector>

#include "host/files/errno_map.hpp"
#include "platform/failure.hpp"
#include "support/fake_files.hpp"
#include "support/test_helpers.hpp"

namespace ferrule::host {
namespace {

namespace fs = std::filesystem;

using fake::failure_of;

// Every test gets a fresh folder as drive A, with drive B as a folder inside it. For that reason
// drive_b turns up whenever the entries of the root are compared.
class PosixFilesTest : public ::testing::Test {
 protected:
  // The folder for D is never created, which gives the tests a drive that is mapped but not there;
  // C is not mapped at all. B is given in lower case while the tests write B:, so the letter's
  // case must not matter.
  PosixFilesTest() : files_({{'A', root_}, {'b', root_ + "/drive_b"}, {'D', root_ + "/gone"}}) {
    fs::create_directories(root_ + "/drive_b");
  }

  // The stream is a temporary that closes at the end of its statement, so the bytes are on disk
  // before PosixFiles opens the file. An existing file is emptied first, which lets a table of
  // cases reuse one name.
  void put(const std::string& relative, const std::string& bytes) {
    fs::create_directories(fs::path(root_ + "/" + relative).parent_path());
    std::ofstream(root_ + "/" + relative, std::ios::binary) << bytes;
  }
  std::string contents(const std::string& relative) { return temp_.contents(relative); }
  bool exists(const std::string& relative) { return fs::exists(root_ + "/" + relative); }

  // The order of these three members is needed: root_ is taken from temp_, and the constructor
  // builds the drive map of files_ from root_. Destruction runs the other way, so files_ goes
  // before the folder it works in.
  fake::TempFolder temp_{"posix"};
  std::string root_ = temp_.str();
  PosixFiles files_;
};

TEST_F(PosixFilesTest, ExistingNamesAreFoundWhateverTheirCase) {
  put("data.txt", "lower\r\n");
  put("Sub/Inner/Mixed.Txt", "deep\r\n");
  files_.open(1, "A:DATA.TXT", FileMode::input);
  EXPECT_EQ(files_.read_line(1), "lower");
  files_.close(1);
  files_.open(2, "a:\\SUB\\inner\\MIXED.TXT", FileMode::input);
  EXPECT_EQ(files_.read_line(2), "deep");
  files_.close(2);
  // Writing to a name in another case writes the existing file, not a twin.
  files_.open(3, "Data.Txt", FileMode::append);
  files_.write_line(3, "more");
  files_.close(3);
  // The file had no end byte before; the append mode adds one at the close.
  EXPECT_EQ(contents("data.txt"), "lower\r\nmore\r\n\x1A");
  // This tells a twin from the original only on a file system that keeps names of different case
  // apart.
  EXPECT_FALSE(exists("Data.Txt"));
}

TEST_F(PosixFilesTest, NewFilesKeepTheCaseTheyWereGiven) {
  files_.open(1, "A:\\Sub2X.Log", FileMode::output);
  files_.close(1);
  EXPECT_TRUE(exists("Sub2X.Log"));
  put("Folder/keep", "");
  // Only the last part is new: FOLDER finds the existing Folder, while New.TXT is created as
  // spelled. Without a drive letter the name goes to the current drive, which is A here.
  files_.open(1, "FOLDER\\New.TXT", FileMode::output);
  files_.close(1);
  EXPECT_TRUE(exists("Folder/New.TXT"));
}

TEST_F(PosixFilesTest, FoldersAreSeparatedByBackslashes) {
  put("sub/a.txt", "in sub\r\n");
  files_.open(1, "\\SUB\\A.TXT", FileMode::input);
  EXPECT_EQ(files_.read_line(1), "in sub");
  files_.close(1);
  // A missing folder on the way gives the same number as a missing file, even when the open would
  // create the file. A plain file used as a folder does too. Only a folder as the last part of the
  // name is a bad file name.
  EXPECT_EQ(failure_of([&] { files_.open(1, "A:\\SUB\\MISSING\\X.TXT", FileMode::output); }), err::file_not_found);
  EXPECT_EQ(failure_of([&] { files_.open(1, "A:\\SUB\\A.TXT\\X", FileMode::input); }), err::file_not_found);
  EXPECT_EQ(failure_of([&] { files_.open(1, "A:\\..\\ESCAPE.TXT", FileMode::output); }), err::file_not_found)
      << "a name never leaves the drive's folder";
  EXPECT_EQ(failure_of([&] { files_.open(1, "A:\\SUB", FileMode::input); }), err::bad_file_name);
}

TEST_F(PosixFilesTest, DrivesMapToFoldersAndUnmappedDrivesAreNotReady) {
  files_.open(1, "B:ON_B.TXT", FileMode::output);
  files_.close(1);
  EXPECT_TRUE(exists("drive_b/ON_B.TXT"));
  struct Case {
    const char* what;
    std::function<void()> action;
  } cases[] = {
      {"open on unmapped C:", [&] { files_.open(1, "C:X.TXT", FileMode::input); }},
      {"open on D: whose folder is missing", [&] { files_.open(1, "D:X.TXT", FileMode::output); }},
      {"remove on C:", [&] { files_.remove("C:X.TXT"); }},
      {"rename on C:", [&] { files_.rename("C:1", "C:1"); }},
      {"list on C:", [&] { files_.list("C:*.*"); }},
      {"free sectors of C:", [&] { files_.free_sectors('C'); }},
  };
  // The rename of 1 to 1 tells an absent drive from a present one: here it gives disk_not_ready,
  // on a drive that is there it gives file_not_found.
  for (const auto& c : cases) EXPECT_EQ(failure_of(c.action), err::disk_not_ready) << c.what;
  std::string folder;
  // These two calls return a result code where the others raise a failure, so failure_of is not
  // used.
  EXPECT_EQ(files_.getdir('C', folder), dos::invalid_drive);
  EXPECT_EQ(files_.chdir("C:\\"), dos::invalid_drive);
}

TEST_F(PosixFilesTest, ItemReaderFollowsTheQuoteRules) {
  // Each row gives the raw bytes and the items they must yield, in order. In the blank line row,
  // the bytes after the first line are an empty line, a line of two blanks and a lone line feed,
  // which make three empty items before b. In the dropped text row, everything from the closing
  // quote to the comma is skipped, so next is the second item.
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> items;
  } cases[] = {
      {"quoted pairs", "\"INITIALIII\"\r\n\"Baud rate\",\"300\"\r\n", {"INITIALIII", "Baud rate", "300"}},
      {"a quoted item may hold commas", "\"Comm. init.\",\",CS,DS\"\r\n", {"Comm. init.", ",CS,DS"}},
      {"empty quoted item", "\"PACING P=\",\"\"\r\n", {"PACING P=", ""}},
      {"blanks before an item are skipped", "   abc,   \"q\"\r\n", {"abc", "q"}},
      {"blanks after a closing quote are skipped", "\"a\"   ,\"b\"  \r\n", {"a", "b"}},
      {"text after a closing quote is dropped", "\"ab\"c\",next\r\n", {"ab", "next"}},
      {"unquoted items end at comma or CR", "one,two three\rfour\r\n", {"one", "two three", "four"}},
      {"unquoted items keep trailing blanks", "x  ,y\r\n", {"x  ", "y"}},
      {"empty unquoted items between commas", "a,,b\r\n", {"a", "", "b"}},
      {"line feeds alone end lines too", "a\nb\n\"c\"\n", {"a", "b", "c"}},
      {"a blank line is an empty item", "a\r\n\r\n  \r\n\nb\r\n", {"a", "", "", "", "b"}},
      {"two lines of two blanks", "  \r\n  \r\n\x1A", {"", ""}},
      {"a quoted item runs across a line end", "\"x\r\ny\",z\r\n", {"x\r\ny", "z"}},
      {"an unterminated quote ends at the end", "\"open", {"open"}},
      {"0x1A ends the file", "a,b\r\n\x1A\"never\"\r\n", {"a", "b"}},
      {"0x1A inside an item ends it",
       "ab\x1A"
       "cd",
       {"ab"}},
  };
  for (const auto& c : cases) {
    put("items.txt", c.bytes);
    files_.open(1, "ITEMS.TXT", FileMode::input);
    for (const auto& expected : c.items) EXPECT_EQ(files_.read_item(1), expected) << c.what;
    // The end must show straight after the last item, without another read. A reader that left a
    // line end or the 0x1A unconsumed would report one item too many, and a loop on at_end would
    // run into the failure checked below.
    EXPECT_TRUE(files_.at_end(1)) << c.what;
    EXPECT_EQ(failure_of([&] { files_.read_item(1); }), err::input_past_end) << c.what;
    files_.close(1);
  }
}

TEST_F(PosixFilesTest, ItemsHoldAtMost255CharactersAndTheRestIsDropped) {
  // The excess is skipped up to the separator, 45 characters of the first item and 5 of the
  // second, so the reader is still in step and z comes out whole. Lines behave differently: their
  // excess is returned by the next read.
  put("long.txt", std::string(300, 'x') + ",\"" + std::string(260, 'y') + "\",z\r\n");
  files_.open(1, "LONG.TXT", FileMode::input);
  EXPECT_EQ(files_.read_item(1), std::string(255, 'x'));
  EXPECT_EQ(files_.read_item(1), std::string(255, 'y'));
  EXPECT_EQ(files_.read_item(1), "z");
}

TEST_F(PosixFilesTest, QuotedWritesRoundTripAndEndWithOne1AByte) {
  std::vector<std::vector<std::string>> lines = {
      {"INITIALIII"}, {"Baud rate", "300"}, {"Comm. init.", ",CS,DS"}, {"PACING P=", ""}, {"C/R subst.", "}"}};
  files_.open(1, "FERRULE.DEF", FileMode::output);
  for (const auto& line : lines) files_.write_items(1, line);
  files_.close(1);
  std::string bytes = contents("FERRULE.DEF");
  // The first line takes 14 bytes, 10 letters with two quotes and CR LF. The second takes 19: 11
  // for the quoted name, 1 for the comma, 5 for the quoted 300 and 2 for CR LF. Together that is
  // 33.
  EXPECT_EQ(bytes.substr(0, 33), "\"INITIALIII\"\r\n\"Baud rate\",\"300\"\r\n");
  EXPECT_EQ(bytes.back(), '\x1A');
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\x1A'), 1);

  files_.open(1, "ferrule.def", FileMode::input);
  for (const auto& line : lines)
    for (const auto& item : line) EXPECT_EQ(files_.read_item(1), item);
  EXPECT_TRUE(files_.at_end(1));
  files_.close(1);

  files_.open(1, "BAD.DEF", FileMode::output);
  // The format has no way to write a quote inside a quoted item, so the item is refused before a
  // byte goes out. The file then holds only the end byte from the close.
  EXPECT_EQ(failure_of([&] { files_.write_items(1, {"say \"hi\""}); }), err::illegal_function_call);
  files_.close(1);
  EXPECT_EQ(contents("BAD.DEF"), "\x1A") << "a refused item writes nothing";
}

TEST_F(PosixFilesTest, LinesEndAtCrLfLfOrCrAndLongLinesComeInPieces) {
  put("lines.txt", "one\r\ntwo\nthree\rfour\r\n\r\n" + std::string(300, 'L') + "\r\nlast");
  files_.open(3, "LINES.TXT", FileMode::input);
  for (std::string expected : {"one", "two", "three", "four", ""}) EXPECT_EQ(files_.read_line(3), expected);
  // A line of 300 comes as 255 and then 45. The second read also takes the CR LF, so no empty line
  // appears before the last one, which is returned although nothing ends it.
  EXPECT_EQ(files_.read_line(3), std::string(255, 'L'));
  EXPECT_EQ(files_.read_line(3), std::string(45, 'L'));
  EXPECT_FALSE(files_.at_end(3));
  EXPECT_EQ(files_.read_line(3), "last");
  EXPECT_TRUE(files_.at_end(3));
  EXPECT_EQ(failure_of([&] { files_.read_line(3); }), err::input_past_end);
}

TEST_F(PosixFilesTest, The1AByteEndsReadingAndAppendingContinuesBeforeIt) {
  // The literal is split because a hex escape takes in every hex digit that follows, and c and d
  // are hex digits.
  put("cap.txt",
      "ab\x1A"
      "cd");
  files_.open(2, "CAP.TXT", FileMode::input);
  EXPECT_EQ(files_.read_line(2), "ab");
  EXPECT_TRUE(files_.at_end(2));
  files_.close(2);

  files_.open(2, "NEW.TXT", FileMode::output);
  files_.write(2, "first");
  files_.write_line(2, " line");
  files_.close(2);
  EXPECT_EQ(contents("NEW.TXT"), "first line\r\n\x1A");
  // Each round writes over the end byte left by the one before and adds a new one at the close.
  // Two rounds therefore give moremore with a single 0x1A, not one in the middle that would hide
  // the second piece from a reader.
  for (int round = 0; round < 2; ++round) {
    files_.open(2, "NEW.TXT", FileMode::append);
    files_.write(2, "more");
    files_.close(2);
  }
  EXPECT_EQ(contents("NEW.TXT"), "first line\r\nmoremore\x1A");
  files_.open(2, "NEW.TXT", FileMode::input);
  EXPECT_EQ(files_.read_line(2), "first line");
  EXPECT_EQ(files_.read_line(2), "moremore");
  EXPECT_TRUE(files_.at_end(2));
}

// A capture keeps every byte: a real trailing 0x1A stays, and none is added.
TEST_F(PosixFilesTest, RawAppendAddsAndDropsNo1AByte) {
  put("cap.bin", "old\x1A");
  // The second round starts on a file that ends in a real 0x1A and writes nothing, which must
  // leave that byte alone. The third then adds last behind it, where the text append mode would
  // have overwritten it.
  for (const char* more : {"new\x1A", "", "last"}) {
    files_.open(2, "CAP.BIN", FileMode::raw_append);
    files_.write(2, more);
    files_.close(2);
  }
  EXPECT_EQ(contents("cap.bin"), "old\x1Anew\x1Alast");
  files_.open(2, "NEW.BIN", FileMode::raw_append);
  files_.close(2);
  EXPECT_EQ(contents("NEW.BIN"), "") << "created empty";
}

TEST_F(PosixFilesTest, RandomFilesHoldRecordsCountedFromOne) {
  files_.open(2, "FERRULE.DIR", FileMode::random);
  EXPECT_EQ(files_.read_record(2, 1), std::string(128, '\0')) << "a new file reads as zeros";
  // Records are 128 bytes unless the open says otherwise, so writing the third into an empty file
  // makes it 3 x 128 = 384 bytes long. The two records skipped over read as zeros.
  files_.write_record(2, 3, std::string(128, 'c'));
  EXPECT_EQ(files_.length(2), 384);
  // A short record is filled up with zero bytes to its full width, so nothing of the former
  // contents shows behind it.
  files_.write_record(2, 1, "short");
  EXPECT_EQ(files_.read_record(2, 1), "short" + std::string(123, '\0'));
  EXPECT_EQ(files_.read_record(2, 2), std::string(128, '\0'));
  EXPECT_EQ(files_.read_record(2, 3), std::string(128, 'c'));
  EXPECT_TRUE(files_.at_end(2));
  // Reading beyond the end is no failure for a record file: it gives a record of zeros. Only
  // numbers below 1 are refused.
  EXPECT_EQ(files_.read_record(2, 64), std::string(128, '\0'));
  EXPECT_EQ(failure_of([&] { files_.read_record(2, 0); }), err::bad_record_number);
  EXPECT_EQ(failure_of([&] { files_.write_record(2, -1, "x"); }), err::bad_record_number);
  EXPECT_EQ(failure_of([&] { files_.write_record(2, 1, std::string(129, 'x')); }), err::illegal_function_call);
  files_.close(2);
  EXPECT_EQ(contents("FERRULE.DIR").size(), 384u) << "record files get no 0x1A";

  files_.open(2, "FERRULE.DIR", FileMode::random, 41);
  EXPECT_EQ(files_.read_record(2, 2), std::string(41, '\0'));
  // With records of 41 bytes the seventh starts at 6 x 41 = 246 and ends before 287. The bytes of
  // c start at 256, so the record holds 10 zeros and then 31 of them.
  EXPECT_EQ(files_.read_record(2, 7), std::string(10, '\0') + std::string(31, 'c'));
  files_.close(2);
  EXPECT_EQ(failure_of([&] { files_.open(2, "X", FileMode::random, 0); }), err::illegal_function_call);
}

TEST_F(PosixFilesTest, AFileThatMayOnlyBeReadStillOpensAsARecordFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  put("locked.txt", std::string(200, 'r'));
  fs::permissions(root_ + "/locked.txt", fs::perms::owner_read);
  files_.open(3, "LOCKED.TXT", FileMode::random);
  // The second record covers bytes 128 to 255 of a file of 200, so 72 come from the file and 56
  // are filled in. The missing write permission shows only at the first write, not at the open.
  EXPECT_EQ(files_.read_record(3, 2), std::string(72, 'r') + std::string(56, '\0'));
  EXPECT_EQ(failure_of([&] { files_.write_record(3, 1, "x"); }), err::disk_write_protect);
  files_.close(3);
  EXPECT_EQ(failure_of([&] { files_.open(3, "LOCKED.TXT", FileMode::output); }), err::disk_write_protect);
}

TEST_F(PosixFilesTest, AFullDiskStopsTheWriteAfterWhatFitAndTheChannelStillCloses) {
  // A file-size limit makes the system refuse bytes as a full disk would.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process when a write passes the limit. Ignored, it lets the
  // write return an error that can be checked.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  files_.open(2, "BIG.CAP", FileMode::output);
  rlimit small = saved;
  // Of 1000 bytes the first write takes 600. The second finds room for 400 of its 600 and fails,
  // and those 400 stay in the file.
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The results are kept and compared only after the limit is lifted, since it binds every file
  // the process writes, the test's own output included if that goes to a file.
  int written = failure_of([&] { files_.write(2, std::string(600, 'a')); });
  int overflow = failure_of([&] { files_.write(2, std::string(600, 'b')); });
  int closing = failure_of([&] { files_.close(2); });  // no room for the 0x1A either
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(overflow, err::disk_full);
  EXPECT_EQ(closing, err::disk_full);
  EXPECT_FALSE(files_.is_open(2));
  EXPECT_EQ(contents("BIG.CAP"), std::string(600, 'a') + std::string(400, 'b')) << "what fit is on disk";
}

// Sorted because a directory is read in no fixed order. Every entry is included, so a temporary
// file left behind fails the comparison. Capitals sort before small letters: Ferrule.def comes
// ahead of drive_b, but ferrule.def after it.
std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(PosixFilesTest, AReplacedFileChangesOnlyWhenItsChannelCloses) {
  put("Ferrule.def", "old\r\n\x1a");
  // These are not the permissions a new file commonly gets, so the check after the close shows
  // that they were carried over from the old file.
  fs::permissions(root_ + "/Ferrule.def", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  files_.open(1, "FERRULE.DEF", FileMode::replace);
  files_.write_items(1, {"new", "pair"});
  // The new text is written elsewhere until the close, so a reader at this point still finds the
  // old file complete.
  EXPECT_EQ(contents("Ferrule.def"), "old\r\n\x1a");
  files_.close(1);
  EXPECT_EQ(contents("Ferrule.def"), "\"new\",\"pair\"\r\n\x1a");
  EXPECT_EQ(fs::status(root_ + "/Ferrule.def").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(entries(root_), (std::vector<std::string>{"Ferrule.def", "drive_b"}));
  // A new file is made the same way.
  files_.open(1, "B:NEW.DEF", FileMode::replace);
  files_.write_line(1, "x");
  files_.close(1);
  EXPECT_EQ(contents("drive_b/NEW.DEF"), "x\r\n\x1a");
  EXPECT_EQ(entries(root_ + "/drive_b"), (std::vector<std::string>{"NEW.DEF"}));
}

TEST_F(PosixFilesTest, AFailureWhileReplacingLeavesTheOldFileWhole) {
  put("ferrule.def", "old\r\n\x1a");
  struct Case {
    const char* what;
    std::function<void()> fail;
  } cases[] = {
      {"a quote the file cannot hold", [&] { files_.write_items(1, {"a\"b"}); }},
      {"a failure the caller saw", [&] { files_.fail_channel(1); }},
  };
  for (const auto& c : cases) {
    files_.open(1, "FERRULE.DEF", FileMode::replace);
    files_.write_items(1, {"half"});
    // The number is not compared, as the two cases need not give the same one. The call only keeps
    // a raised failure from ending the test.
    failure_of(c.fail);
    // The channel stays open and still accepts text after the failure. One later write that
    // succeeds must not make the close put an incomplete file in place.
    files_.write_items(1, {"more"});
    EXPECT_EQ(failure_of([&] { files_.close(1); }), 0) << c.what;
    EXPECT_FALSE(files_.is_open(1));
    EXPECT_EQ(contents("ferrule.def"), "old\r\n\x1a") << c.what;
    EXPECT_EQ(entries(root_), (std::vector<std::string>{"drive_b", "ferrule.def"})) << c.what;
  }
}

TEST_F(PosixFilesTest, AFullDiskWhileReplacingLeavesTheOldFileWhole) {
  put("ferrule.def", std::string(300, 'o'));
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  files_.open(1, "FERRULE.DEF", FileMode::replace);
  rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  int written = failure_of([&] { files_.write(1, std::string(600, 'a')); });
  int overflow = failure_of([&] { files_.write(1, std::string(600, 'b')); });
  int closing = failure_of([&] { files_.close(1); });
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(overflow, err::disk_full);
  // Unlike in the plain output mode, the close succeeds although the disk is full: the new text is
  // given up, not finished, and the old file was never touched.
  EXPECT_EQ(closing, 0);
  EXPECT_FALSE(files_.is_open(1));
  EXPECT_EQ(contents("ferrule.def"), std::string(300, 'o'));
  EXPECT_EQ(entries(root_), (std::vector<std::string>{"drive_b", "ferrule.def"}));
}

// A piece of text appended in part is taken back at the close: the file is as
// it was (its 0x1A included), and one the open created is gone.
TEST_F(PosixFilesTest, AFailedAppendPutsTheFileBackAsItWas) {
  struct Case {
    const char* what;
    std::optional<std::string> before;
  } cases[] = {{"a text file", std::string("old\r\n\x1a")},
               {"a file without its end byte", std::string("old")},
               {"a new file", std::nullopt}};
  for (const auto& c : cases) {
    // With a 0x1A at the end the append writes over it, so putting the file back means restoring
    // that byte. Without one, none may be added.
    if (c.before) put("DUMP.FRL", *c.before);
    files_.open(4, "DUMP.FRL", FileMode::append);
    files_.write_line(4, "half a dump");
    files_.fail_channel(4);
    EXPECT_EQ(failure_of([&] { files_.close(4); }), 0) << c.what;
    EXPECT_FALSE(files_.is_open(4));
    if (c.before) {
      EXPECT_EQ(contents("DUMP.FRL"), *c.before) << c.what;
    } else {
      EXPECT_FALSE(fs::exists(root_ + "/DUMP.FRL")) << c.what;
    }
    // Clears the name for the next round; the last case needs it to be absent at the open.
    // Removing a file that is not there does no harm.
    fs::remove(root_ + "/DUMP.FRL");
  }
}

// A record file written whole: renamed into place at the close, no 0x1A.
TEST_F(PosixFilesTest, ARawReplaceWritesExactlyItsBytesThroughATemporaryFile) {
  put("ferrule.key", "short");
  files_.open(4, "FERRULE.KEY", FileMode::raw_replace);
  files_.write(4, std::string(256, 'k'));
  EXPECT_EQ(contents("ferrule.key"), "short");
  files_.close(4);
  EXPECT_EQ(contents("ferrule.key"), std::string(256, 'k'));
  files_.open(4, "FERRULE.KEY", FileMode::raw_replace);
  files_.write(4, "half");
  files_.fail_channel(4);
  files_.close(4);
  EXPECT_EQ(contents("ferrule.key"), std::string(256, 'k'));
  EXPECT_EQ(entries(root_), (std::vector<std::string>{"drive_b", "ferrule.key"}));
  files_.open(4, "FERRULE.KEY", FileMode::random);
  // The second record covers bytes 128 to 255. Its 7 letters are followed by 121 zeros, and the
  // first 128 bytes keep their k.
  files_.write_record(4, 2, "revised");
  files_.sync(4);
  files_.close(4);
  EXPECT_EQ(contents("ferrule.key"), std::string(128, 'k') + "revised" + std::string(121, '\0'));
  EXPECT_EQ(failure_of([&] { files_.sync(4); }), err::bad_file_number);
}

TEST_F(PosixFilesTest, AFileThatMayOnlyBeReadIsNotReplaced) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  put("locked.txt", "old");
  fs::permissions(root_ + "/locked.txt", fs::perms::owner_read);
  // The refusal has to come from the open. Renaming over a file asks for write permission on the
  // folder, not on the file, so the close alone would have replaced a locked one.
  EXPECT_EQ(failure_of([&] { files_.open(1, "LOCKED.TXT", FileMode::replace); }), err::disk_write_protect);
  EXPECT_EQ(contents("locked.txt"), "old");
}

TEST_F(PosixFilesTest, OnlyPlainFilesAreOpenedAndNothingWaitsOnAPipe) {
  ASSERT_EQ(::mkfifo((root_ + "/pipe.def").c_str(), 0644), 0);
  // Opening a pipe normally waits until something opens its other end, so a plain open here would
  // hang the test instead of failing it.
  for (FileMode mode : {FileMode::input, FileMode::output, FileMode::append, FileMode::random, FileMode::replace})
    EXPECT_EQ(failure_of([&] { files_.open(1, "PIPE.DEF", mode); }), err::bad_file_mode);
  EXPECT_FALSE(files_.is_open(1));
  // The link is judged by what it leads to: a link to a device is refused like the device.
  fs::create_symlink("/dev/null", root_ + "/device.def");
  EXPECT_EQ(failure_of([&] { files_.open(1, "DEVICE.DEF", FileMode::input); }), err::bad_file_mode);
  EXPECT_EQ(failure_of([&] { files_.open(1, "DEVICE.DEF", FileMode::output); }), err::bad_file_mode);
  fs::create_directory(root_ + "/folder.def");
  EXPECT_EQ(failure_of([&] { files_.open(1, "FOLDER.DEF", FileMode::replace); }), err::bad_file_name);
}

TEST_F(PosixFilesTest, ChannelRules) {
  put("one.txt", "1\r\n");
  // Channels run from 1 to 4, so 0 and 5 are the numbers just outside. The last two names are
  // refused for their characters, before any question of whether such a file exists.
  struct Case {
    const char* what;
    std::function<void()> action;
    int error;
  } cases[] = {
      {"channel 0", [&] { files_.open(0, "ONE.TXT", FileMode::input); }, err::bad_file_number},
      {"channel 5", [&] { files_.open(5, "ONE.TXT", FileMode::input); }, err::bad_file_number},
      {"read a closed channel", [&] { files_.read_line(4); }, err::bad_file_number},
      {"length of a closed channel", [&] { files_.length(4); }, err::bad_file_number},
      {"missing file for input", [&] { files_.open(4, "NONE.TXT", FileMode::input); }, err::file_not_found},
      {"bad name", [&] { files_.open(4, "A<B", FileMode::output); }, err::bad_file_name},
      {"wildcard name", [&] { files_.open(4, "*.TXT", FileMode::output); }, err::bad_file_name},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_of(c.action), c.error) << c.what;

  files_.open(1, "ONE.TXT", FileMode::input);
  // The same number stands for two things: a channel already in use, as here, and a file that
  // another channel holds, as below.
  EXPECT_EQ(failure_of([&] { files_.open(1, "TWO.TXT", FileMode::output); }), err::file_already_open);
  EXPECT_EQ(failure_of([&] { files_.write(1, "x"); }), err::bad_file_mode);
  EXPECT_EQ(failure_of([&] { files_.read_record(1, 1); }), err::bad_file_mode);
  files_.open(2, "one.TXT", FileMode::input);  // reading twice is fine
  // The file is recognised whatever case its name was opened with. The check must come before the
  // file is emptied, or the two readers would lose their text.
  EXPECT_EQ(failure_of([&] { files_.open(3, "ONE.TXT", FileMode::output); }), err::file_already_open);
  EXPECT_EQ(failure_of([&] { files_.remove("ONE.TXT"); }), err::file_already_open);
  EXPECT_EQ(contents("one.txt"), "1\r\n") << "a refused output open must not empty the file";
  files_.close_all();
  EXPECT_FALSE(files_.is_open(1));
  EXPECT_FALSE(files_.is_open(2));
  files_.close(1);  // a closed channel is left alone
  files_.open(3, "OUT.TXT", FileMode::output);
  EXPECT_EQ(failure_of([&] { files_.read_item(3); }), err::bad_file_mode);
  EXPECT_EQ(failure_of([&] { files_.write_record(3, 1, "x"); }), err::bad_file_mode);
}

TEST_F(PosixFilesTest, RemoveAndRename) {
  put("old.txt", "x");
  put("taken.txt", "y");
  EXPECT_EQ(failure_of([&] { files_.rename("1", "1"); }), err::file_not_found) << "the disk probe";
  // A rename never replaces a file. A name that differs from the old one only in case finds the
  // file itself, so that is refused as well.
  EXPECT_EQ(failure_of([&] { files_.rename("OLD.TXT", "TAKEN.TXT"); }), err::file_already_exists);
  EXPECT_EQ(failure_of([&] { files_.rename("OLD.TXT", "old.txt"); }), err::file_already_exists);
  // Drives stay apart even where, as here, both folders are on one file system and the system
  // could do the move.
  EXPECT_EQ(failure_of([&] { files_.rename("OLD.TXT", "B:OLD.TXT"); }), err::bad_file_name);
  files_.rename("OLD.TXT", "Renamed.txt");
  EXPECT_FALSE(exists("old.txt"));
  EXPECT_EQ(contents("Renamed.txt"), "x");
  files_.remove("RENAMED.TXT");
  EXPECT_FALSE(exists("Renamed.txt"));
  EXPECT_EQ(failure_of([&] { files_.remove("RENAMED.TXT"); }), err::file_not_found);
  fs::create_directories(root_ + "/adir");
  // A folder is not a file to this call, so it is reported as not found and left in place.
  EXPECT_EQ(failure_of([&] { files_.remove("ADIR"); }), err::file_not_found);
  EXPECT_TRUE(exists("adir"));
}

TEST_F(PosixFilesTest, ListShowsMatchingFilesAndTheFreeBytes) {
  put("data.txt", "");
  put("Notes.TXT", "");
  put("program.exe", "");
  put("a-very-long-name.txt", "");
  put(".hidden.txt", "");
  fs::create_directories(root_ + "/folder.txt");
  put("sub/inside.txt", "");

  auto all = files_.list("A:*.*");
  // Names that fit eight characters and a three-letter extension are shown in capitals; the longer
  // one keeps its case and so sorts last. Hidden files and folders are left out, even where the
  // name matches the pattern.
  EXPECT_EQ(all.names, (std::vector<std::string>{"DATA.TXT", "NOTES.TXT", "PROGRAM.EXE", "a-very-long-name.txt"}));
  EXPECT_EQ(files_.list("*.TXT").names, (std::vector<std::string>{"DATA.TXT", "NOTES.TXT", "a-very-long-name.txt"}));
  EXPECT_EQ(files_.list("A:\\SUB\\*.*").names, (std::vector<std::string>{"INSIDE.TXT"}));
  EXPECT_EQ(files_.list("A:\\SUB").names, (std::vector<std::string>{"INSIDE.TXT"})) << "a folder lists its files";
  // The drive is there but empty, which is a different failure from a drive that is not ready.
  EXPECT_EQ(failure_of([&] { files_.list("B:*.*"); }), err::file_not_found) << "no file matches";
  EXPECT_EQ(failure_of([&] { files_.list("*.DOC"); }), err::file_not_found);

  // The struct keyword is needed because a function has the same name.
  struct statvfs vfs {};
  ASSERT_EQ(::statvfs(root_.c_str(), &vfs), 0);
  std::int64_t free_now = static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
  EXPECT_GT(all.free_bytes, 0);
  EXPECT_NEAR(static_cast<double>(all.free_bytes), static_cast<double>(free_now), 64.0 * 1024 * 1024);
  // Sectors are 512 bytes, so 128 x 1024 of them are the same 64 MiB allowed for the byte count
  // above.
  EXPECT_NEAR(static_cast<double>(files_.free_sectors('a')), static_cast<double>(free_now / 512), 128.0 * 1024);
  // Other processes write meanwhile: the two readings agree within 64 MiB.
  EXPECT_NEAR(static_cast<double>(files_.free_sectors(0)), static_cast<double>(files_.free_sectors('A')), 128.0 * 1024)
      << "drive 0 is the current drive";
}

TEST_F(PosixFilesTest, GetdirAndChdirKeepACurrentFolderPerDrive) {
  put("Work/Inner/file.txt", "inner\r\n");
  put("settings.txt", "top\r\n");
  // Starts with text so that a call that leaves it unwritten is noticed.
  std::string folder = "junk";
  EXPECT_EQ(files_.getdir('A', folder), 0);
  EXPECT_EQ(folder, "") << "the root";

  // The length is given because the constructor would otherwise stop at the NUL: 13 characters of
  // path and the NUL make 14.
  EXPECT_EQ(files_.chdir(std::string("A:\\WORK\\INNER\0", 14)), 0) << "the NUL the caller ends it with";
  EXPECT_EQ(files_.getdir('a', folder), 0);
  // The folder is reported with the case it has on disk, without drive letter or leading
  // backslash.
  EXPECT_EQ(folder, "Work\\Inner");
  files_.open(1, "FILE.TXT", FileMode::input);  // names without a folder are in the current one
  EXPECT_EQ(files_.read_line(1), "inner");
  files_.close(1);
  files_.open(1, "A:\\SETTINGS.TXT", FileMode::input);
  EXPECT_EQ(files_.read_line(1), "top");
  files_.close(1);

  EXPECT_EQ(files_.chdir("A:.."), 0);
  EXPECT_EQ(files_.getdir('A', folder), 0);
  EXPECT_EQ(folder, "Work");
  EXPECT_EQ(files_.getdir('B', folder), 0);
  EXPECT_EQ(folder, "") << "another drive keeps its own folder";

  // Going above the root is refused like a folder that does not exist. Q is not mapped and D is
  // mapped to a missing folder; an open fails alike for both kinds of drive, but here they give
  // different codes.
  struct Case {
    std::string path;
    int result;
  } cases[] = {
      {"A:\\NOWHERE", dos::path_not_found}, {"A:\\WORK\\INNER\\FILE.TXT", dos::path_not_found},
      {"A:\\..", dos::path_not_found},      {"A:\\BAD|NAME", dos::path_not_found},
      {"Q:\\", dos::invalid_drive},         {"D:\\", dos::not_ready},
  };
  for (const auto& c : cases) EXPECT_EQ(files_.chdir(c.path), c.result) << c.path;
  EXPECT_EQ(files_.getdir('A', folder), 0);
  EXPECT_EQ(folder, "Work") << "a failed change leaves the old folder";
  EXPECT_EQ(files_.chdir("\\"), 0);
  EXPECT_EQ(files_.getdir('A', folder), 0);
  EXPECT_EQ(folder, "");
}

TEST(FakeFiles, InjectedFailuresHitTheNamedOperationsOnly) {
  std::string folder;
  {
    // The inner block ends the fake's life, so that the removal of its folder can be checked after
    // it.
    fake::FakeFiles files("B");
    folder = files.folder();
    // The last argument is how many times the failure strikes. Without it, as in the next line, it
    // lasts until the injections are cleared.
    files.inject(fake::FileOp::write, "*.CAP", err::disk_full, 1);
    files.inject(fake::FileOp::open_write, "B:*.*", err::disk_not_ready);

    files.open(2, "LOG.CAP", FileMode::raw_append);
    EXPECT_EQ(failure_of([&] { files.write(2, "lost"); }), err::disk_full);
    files.write(2, "kept");  // the injection was for one write
    files.close(2);
    EXPECT_EQ(files.contents("log.cap"), "kept");

    EXPECT_EQ(failure_of([&] { files.open(1, "B:X.TXT", FileMode::output); }), err::disk_not_ready);
    // Opening a record file counts as an open for writing too.
    EXPECT_EQ(failure_of([&] { files.open(1, "B:Y.DAT", FileMode::random); }), err::disk_not_ready) << "until cleared";
    EXPECT_FALSE(files.is_open(1));
    files.open(1, "A:X.TXT", FileMode::output);  // other drives are fine
    files.close(1);
    files.clear_injections();
    files.open(1, "B:X.TXT", FileMode::output);
    files.close(1);
    EXPECT_TRUE(files.exists("B:X.TXT"));
  }
  EXPECT_FALSE(fs::exists(folder)) << "the folder goes with the fake";
}

TEST(FakeFiles, OpensReadsAndDirectoryResultsCanFail) {
  fake::FakeFiles files;
  files.put("FERRULE.DEF", "\"INITIALIII\"\r\n");
  files.inject(fake::FileOp::open_read, "ferrule.def", err::disk_write_protect, 1);
  // For directory calls the injected number is returned as the result, not raised as a failure.
  files.inject(fake::FileOp::directory, "A:", 21);
  EXPECT_EQ(failure_of([&] { files.open(1, "FERRULE.DEF", FileMode::input); }), err::disk_write_protect);
  // The single injected failure is used up, so the same open now works. Together with the
  // directory result that makes the two failures counted at the end.
  files.open(1, "FERRULE.DEF", FileMode::input);
  EXPECT_EQ(files.read_item(1), "INITIALIII");
  std::string where;
  EXPECT_EQ(files.getdir('A', where), 21);
  EXPECT_EQ(files.failures_injected(), 2);
}

TEST(ErrnoMap, SystemErrorsBecomeFailureNumbers) {
  // The access decides what a refused permission means: EACCES and EPERM are a write-protected
  // disk when writing, but a device error when reading. The system's text for each errno labels a
  // failing row.
  struct Case {
    int errno_value;
    Access access;
    int number;
  } cases[] = {
      {ENOENT, Access::read, err::file_not_found},
      {ENOTDIR, Access::read, err::file_not_found},
      {EEXIST, Access::write, err::file_already_exists},
      {ENOSPC, Access::write, err::disk_full},
      {EDQUOT, Access::write, err::disk_full},
      {EROFS, Access::write, err::disk_write_protect},
      {EACCES, Access::write, err::disk_write_protect},
      {EPERM, Access::write, err::disk_write_protect},
      {EACCES, Access::read, err::device_io_error},
      {EPERM, Access::read, err::device_io_error},
      {EMFILE, Access::read, err::too_many_files},
      {ENFILE, Access::write, err::too_many_files},
      {EIO, Access::read, err::device_io_error},
      {ENAMETOOLONG, Access::read, err::bad_file_name},
      {EISDIR, Access::write, err::bad_file_name},
      {EBADF, Access::read, err::bad_file_number},
      {ENOMEDIUM, Access::read, err::disk_not_ready},
      {ENXIO, Access::read, err::disk_not_ready},
      {EMEDIUMTYPE, Access::read, err::disk_media_error},
      {EUCLEAN, Access::read, err::disk_media_error},
      {ETXTBSY, Access::write, err::file_already_open},
      {EINVAL, Access::write, err::device_io_error},
  };
  for (const auto& c : cases)
    EXPECT_EQ(file_error_number(c.errno_value, c.access), c.number) << std::strerror(c.errno_value);
}

TEST(ErrnoMap, SystemErrorsBecomeDirectoryResultCodes) {
  // No access is passed here, so EACCES and EPERM have one meaning each time. A missing name is a
  // path not found, where the mapping for files says file not found.
  struct Case {
    int errno_value, code;
  } cases[] = {
      {ENOENT, dos::path_not_found}, {ENOTDIR, dos::path_not_found}, {EACCES, dos::access_denied},
      {EPERM, dos::access_denied},   {ENXIO, dos::not_ready},        {EIO, dos::general_failure},
  };
  for (const auto& c : cases) EXPECT_EQ(dos_error_code(c.errno_value), c.code) << std::strerror(c.errno_value);
}

}  // namespace
}  // namespace ferrule::host

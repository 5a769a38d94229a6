// Revising entries, the dialing command and the long-distance numbers,
// clearing entries, and LDAPPEND.DAT read at start-up and written.
#include "dialing/directory_edit.hpp"

#include <gtest/gtest.h>

#include <string>

#include "dialing/ld_file.hpp"
#include "unit/dialing/directory_image.hpp"

namespace ferrule::fake {
namespace {

// Alt-D, "R", then `keys`, then X at the dial prompt.
std::string after_revise(DirectoryRig& rig, const std::string& keys, const std::string& image = fresh_directory()) {
  // The image has to be in place before Alt-D opens the directory. The closing X leaves the
  // screen, so the bytes returned are those of the file after the whole visit.
  rig.files.put("ferrule.dir", image);
  rig.alt_d("R\r" + keys + "X\r");
  EXPECT_EQ(rig.run(), std::nullopt);
  return rig.dir();
}

TEST(ReviseEntry, EnterEverywhereWritesTheRecordBackUnchanged) {
  DirectoryRig rig;
  Rec r = entry_rec("KEEP ME", "555-1212", "1200", "N", "8");
  r.strip_count = 1;
  // The pairs field is 26 characters wide: one pair of 8, then 18 slashes as filler.
  r.strip_pairs = "013/000/" + std::string(18, '/');
  const std::string image = with_entry(fresh_directory(), 3, r);
  // Eight Enters answer name, phone, comm parameters, echo, messages, strip, pacing and the
  // closing question. Comparing the whole image also shows that no other record was touched.
  EXPECT_TRUE(after_revise(rig, "3\r" + std::string(8, '\r'), image) == image);
}

TEST(ReviseEntry, NewValuesAreStoredInTheLayout) {
  DirectoryRig rig;
  // Twelve answers follow the entry number, four more than when Enter accepts everything: the n
  // after the phone number leads to 1200, n, 8 and one further question left at Enter.
  const std::string keys = "2\rMY BBS\r555-1212\rn\r1200\rn\r8\r\ry\rn\r\r:\r\r";
  Rec expected = entry_rec("MY BBS", "555-1212", "1200", "N", "8");
  expected.echo = "Y";
  expected.strip_pairs = std::string(26, '/');
  expected.pacing_chars = ":";
  expected.pacing_length = 1;
  // Four records precede the entries, so entry n is record n + 4 and entry 2 is record 6.
  EXPECT_TRUE(record_of(after_revise(rig, keys), 6) == expected.bytes());
}

// The question names the entry as typed at the revise prompt, not the last answer.
TEST(ReviseEntry, TheClosingQuestionNamesTheEntryAsTyped) {
  DirectoryRig rig;
  rig.files.put("ferrule.dir", fresh_directory());
  // Six Enters and then ":" for the pacing, so a question that wrongly used the latest answer
  // would show a colon. The leading zero of "03" shows that the typed text is used and not the
  // number.
  rig.alt_d("R\r03\r" + std::string(6, '\r') + ":\r");
  rig.to_key_wait(22, "Is entry #");
  EXPECT_EQ(rig.trimmed_row(22), "Is entry #03 ok (y/n)?");
  // "N" asks everything again, and the question still names the entry.
  rig.keyboard.type("n\r" + std::string(7, '\r'));
  rig.to_key_wait(22, "Is entry #");
  EXPECT_EQ(rig.trimmed_row(22), "Is entry #03 ok (y/n)?");
}

TEST(ReviseEntry, AnEntryOfAnotherPageBeepsAtTheRevisePrompt) {
  DirectoryRig rig;
  const int beeps = rig.beeps();
  // Entry 20 is on page two, since a page holds 15 entries. The first X leaves the revise prompt;
  // the one added by `after_revise` leaves the directory.
  EXPECT_TRUE(after_revise(rig, "20\rX\r") == fresh_directory());
  EXPECT_EQ(rig.beeps() - beeps, 1 + 1) << "the screen's beep and the refusal";
}

struct StripCase {
  const char* what;
  std::string keys;  // from "Strip/convert characters (y/n)? "
  int count;
  std::string pairs;
};

class StripDialogue : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripDialogue, StoresTheCountWhereTheFirstDoubleSlashFalls) {
  const StripCase& c = GetParam();
  DirectoryRig rig;
  // Five Enters after the entry number lead to the strip question, and the last two answer the
  // pacing and closing questions. `c.keys` must therefore finish the strip dialogue exactly, or
  // later answers would go to the wrong prompt.
  const std::string keys = "1\r\r\r\r\r\r" + c.keys + "\r\r";
  Rec expected = blank_rec();
  expected.strip_count = c.count;
  expected.strip_pairs = c.pairs;
  const std::string record = record_of(after_revise(rig, keys), 5);
  // These 28 bytes are the strip fields, the count and the 26 characters of pairs. They are
  // compared first because a mismatch here prints just this slice, while the check of the whole
  // record prints no bytes.
  EXPECT_EQ(record.substr(71, 28), expected.bytes().substr(71, 28));
  EXPECT_TRUE(record == expected.bytes());
}

// A pair takes 8 characters, three digits and a slash twice, so the count follows from where the
// filler begins: "013/000/" gives 1, and 24 characters give 3 with two slashes left over. "13/10/"
// has its slashes in the wrong places and is asked for again.
INSTANTIATE_TEST_SUITE_P(
    Directory, StripDialogue,
    ::testing::Values(StripCase{"OnePair", "y\ry\r013/000/\r\r", 1, "013/000/" + std::string(18, '/')},
                      StripCase{"ThreePairs", "y\ry\r013/013/010/000/032/000/\r\r", 3,
                                "013/013/010/000/032/000//"
                                "/"},
                      StripCase{"BadPositionAsksAgain", "y\ry\r13/10/\r\ry\r013/000/\r\r", 1,
                                "013/000/" + std::string(18, '/')},
                      StripCase{"EmptyIsNone", "y\ry\r\r\r", 0, std::string(26, '/')},
                      StripCase{"RetypedAfterN", "y\ry\r999/\rn\r010/000/\r\r", 1, "010/000/" + std::string(18, '/')},
                      StripCase{"OtherKeysAskAgain", "x\rN\r", 0, std::string(26, '/')}),
    [](const ::testing::TestParamInfo<StripCase>& param) { return std::string(param.param.what); });

TEST(RevisePrompt, TheDialingCommandAndClearingEntries) {
  DirectoryRig rig;
  // Entries 5 and 60 lie on the first and the last page, so clearing has to reach beyond the page
  // on display.
  const std::string image = with_entry(fresh_directory(), 5, entry_rec("FIVE", "5"));
  std::string after = after_revise(rig, "M\r\r", with_entry(image, 60, entry_rec("SIXTY", "60")));
  EXPECT_EQ(record_of(after, 2), record_of(fresh_directory(""), 2)) << "Enter empties the dialing command";
  EXPECT_EQ(rig.trimmed_row(1), "===Proceed ...");

  DirectoryRig second;
  second.files.put("ferrule.dir", after);
  // The range runs from 5 to 99, and the upper end beyond the last entry still clears up to 60.
  // Confirming also puts ATDT back in the dialing command that was emptied above.
  second.alt_d("R\rC\r5\r99\ry\rX\r");
  EXPECT_EQ(second.run(), std::nullopt);
  EXPECT_TRUE(second.dir() == fresh_directory()) << "entries 5-60 and ATDT back";

  DirectoryRig third;
  third.files.put("ferrule.dir", after);
  // The same range answered with n must leave both the entries and the emptied dialing command as
  // they were.
  third.alt_d("R\rC\r5\r99\rn\rX\r");
  EXPECT_EQ(third.run(), std::nullopt);
  EXPECT_TRUE(third.dir() == after) << "not sure: nothing changes";
}

TEST(RevisePrompt, ALongDistanceNumberAndItsAppendString) {
  DirectoryRig rig;
  const std::string after = after_revise(rig, "+\r9,555\r,,123\r");
  EXPECT_EQ(record_of(after, 3), record_of(fresh_directory("ATDT", "9,555"), 3));
  EXPECT_EQ(rig.s.dial.ld_plus_append, ",,123");
  // The file holds the plus string and then the minus string on a line each, ended by \x1a. A text
  // with commas is written in quotes so that it reads back as one string; texts without them, such
  // as 1234 below, are written bare.
  EXPECT_EQ(rig.files.contents("LDAPPEND.DAT"), std::string("\",,123\"\r\n\r\n\x1a"));
  read_ld_file(rig.program);
  EXPECT_EQ(rig.s.dial.ld_plus_append, ",,123") << "reads back as typed";
  EXPECT_EQ(rig.s.dial.ld_minus_append, "");
}

TEST(RevisePrompt, AQuoteIsRefusedAtTheAppendPrompt) {
  DirectoryRig rig;
  rig.s.dial.ld_plus_append = "1234";
  // The Enter after "-" passes over the number, and the quote is left out while the characters
  // around it are kept. Quotes delimit a stored text, so one inside it could not be told from the
  // end.
  after_revise(rig, "-\r\rab\"c\r");
  EXPECT_EQ(rig.s.dial.ld_minus_append, "abc");
  // Changing the minus string rewrites the file with the plus string too, so both values must be
  // held in memory by then.
  EXPECT_EQ(rig.files.contents("LDAPPEND.DAT"), std::string("1234\r\nabc\r\n\x1a"));
}

struct LdCase {
  const char* what;
  // No value means that there is no file at all, which differs from an empty string, a file of
  // zero bytes.
  std::optional<std::string> file;
  std::string plus, minus;
  std::string after;  // the file once start-up is done
};

class LdFileAtStartup : public ::testing::TestWithParam<LdCase> {};

TEST_P(LdFileAtStartup, ReadsOrRebuildsIt) {
  const LdCase& c = GetParam();
  ProgramRig rig;
  if (c.file) rig.files.put("LDAPPEND.DAT", *c.file);
  EXPECT_EQ(rig.start(), std::nullopt);
  EXPECT_EQ(rig.s.dial.ld_plus_append, c.plus);
  EXPECT_EQ(rig.s.dial.ld_minus_append, c.minus);
  EXPECT_EQ(rig.files.contents("LDAPPEND.DAT"), c.after);
}

// A file that ends before the second string is rebuilt and nothing of it is used, so the 12 in
// "OneLine" is dropped. An empty first line is a valid empty string: "EmptyPlus" keeps 1234 for
// minus and the file stays as it was.
INSTANTIATE_TEST_SUITE_P(Startup, LdFileAtStartup,
                         ::testing::Values(LdCase{"Missing", std::nullopt, "", "", fresh_ldappend},
                                           LdCase{"Empty", std::string(), "", "", fresh_ldappend},
                                           LdCase{"OneLine", std::string("12\r\n"), "", "", fresh_ldappend},
                                           LdCase{"Fresh", fresh_ldappend, "", "", fresh_ldappend},
                                           LdCase{"EmptyPlus", std::string("\r\n1234\r\n\x1a"), "", "1234",
                                                  std::string("\r\n1234\r\n\x1a")},
                                           LdCase{"Quoted", std::string("\",,123\"\r\n#9\r\n\x1a"), ",,123", "#9",
                                                  std::string("\",,123\"\r\n#9\r\n\x1a")}),
                         [](const ::testing::TestParamInfo<LdCase>& param) { return std::string(param.param.what); });

TEST(LdFileAtStartup, AFolderThatCannotBeWrittenLeavesBothStringsEmpty) {
  ProgramRig rig;
  // There is no file to read, so start-up tries to make one and meets the write protection. That
  // must not stop the program: it ends up paused with two empty strings.
  rig.files.inject(FileOp::open_write, "LDAPPEND.DAT", err::disk_write_protect);
  EXPECT_EQ(rig.start(), std::nullopt);
  EXPECT_EQ(rig.s.dial.ld_plus_append, "");
  EXPECT_EQ(rig.s.dial.ld_minus_append, "");
  EXPECT_FALSE(rig.files.exists("LDAPPEND.DAT"));
  EXPECT_TRUE(rig.paused_at_top());
}

}  // namespace
}  // namespace ferrule::fake

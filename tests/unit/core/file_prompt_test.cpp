// The file prompt: options, first keys, the pacing offer, "?" queries and open failures.
#include "core/file_prompt.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/program_rig.hpp"

namespace ferrule::fake {
namespace {

// A terminal that is set up, with DATA.TXT on the disk, so that a transmission of that name can
// open its file.
struct PromptRig : ProgramRig {
  PromptRig() {
    set_up_terminal();
    files.put("DATA.TXT", "data");
  }
  // The prompt of `command` (a scan code) with `keys` typed ahead, on the test's thread.
  bool ask(int command, std::string_view keys) {
    // The prompt learns from this scan code whether it serves a transmission or a receive, so it
    // is set before the call. The keys must hold all the replies the prompt will ask for; the
    // result is true when a file was opened and false when the prompt was cancelled.
    s.entry.scan_code = command;
    keyboard.type(keys);
    return ask_file_spec(program);
  }
  bool shown(const std::string& text) const { return screen.shows(text); }
};

const std::string eight_bits = "*** Automatically converting to 8 DATA BITS for binary or XMODEM ***";

// The typed text comes without its Enter, which the test adds. The remembered specification keeps
// the option as typed, in capitals, even where the file name has lost it.
struct OptionCase {
  const char* name;
  const char* typed;
  const char* file_spec;
  const char* xmit_option;
  const char* pacing_prompt;
  double pacing_delay;
  const char* remembered;
};

class TransmitOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(TransmitOptions, SplitOffAndSetForTheTransmission) {
  const OptionCase& c = GetParam();
  PromptRig rig;
  ASSERT_TRUE(rig.ask(scan::alt_t, std::string(c.typed) + "\r"));
  EXPECT_EQ(rig.s.prompt.file_spec, c.file_spec);
  EXPECT_EQ(rig.s.transfer.transmit_file, c.file_spec);
  EXPECT_EQ(rig.s.modes.xmit_option, c.xmit_option);
  EXPECT_EQ(rig.s.prompt.pacing_prompt, c.pacing_prompt);
  EXPECT_DOUBLE_EQ(rig.s.prompt.pacing_delay, c.pacing_delay);
  EXPECT_EQ(rig.s.prompt.last_transmit_spec, c.remembered);
  EXPECT_TRUE(rig.files.is_open(transmit_channel));
  const std::string option = c.xmit_option;
  // Binary and XMODEM need all eight bits of a byte, so the notice must come with these two and
  // stay away with the others.
  EXPECT_EQ(rig.shown(eight_bits), option == "B" || option == "X");
  // The rule is 18 signs longer than the file specification: for A:DATA.TXT, 10 + 18 = 28 signs
  // and then a blank.
  EXPECT_TRUE(rig.shown(std::string(std::string(c.file_spec).size() + 18, '=') + " "));
}

// What follows =P is kept as text and also read as a number. "1.5" gives a delay of 1.5 seconds,
// while "OK" has no leading number and leaves the delay at 0, so it serves as a prompt to wait
// for. An unknown option such as Q is cut off the name and sets nothing, yet stays in the
// remembered text.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransmitOptions,
    ::testing::Values(OptionCase{"Plain", "data.txt", "A:DATA.TXT", "", "", 0, "A:DATA.TXT"},
                      OptionCase{"Xmodem", "data.txt=x", "A:DATA.TXT", "X", "", 0, "A:DATA.TXT=X"},
                      OptionCase{"Binary", "DATA.TXT=B", "A:DATA.TXT", "B", "", 0, "A:DATA.TXT=B"},
                      OptionCase{"PacingEmpty", "DATA.TXT=P", "A:DATA.TXT", "P", "", 0, "A:DATA.TXT=P"},
                      OptionCase{"PacingSeconds", "DATA.TXT=P2", "A:DATA.TXT", "P", "2", 2, "A:DATA.TXT=P2"},
                      OptionCase{"PacingFraction", "DATA.TXT=P1.5", "A:DATA.TXT", "P", "1.5", 1.5, "A:DATA.TXT=P1.5"},
                      OptionCase{"PacingPrompt", "DATA.TXT=Pok", "A:DATA.TXT", "P", "OK", 0, "A:DATA.TXT=POK"},
                      OptionCase{"UnknownIgnored", "DATA.TXT=Q", "A:DATA.TXT", "", "", 0, "A:DATA.TXT=Q"},
                      OptionCase{"DriveKept", "a:data.txt", "A:DATA.TXT", "", "", 0, "A:DATA.TXT"}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(FilePrompt, APathWithoutDriveGetsTheLoggedDrive) {
  PromptRig rig;
  rig.files.put("A.TXT", "a");
  rig.s.settings.logged_drive = "A:";
  // The typed reply is \a.txt; the drive goes in front of the backslash, so the path stays rooted.
  ASSERT_TRUE(rig.ask(scan::alt_t, "\\a.txt\r"));
  EXPECT_EQ(rig.s.prompt.file_spec, "A:\\A.TXT");
}

// A receive's binary option is its own: a running transmission keeps its way of sending.
TEST(FilePrompt, ReceiveKeepsItsOptionsApartFromATransmission) {
  PromptRig rig;
  // Stands for a transmission already under way, which the receive prompt must leave as it is.
  rig.s.modes.xmit_option = "P";
  ASSERT_TRUE(rig.ask(scan::alt_r, "cap.txt=b\r"));
  EXPECT_TRUE(rig.s.prompt.recv_binary);
  EXPECT_EQ(rig.s.modes.xmit_option, "P");
  EXPECT_EQ(rig.s.transfer.capture_file, "A:CAP.TXT");
  EXPECT_EQ(rig.s.prompt.last_receive_spec, "A:CAP.TXT=B");
  EXPECT_TRUE(rig.shown(eight_bits));
  EXPECT_TRUE(rig.files.is_open(capture_channel));
}

TEST(FilePrompt, XmodemTurnsStrippingOffOnce) {
  PromptRig rig;
  rig.s.settings.strip_count = 2;
  ASSERT_TRUE(rig.ask(scan::alt_r, "NEW.BIN=X\r"));
  EXPECT_EQ(rig.s.modes.recv_option, "X");
  // The setting itself goes to 0. XMODEM blocks carry exact bytes, and replacing characters in
  // them would spoil the file.
  EXPECT_EQ(rig.s.settings.strip_count, 0);
  EXPECT_TRUE(rig.shown("*** Stripping disabled for XMODEM ***"));
}

struct CancelCase {
  const char* name;
  std::string keys;
};

class Cancels : public ::testing::TestWithParam<CancelCase> {};

TEST_P(Cancels, OpenNothing) {
  PromptRig rig;
  EXPECT_FALSE(rig.ask(scan::alt_t, GetParam().keys));
  EXPECT_TRUE(rig.shown("===CANCELLED==="));
  EXPECT_FALSE(rig.files.is_open(transmit_channel));
  EXPECT_EQ(rig.s.transfer.transmit_file, "");
}

// Enter or Backspace as the first key cancels at once. The other two end with an empty reply: in
// one the typed character is rubbed out, in the other the space bar finds no earlier specification
// to recall.
INSTANTIATE_TEST_SUITE_P(Keys, Cancels,
                         ::testing::Values(CancelCase{"Enter", "\r"}, CancelCase{"Backspace", "\b"},
                                           CancelCase{"SpaceRubbedOut", "x\b\r"}, CancelCase{"EmptyRecall", " \b\r"}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(FilePrompt, AnExtendedKeyFirstBeepsAndWaitsWithoutANewPrompt) {
  PromptRig rig;
  // Queued ahead of the reply, so the prompt meets this key first.
  rig.keyboard.press_extended(scan::alt_z);
  const int beeps = rig.beeps();
  ASSERT_TRUE(rig.ask(scan::alt_t, "DATA.TXT\r"));
  EXPECT_EQ(rig.beeps(), beeps + 1);
  // Three blanks, the 14 characters of "specification:", the 8 of the name and two blanks make 27.
  // The reply stands behind the first prompt on row 1, so no second prompt was printed.
  EXPECT_EQ(rig.row(1).substr(0, 27), "   specification:DATA.TXT  ");
}

TEST(FilePrompt, FunctionKeysStartTheReplyAndTheirCarriageReturnEndsIt) {
  PromptRig rig;
  rig.s.keys.func_key(1) = "DATA";
  rig.s.keys.func_key(22) = "DATA.TXT\r";  // Shift-F2
  rig.keyboard.press_extended(scan::f1);
  // The key's "DATA" and the typed ".TXT" join into one reply.
  ASSERT_TRUE(rig.ask(scan::alt_t, ".TXT\r"));
  EXPECT_EQ(rig.s.prompt.file_spec, "A:DATA.TXT");
  rig.keyboard.press_extended(scan::shift_f1 + 1);
  // No keys are typed here: the carriage return at the end of the key's text has to finish the
  // reply.
  ASSERT_TRUE(rig.ask(scan::alt_t, ""));
  EXPECT_EQ(rig.s.prompt.file_spec, "A:DATA.TXT");
}

TEST(FilePrompt, TheSpaceBarRecallsTheCommandsLastSpecification) {
  PromptRig rig;
  // The two commands remember different files, so a recall from the wrong one shows up. The =B in
  // the recalled text must be split off again, just as if it had been typed.
  rig.s.prompt.last_transmit_spec = "A:DATA.TXT=B";
  rig.s.prompt.last_receive_spec = "A:OTHER.TXT";
  ASSERT_TRUE(rig.ask(scan::alt_t, " \r"));
  EXPECT_EQ(rig.s.prompt.file_spec, "A:DATA.TXT");
  EXPECT_EQ(rig.s.modes.xmit_option, "B");
}

TEST(FilePrompt, ThePacingInForceIsOfferedOnceOnThePromptRow) {
  PromptRig rig;
  rig.s.settings.active_pacing = "=P>";
  const int beeps = rig.beeps();
  // The first Enter ends the name and brings the offer; the second accepts it.
  ASSERT_TRUE(rig.ask(scan::alt_t, "data.txt\r\r"));
  // The prompt text takes 17 columns and "A:DATA.TXT=P>" takes 13, so column 31 is the first
  // blank. The offer extends the same row and doesn't start a new one.
  EXPECT_EQ(rig.row(1).substr(0, 31), "   specification:A:DATA.TXT=P> ");
  EXPECT_EQ(rig.beeps(), beeps + 1);
  EXPECT_EQ(rig.s.modes.xmit_option, "P");
  EXPECT_EQ(rig.s.prompt.pacing_prompt, ">");
  EXPECT_EQ(rig.s.prompt.last_transmit_spec, "A:DATA.TXT=P>");
}

TEST(FilePrompt, ThePacingOfferCanBeRubbedOut) {
  PromptRig rig;
  rig.s.settings.active_pacing = "=P>";
  // Three backspaces remove the three characters of "=P>". The Enter after them must go through
  // without the offer coming back.
  ASSERT_TRUE(rig.ask(scan::alt_t, "data.txt\r\b\b\b\r"));
  EXPECT_EQ(rig.s.modes.xmit_option, "");
}

struct QueryCase {
  const char* name;
  const char* typed;
  bool listed;  // DATA.TXT among the names
};

class Queries : public ::testing::TestWithParam<QueryCase> {};

TEST_P(Queries, ListTheMatchesAndTheFreeSpaceThenAskAgain) {
  const QueryCase& c = GetParam();
  PromptRig rig;
  rig.files.put("NOTES.DOC", "n");
  // The first Enter sends the query; the second is an empty reply to the prompt that follows,
  // which cancels and makes the result false.
  EXPECT_FALSE(rig.ask(scan::alt_t, std::string(c.typed) + "\r\r"));
  EXPECT_EQ(rig.shown("DATA.TXT"), c.listed);
  EXPECT_EQ(rig.shown("*** File(s) not found. Try again."), !c.listed);
  // The free space is expected even when no name matched.
  EXPECT_TRUE(rig.shown("Space available on the disk is "));
  EXPECT_TRUE(rig.shown(" Bytes of free disk space"));
  EXPECT_TRUE(rig.shown("===CANCELLED==="));
}

INSTANTIATE_TEST_SUITE_P(Specs, Queries,
                         ::testing::Values(QueryCase{"All", "?", true}, QueryCase{"Drive", "?a:", true},
                                           QueryCase{"DriveAfterBlank", "? A:", true},
                                           QueryCase{"Pattern", "?*.TXT", true}, QueryCase{"NoMatch", "?*.BAK", false},
                                           // No drive G: the free space is the current drive's.
                                           QueryCase{"UnknownDrive", "?G:", false}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(FilePrompt, ADriveThatIsNotReadyEndsTheFreeSpaceDisplay) {
  PromptRig rig;
  // The failure hits the directory listing, and the display must end there without going on to a
  // free space figure.
  rig.files.inject(FileOp::directory, err::disk_not_ready);
  EXPECT_FALSE(rig.ask(scan::alt_t, "?\r\r"));
  EXPECT_TRUE(rig.shown("DISK  *NOT*  READY!"));
  EXPECT_FALSE(rig.shown("Space available"));
}

TEST(FilePrompt, AFreeSpaceFigureIsAnExactInteger) {
  PromptRig rig;
  // With 512 bytes to a sector this is 9876543211 * 512 = 5056790124032 bytes, which has to appear
  // digit for digit and without an exponent.
  rig.files.set_free_sectors(9'876'543'211);  // beyond 32 bits and a double's short form
  show_free_space(rig.program, "A:");
  EXPECT_TRUE(rig.shown("Space available on the disk is 5056790124032 Bytes of free disk space"));
}

// The last field tells whether the extra hint about too many files belongs to this error.
struct OpenFailure {
  const char* name;
  int error;
  const char* message;
  bool too_many;
};

class OpenFailures : public ::testing::TestWithParam<OpenFailure> {};

// The prompt starts again without the heading; the options of the failed try stay.
TEST_P(OpenFailures, AreReportedAndThePromptStartsAgain) {
  const OpenFailure& c = GetParam();
  PromptRig rig;
  // The failure applies to one open, so the second try in the same call can succeed.
  rig.files.inject(FileOp::open_read, c.error, 1);
  ASSERT_TRUE(rig.ask(scan::alt_t, "DATA.TXT=B\rDATA.TXT\r"));
  EXPECT_TRUE(rig.shown(c.message));
  EXPECT_EQ(rig.shown("*** Either too many files, or"), c.too_many);
  // The second reply names no option, so this B can only come from the first one.
  EXPECT_EQ(rig.s.modes.xmit_option, "B");
  EXPECT_TRUE(rig.files.is_open(transmit_channel));
}

// An error without a text of its own leaves its place in the message empty, which is why the last
// case has two blanks before "Try again."
INSTANTIATE_TEST_SUITE_P(
    Errors, OpenFailures,
    ::testing::Values(OpenFailure{"NotFound", err::file_not_found, "*** File not found. Try again.", false},
                      OpenFailure{"TooMany", err::too_many_files, "*** Not a valid file name. Try again.", true},
                      OpenFailure{"WriteProtect", err::disk_write_protect, "*** Disk is write protected. Try again.",
                                  false},
                      OpenFailure{"NotADiskFile", err::bad_file_mode, "*** Not a disk file. Try again.", false},
                      OpenFailure{"Other", err::file_already_open, "***  Try again.", false}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(FilePrompt, AMissingFileToTransmitIsNotFound) {
  PromptRig rig;
  EXPECT_FALSE(rig.ask(scan::alt_t, "MISSING.TXT\r\r"));
  EXPECT_TRUE(rig.shown("*** File not found. Try again."));
  // Opening a file to transmit must not create it as a side effect.
  EXPECT_FALSE(rig.files.exists("MISSING.TXT"));
}

// The answer is one key, without Enter: the sender is waiting meanwhile.
TEST(FilePrompt, AnXmodemReceiveAsksBeforeItReplacesAFile) {
  PromptRig rig;
  rig.files.put("OLD.BIN", "keep");
  // The N alone refuses. The Enter after it answers the prompt that starts again, and being empty
  // it cancels, so the result is false.
  EXPECT_FALSE(rig.ask(scan::alt_r, "OLD.BIN=X\rN\r"));
  EXPECT_TRUE(rig.shown("*** File exists. Replace it? (Y/N) N"));
  // The old contents must survive a refusal, so the file can't be opened for output before the
  // answer is in.
  EXPECT_EQ(rig.files.contents("OLD.BIN"), "keep");
  EXPECT_FALSE(rig.files.is_open(capture_channel));
  // No Enter follows the y: the single key has to be enough to open the file.
  ASSERT_TRUE(rig.ask(scan::alt_r, "OLD.BIN=X\ry"));
  EXPECT_TRUE(rig.shown("*** File exists. Replace it? (Y/N) y"));
  EXPECT_TRUE(rig.files.is_open(capture_channel));
  EXPECT_EQ(rig.s.modes.recv_option, "X");
}

TEST(FilePrompt, AnXmodemReceiveIntoAnEmptyOrNewFileDoesNotAsk) {
  PromptRig rig;
  // The file exists but holds no bytes, so replacing it loses nothing. No answer is queued for a
  // question.
  rig.files.put("EMPTY.BIN", "");
  ASSERT_TRUE(rig.ask(scan::alt_r, "EMPTY.BIN=X\r"));
  EXPECT_FALSE(rig.shown("Replace it?"));
}

TEST(LeadingNumber, TakesTheNumberAtTheStart) {
  EXPECT_DOUBLE_EQ(leading_number("2"), 2);
  // A leading blank is skipped and reading stops at the first character that doesn't belong to the
  // number. Without a number the result is 0, so a caller can't tell that from a real 0 by the
  // value alone.
  EXPECT_DOUBLE_EQ(leading_number(" 1.5s"), 1.5);
  EXPECT_DOUBLE_EQ(leading_number(">"), 0);
  EXPECT_DOUBLE_EQ(leading_number(""), 0);
  EXPECT_DOUBLE_EQ(leading_number("300"), 300);
}

}  // namespace
}  // namespace ferrule::fake

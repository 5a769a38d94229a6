// The defaults file: its bytes, start-up's load / re-initialise / rebuild
// paths, disk trouble while it is read or written, and what the parse makes
// of each value.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/program.hpp"
#include "errors/error_trap.hpp"
#include "platform/failure.hpp"
#include "settings/defaults.hpp"
#include "support/program_rig.hpp"
#include "unit/settings/builtin_defaults_file.hpp"

namespace ferrule::fake {
namespace {

// The failures below are injected under the name "FERRULE.DEF" and still strike this lower-case
// file, so upper and lower case make no difference there.
const std::string name = "ferrule.def";
const std::string marker_line = "\"INITIALIII\"\r\n";
const std::string message = "*** Re-initializing Default File ***";

// `file` (the built-in one unless named) with line `line` (2..30 for the pairs) replaced.
std::string with_line(int line, const std::string& text, const std::string& file = builtin_file) {
  std::string out;
  int n = 1;
  std::size_t at = 0;
  while (at < file.size()) {
    std::size_t end = file.find("\r\n", at);
    // What follows the last line end is the single end-of-file character 0x1A. It is copied as it
    // stands, without a line end and without being counted as a line.
    if (end == std::string::npos) {
      out += file.substr(at);
      break;
    }
    // The +2 takes the line end along with a kept line, while a replaced line gets a new one. The
    // caller's text must therefore come without its own.
    out += n == line ? text + "\r\n" : file.substr(at, end + 2 - at);
    at = end + 2;
    ++n;
  }
  return out;
}

// Nothing is escaped, so a quote inside a label or value would end the quoted text early. Commas
// are fine, because they stand between the quotes.
std::string pair_line(const std::string& label, const std::string& value) {
  return "\"" + label + "\",\"" + value + "\"";
}

// Start-up clears the screen after its messages: look at it every few
// milliseconds of virtual time while it runs.
class Watch {
 public:
  // Has to be built before start() so that the first look is already scheduled when the program
  // begins to run. The scheduled callback holds a pointer to this object, which must live as long
  // as the world's time is moved on.
  explicit Watch(ProgramRig& rig) : rig_(rig) { arm(); }
  const std::string& seen() const { return seen_; }
  // Also looks at the present screen, which covers text that appeared after the last look. Rows
  // are joined with line ends, so a text that runs over two rows is not found in seen_.
  bool saw(const std::string& text) const { return seen_.find(text) != std::string::npos || rig_.screen.shows(text); }

 private:
  void arm() {
    // Each look schedules the next one until left_ is used up. 400 looks, 5 ms apart, cover the
    // first 2 seconds of virtual time, and after that the chain of events ends.
    rig_.world.after(5ms, [this] {
      for (int r = 1; r <= 25; ++r) seen_ += rig_.row(r) + "\n";
      if (--left_ > 0) arm();
    });
  }
  ProgramRig& rig_;
  std::string seen_;
  int left_ = 400;
};

TEST(DefaultsFile, BuiltInValuesAreWrittenByteForByte) {
  // Guards the expected text itself: a slip made while editing the literal is caught here before
  // it can be mistaken for a fault in the program.
  ASSERT_EQ(builtin_file.size(), 587u);
  // No file is put in the folder, so start-up has to write one, and its bytes are compared with
  // the literal.
  ProgramRig rig;
  Watch watch(rig);
  EXPECT_EQ(rig.start(), std::nullopt);
  EXPECT_EQ(rig.files.contents(name), builtin_file);
}

TEST(DefaultsFile, ItemsByNameStandAtTheirPlaceInTheFile) {
  ProgramRig rig;
  // Fills the items directly without a start-up, so the checks depend neither on a file nor on the
  // line.
  set_builtin_defaults(rig.program);
  const std::vector<std::pair<DefaultsItem, std::string>> cases{
      {DefaultsItem::baud_rate, "Baud rate"},      {DefaultsItem::replace_3, "REPLACE #3"},
      {DefaultsItem::print_width, "Print width"},  {DefaultsItem::comm_port, "Comm. port"},
      {DefaultsItem::cr_substitute, "C/R subst."},
  };
  for (const auto& [item, label] : cases) {
    EXPECT_EQ(rig.s.defaults.defaults_label(index_of(item)), label);
    EXPECT_EQ(rig.s.defaults.defaults_value(index_of(item)), builtin_value(item)) << label;
  }
  // Items are counted from 1, so the index of the last one is also their number, 29.
  EXPECT_EQ(index_of(DefaultsItem::cr_substitute), defaults_item_count);
}

TEST(NumericValue, ReadsTheDecimalNumberAtTheStart) {
  // Reading stops at the first character that cannot continue a decimal number: "0x9" gives 0 and
  // "1e" gives 1, as its exponent has no digits. Halves go to the even neighbour, so 2.5 becomes 2
  // and 3.5 becomes 4. Results are held to 16 bits, which turns 40000 into 32767.
  const std::vector<std::pair<std::string, int>> cases{
      {"0x9", 0},   {"0X10", 0},   {"  42abc", 42}, {"-7", -7},     {"+3", 3},        {".5", 0},        {"2.5", 2},
      {"3.5", 4},   {"1e3", 1000}, {"1e", 1},       {"12e+1", 120}, {"", 0},          {"nan", 0},       {"- 4", 0},
      {"-2.5", -2}, {"-3.5", -4},  {"-0.4", 0},     {"-7.6", -8},   {"40000", 32767}, {"-1e9", -32768},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(numeric_value(text), value) << text;
}

TEST(DefaultsFile, MissingFileIsRebuiltSilently) {
  ProgramRig rig;
  // The message could have been cleared again by the time start() returns, so its absence must be
  // checked over the whole start-up and not just on the final screen.
  Watch watch(rig);
  EXPECT_EQ(rig.start(), std::nullopt);
  EXPECT_FALSE(watch.saw(message));
  EXPECT_EQ(rig.s.line.comm_device, "COM1:300,E,7,1,CS,DS");
  EXPECT_EQ(rig.serial.link().speed(), 300);
  EXPECT_EQ(rig.s.settings.connect_prompt, "CONNECT");
  EXPECT_EQ(rig.s.settings.cr_substitute, "}");
  EXPECT_EQ(rig.s.settings.fg_color, 7);
  EXPECT_EQ(rig.s.settings.hi_color, 15);
  EXPECT_EQ(rig.s.settings.margin_width, 70);
  EXPECT_EQ(rig.s.settings.redial_delay, 20);
  EXPECT_TRUE(rig.s.settings.line25_help);
  // Both ports follow from the "COM1:" in the comm. port item. The second adapter gives 0x2FB and
  // 0x2FD instead.
  EXPECT_EQ(rig.s.line.uart_lcr_port, 0x3FB);
  EXPECT_EQ(rig.s.line.uart_lsr_port, 0x3FD);
}

TEST(DefaultsFile, AGoodFileIsLoadedAndPutInForce) {
  ProgramRig rig;
  Watch watch(rig);
  const std::string file = with_line(3, pair_line("Parity", "N"), with_line(2, pair_line("Baud rate", "1200")));
  rig.files.put(name, with_line(4, pair_line("Data bits", "8"), file));
  EXPECT_EQ(rig.start(), std::nullopt);
  EXPECT_FALSE(watch.saw(message));
  EXPECT_EQ(rig.s.line.baud_rate, "1200");
  EXPECT_EQ(rig.s.line.comm_device, "COM1:1200,N,8,1,CS,DS");
  EXPECT_EQ(rig.serial.link().speed(), 1200);
  EXPECT_EQ(rig.serial.link().settings().data_bits, 8);
  EXPECT_EQ(rig.serial.link().settings().parity, 'N');
  // Loading does not write the file again.
  EXPECT_EQ(rig.files.contents(name), with_line(4, pair_line("Data bits", "8"), file));
}

// Holds the complete bytes of a file that start-up must turn down, whether the markers are wrong
// or the file is cut short.
struct DamageCase {
  const char* name;
  std::string file;
};

class DamagedFile : public ::testing::TestWithParam<DamageCase> {};

// Every kind of damage must end the same way: the message is shown, the file is written anew and
// the line is open with the built-in parameters. The baud rate is checked too, since one case
// carries 1200 in an otherwise readable pair.
TEST_P(DamagedFile, IsReinitialisedWithTheMessage) {
  ProgramRig rig;
  Watch watch(rig);
  rig.files.put(name, GetParam().file);
  EXPECT_EQ(rig.start(), std::nullopt);
  EXPECT_TRUE(watch.saw(message)) << rig.screen.dump();
  EXPECT_EQ(rig.files.contents(name), builtin_file);
  EXPECT_EQ(rig.s.line.baud_rate, "300");
  EXPECT_EQ(rig.s.line.comm_device, "COM1:300,E,7,1,CS,DS");
  EXPECT_TRUE(rig.serial.is_open());
  EXPECT_EQ(rig.serial.link().speed(), 300);
}

std::string cut_after_pairs(int pairs, const std::string& file) {
  std::size_t at = 0;
  // Counts pairs + 1 line ends, because the marker line comes before the first pair. With 29, the
  // marker and all pairs stay and only the closing marker is lost. The file must have that many
  // line ends, as the result of find is not checked.
  for (int n = 0; n < pairs + 1; ++n) at = file.find("\r\n", at) + 2;
  return file.substr(0, at);
}

// The two cuts after pair 29 differ only in the 0x1A at the end: a missing closing marker must be
// noticed whether the file stops with that character or just stops.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedFile,
    ::testing::Values(DamageCase{"WrongFirstMarker", "\"INITIALII\"\r\n" + builtin_file.substr(marker_line.size())},
                      DamageCase{"WrongLastMarker", with_line(31, "\"INITIAL\"")},
                      DamageCase{"CutAfterPair29", cut_after_pairs(29, builtin_file) + "\x1a"},
                      DamageCase{"CutAfterPair29WithoutEnd", cut_after_pairs(29, builtin_file)},
                      DamageCase{"CutInsideThePairs", cut_after_pairs(12, builtin_file) + "\x1a"},
                      DamageCase{"Empty", ""}, DamageCase{"OnlyTheMarker", marker_line + "\x1a"},
                      // 1200 in a file whose closing marker is wrong: nothing of it stays in force.
                      DamageCase{"ChangedValueAndWrongMarker",
                                 with_line(31, "\"initialiii\"", with_line(2, pair_line("Baud rate", "1200")))}),
    [](const ::testing::TestParamInfo<DamageCase>& p) { return std::string(p.param.name); });

// `line` counts lines of the file, so it is the item number plus one: 27 is the comm. port, item
// 26.
struct RefusedCase {
  const char* name;
  int line;  // of the file
  std::string pair;
};

class RefusedLine : public ::testing::TestWithParam<RefusedCase> {};

// These files have good markers and can be read to the end. The values are found wrong only when
// the line has to work with them, yet the outcome is the same as for a damaged file, and the
// program goes on to its title screen.
TEST_P(RefusedLine, ReinitialisesTheFileAndStartsWithTheBuiltInLine) {
  ProgramRig rig;
  Watch watch(rig);
  rig.files.put(name, with_line(GetParam().line, GetParam().pair));
  EXPECT_EQ(rig.start(), std::nullopt);
  EXPECT_TRUE(watch.saw(message));
  EXPECT_EQ(rig.files.contents(name), builtin_file);
  EXPECT_EQ(rig.s.line.comm_device, "COM1:300,E,7,1,CS,DS");
  EXPECT_TRUE(rig.serial.is_open());
  EXPECT_EQ(rig.serial.link().speed(), 300);
  EXPECT_EQ(rig.row(1).substr(0, 14), "===Proceed ...");
}

// 450 is refused as a stored rate although the line can run at it: the parameter screen opens at
// 300 and then changes the divisor. The other rows each spoil one further part of the open string.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedLine,
                         ::testing::Values(RefusedCase{"FourFiftyBaud", 2, pair_line("Baud rate", "450")},
                                           RefusedCase{"NoSuchParity", 3, pair_line("Parity", "X")},
                                           RefusedCase{"NineDataBits", 4, pair_line("Data bits", "9")},
                                           RefusedCase{"ThreeStopBits", 5, pair_line("Stop bits", "3")},
                                           RefusedCase{"NoSuchPort", 27, pair_line("Comm. port", "COM3:")},
                                           RefusedCase{"NoSuchOption", 28, pair_line("Comm. init.", ",CS,XX")}),
                         [](const ::testing::TestParamInfo<RefusedCase>& p) { return std::string(p.param.name); });

TEST(DefaultsFile, AModemSignalMissingPastItsWaitReinitialisesTheFile) {
  ProgramRig rig;
  Watch watch(rig);
  // The signals stay like this for the whole test. ",CS500,DS" asks for a limited wait and fails,
  // while the built-in ",CS,DS" gives no number and opens with the very same signals.
  rig.serial.link().set_signals({false, true, true});
  rig.files.put(name, with_line(28, pair_line("Comm. init.", ",CS500,DS")));
  EXPECT_EQ(rig.start(), std::nullopt);
  EXPECT_TRUE(watch.saw(message));
  EXPECT_EQ(rig.files.contents(name), builtin_file);
  EXPECT_TRUE(rig.serial.is_open());
}

TEST(DefaultsFile, ABusyPortEndsTheProgramAndKeepsTheUsersFile) {
  ProgramRig rig;
  Watch watch(rig);
  const std::string users = with_line(2, pair_line("Baud rate", "1200"));
  rig.files.put(name, users);
  // A busy device is no fault of the file, so the file must not be replaced. The program ends with
  // code 1 and shows the reason, and the user's 1200 baud is still stored for the next start.
  rig.serial.link().fail_next_open("/dev/ttyS0: device busy");
  EXPECT_EQ(rig.start(), 1);
  EXPECT_EQ(rig.files.contents(name), users);
  EXPECT_FALSE(watch.saw(message));
  EXPECT_TRUE(watch.saw("*** This program requires that you have a serial port."));
  EXPECT_TRUE(watch.saw("/dev/ttyS0: device busy"));
}

TEST(DefaultsFile, NoAdapterEndsTheProgramInsteadOfRebuildingAgainAndAgain) {
  ProgramRig rig;
  Watch watch(rig);
  // There is no defaults file here either, so the values in use are the built-in ones. Writing
  // them again could not produce an adapter, which is why the start has to end instead of going
  // round.
  rig.serial.link().set_adapter_present(1, false);
  EXPECT_EQ(rig.start(), 1);
  EXPECT_FALSE(watch.saw(message));
  EXPECT_TRUE(watch.saw("*** This program requires that you have a serial port."));
}

TEST(DefaultsFile, ComTwoWithoutADeviceSaysHowToGiveItOne) {
  ProgramRig rig;
  Watch watch(rig);
  const std::string users = with_line(27, pair_line("Comm. port", "COM2:"));
  rig.files.put(name, users);
  // The file is sound and names a port that has no device. It is kept, and the user is told both
  // ways out: give COM2: a device, or choose COM1: in the file.
  rig.serial.link().set_adapter_present(2, false);
  EXPECT_EQ(rig.start(), 1);
  EXPECT_TRUE(watch.saw("*** This program requires that you have a serial port."));
  EXPECT_TRUE(watch.saw("*** COM2: has no device: use --com2 DEVICE, or choose COM1: in ferrule.def")) << watch.seen();
  EXPECT_EQ(rig.files.contents(name), users);
}

TEST(DefaultsFile, RefusedBuiltInParametersTakeTheSerialPortExitWithTheReason) {
  // The line refuses even the parameters of a rebuilt file: rebuilding again cannot help.
  ProgramRig rig;
  Watch watch(rig);
  rig.set_up_terminal();
  // The outcome depends on this text. When the refused string is already the built-in one, the
  // trap gives up and stores the error's name and the string as the reason.
  rig.s.line.comm_device = builtin_open_string();
  const Resume r = error_trap(rig.program, Failure(err::bad_file_name), Step::startup_open_serial);
  EXPECT_EQ(r, Resume::exit_no_serial_port);
  EXPECT_NE(rig.program.serial_failure_detail.find("Bad file name"), std::string::npos);
  EXPECT_NE(rig.program.serial_failure_detail.find("COM1:300,E,7,1,CS,DS"), std::string::npos);

  // The same failure at the same step, but with a string that is not the built-in one: now a
  // rebuilt file may help, so the trap asks for that.
  rig.s.line.comm_device = "COM1:1200,E,7,1,CS,DS";
  EXPECT_EQ(error_trap(rig.program, Failure(err::bad_file_name), Step::startup_open_serial),
            Resume::startup_reinit_defaults);
}

// Rule for the disk: the message, one key, then start-up goes on.
const std::string disk_message = "*** Can't read/write file in the default drive.";

TEST(DefaultsFileDisk, NotReadyWhileAMarkerIsReadLoadsTheFileAgainAfterAKey) {
  ProgramRig rig;
  Watch watch(rig);
  const std::string users = with_line(2, pair_line("Baud rate", "1200"));
  rig.files.put(name, users);
  // Fails a read once, after the file has been opened. Compare
  // ANotReadyDriveAtTheOpenRebuildsSilently, where the same error at the open costs the user the
  // old file without a question.
  rig.files.inject(FileOp::read, "FERRULE.DEF", err::disk_not_ready, 1);
  rig.keyboard.type(" ");         // the acknowledgements page
  // The key comes at 3 seconds, after the 2 seconds that Watch covers, so the message is not
  // dismissed before it could be recorded.
  rig.keyboard.type_at(3s, " ");  // the disk message, once it has been seen
  EXPECT_EQ(rig.start(), std::nullopt);
  EXPECT_EQ(rig.files.failures_injected(), 1);
  EXPECT_TRUE(watch.saw(disk_message));
  EXPECT_TRUE(watch.saw("Correct and hit any key to resume.."));
  EXPECT_FALSE(watch.saw(message));
  // 1200 shows that the user's file was read again from the start after the key, not replaced by
  // the built-in values.
  EXPECT_EQ(rig.s.line.baud_rate, "1200");
  EXPECT_EQ(rig.files.contents(name), users);
  EXPECT_EQ(rig.serial.link().speed(), 1200);
}

TEST(DefaultsFileDisk, WriteProtectedWhileDeletingADamagedFileTriesAgain) {
  ProgramRig rig;
  Watch watch(rig);
  rig.files.put(name, "\"NOT IT\"\r\n\x1a");
  // The removal fails once. After the key it is tried again, succeeds, and the new file is written
  // in place of the damaged one.
  rig.files.inject(FileOp::remove, "FERRULE.DEF", err::disk_write_protect, 1);
  rig.keyboard.type(" ");
  rig.keyboard.type_at(3s, " ");
  EXPECT_EQ(rig.start(), std::nullopt);
  EXPECT_TRUE(watch.saw(disk_message));
  EXPECT_EQ(rig.files.contents(name), builtin_file);
  EXPECT_TRUE(rig.serial.is_open());
}

TEST(DefaultsFileDisk, WriteProtectedWhileRebuildingGoesOnWithTheBuiltInValues) {
  ProgramRig rig;
  Watch watch(rig);
  // No file exists, so start-up tries to create one and is refused. The failure is injected once,
  // yet the file is still absent at the end: after the key the program goes on with the values in
  // memory instead of trying again.
  rig.files.inject(FileOp::open_write, "FERRULE.DEF", err::disk_write_protect, 1);
  rig.keyboard.type(" ");
  rig.keyboard.type_at(3s, " ");
  EXPECT_EQ(rig.start(), std::nullopt);
  EXPECT_TRUE(watch.saw(disk_message));
  EXPECT_FALSE(rig.files.exists(name));
  EXPECT_EQ(rig.s.line.comm_device, "COM1:300,E,7,1,CS,DS");
  EXPECT_EQ(rig.s.settings.fg_color, 7);
  EXPECT_TRUE(rig.serial.is_open());
  EXPECT_EQ(rig.row(1).substr(0, 14), "===Proceed ...");
}

// The same trouble twice at start-up: the built-in values in memory, the file
// and the reason on row 25, and no third question.
struct StuckCase {
  // set_up prepares the folder or the failures just before start(). `reason` is looked for twice,
  // among the recorded screens and in the text on row 25.
  const char* name;
  std::function<void(ProgramRig&)> set_up;
  std::string reason;  // on the screen and on row 25
};

class StuckDisk : public ::testing::TestWithParam<StuckCase> {};

TEST_P(StuckDisk, GoesOnWithTheBuiltInValuesAfterOneKey) {
  ProgramRig rig;
  Watch watch(rig);
  GetParam().set_up(rig);
  rig.keyboard.type(" ");         // the acknowledgements page
  rig.keyboard.type_at(3s, " ");  // the disk message, once; a second one would find no key
  EXPECT_EQ(rig.start(), std::nullopt);
  EXPECT_TRUE(watch.saw(disk_message));
  EXPECT_TRUE(watch.saw(GetParam().reason)) << watch.seen();
  // Row 25 is read after the start, when the earlier messages have been cleared, so the user can
  // still see why the stored settings are not in use.
  EXPECT_NE(rig.row(25).find("Built-in settings in use: " + GetParam().reason), std::string::npos) << rig.screen.dump();
  EXPECT_EQ(rig.s.line.comm_device, "COM1:300,E,7,1,CS,DS");
  // The items in memory must hold the built-in values as well, and not just the settings derived
  // from them, because a later write takes the items.
  EXPECT_EQ(rig.s.defaults.defaults_value(1), "300");
  EXPECT_TRUE(rig.serial.is_open());
  EXPECT_EQ(rig.row(1).substr(0, 14), "===Proceed ...");
}

INSTANTIATE_TEST_SUITE_P(Cases, StuckDisk,
                         ::testing::Values(StuckCase{"AFolderNamedLikeTheFile",
                                                     [](ProgramRig& rig) {
                                                       // Makes a real folder on the disk under the file's
                                                       // name, so the program meets the file system's own
                                                       // answer and not an injected one.
                                                       std::filesystem::create_directory(rig.files.folder() +
                                                                                         "/ferrule.def");
                                                     },
                                                     "ferrule.def is a folder"},
                                           StuckCase{"ADamagedFileThatCannotBeDeleted",
                                                     [](ProgramRig& rig) {
                                                       rig.files.put(name, "garbage");
                                                       // Given without a count, unlike the single failure
                                                       // in
                                                       // WriteProtectedWhileDeletingADamagedFileTriesAgain.
                                                       // The second try fails too, which is what brings in
                                                       // the built-in values.
                                                       rig.files.inject(FileOp::remove, "FERRULE.DEF",
                                                                        err::disk_write_protect);
                                                     },
                                                     "injected failure on ferrule.def"}),
                         [](const ::testing::TestParamInfo<StuckCase>& p) { return std::string(p.param.name); });

TEST(DefaultsFileDisk, AFullDiskAtStartUpLeavesNoEmptyFileAndSaysSoOnRow25) {
  ProgramRig rig;
  Watch watch(rig);
  // The write breaks off after the file could be opened. What had been started must be gone
  // afterwards, because a partial file would count as damaged at the next start.
  rig.files.inject(FileOp::write, "FERRULE.DEF", err::disk_full, 1, 3);
  rig.keyboard.type(" ");
  rig.keyboard.type_at(3s, " ");
  EXPECT_EQ(rig.start(), std::nullopt);
  EXPECT_TRUE(watch.saw(disk_message));
  EXPECT_TRUE(watch.saw("*** injected failure on ferrule.def"));
  EXPECT_FALSE(rig.files.exists(name));
  // The wording differs from the StuckDisk cases: here the settings are in force as intended and
  // only the saving failed.
  EXPECT_NE(rig.row(25).find("Not saved: injected failure on ferrule.def"), std::string::npos) << rig.screen.dump();
  EXPECT_EQ(rig.s.line.comm_device, "COM1:300,E,7,1,CS,DS");
  EXPECT_TRUE(rig.serial.is_open());
}

TEST(DefaultsFileDisk, ANotReadyDriveAtTheOpenRebuildsSilently) {
  ProgramRig rig;
  Watch watch(rig);
  rig.files.put(name, with_line(2, pair_line("Baud rate", "1200")));
  // A drive that is not ready at the open is treated like a missing file: no message and no key.
  // The 1200 baud stored above is replaced by the built-in file.
  rig.files.inject(FileOp::open_read, "FERRULE.DEF", err::disk_not_ready, 1);
  EXPECT_EQ(rig.start(), std::nullopt);
  EXPECT_FALSE(watch.saw(disk_message));
  EXPECT_FALSE(watch.saw(message));
  EXPECT_EQ(rig.files.contents(name), builtin_file);
}

TEST(DefaultsFile, ADamagedFileIsAlsoToldOnRow25OnceTheTitleScreenIsUp) {
  // No Watch is needed, since row 25 of the final screen is what counts. The first message is
  // cleared with the screen, and this copy stays below the title.
  ProgramRig rig;
  rig.files.put(name, "garbage");
  EXPECT_EQ(rig.start(), std::nullopt);
  EXPECT_NE(rig.row(25).find(message), std::string::npos) << rig.screen.dump();
  EXPECT_EQ(rig.row(1).substr(0, 14), "===Proceed ...");
  EXPECT_EQ(rig.files.contents(name), builtin_file);
}

TEST(DefaultsFile, APipeNamedLikeTheFileIsADamagedFileWithTheReasonShown) {
  ProgramRig rig;
  Watch watch(rig);
  const std::string path = rig.files.folder() + "/ferrule.def";
  // This is a real pipe. Opening one for reading normally waits until somebody opens it for
  // writing, so start-up has to recognise the pipe beforehand or this test would hang.
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  EXPECT_EQ(rig.start(), std::nullopt);
  EXPECT_TRUE(watch.saw(message));
  // The full path is given in the message during start-up, while row 25 has the bare name after
  // the message text.
  EXPECT_TRUE(watch.saw("*** " + path + " is a pipe, not a file")) << watch.seen();
  EXPECT_NE(rig.row(25).find(message + " ferrule.def is a pipe, not a file"), std::string::npos) << rig.screen.dump();
  EXPECT_EQ(rig.files.contents(name), builtin_file);
  EXPECT_TRUE(rig.serial.is_open());
}

TEST(DefaultsFile, LabelsEditedByHandAndCommasInValuesSurviveAWrite) {
  ProgramRig rig;
  Watch watch(rig);
  std::string users = with_line(2, pair_line("Speed (bps)", "1200"));
  // 22 is the length of the pair without its line end: 13 characters for the quoted label, one
  // comma, and 8 for the quoted value.
  users = users.replace(users.find("\"Comm. init.\",\",CS,DS\""), 22, "\"Options\",\",CS0,DS0,RS\"");
  rig.files.put(name, users);
  EXPECT_EQ(rig.start(), std::nullopt);
  EXPECT_FALSE(watch.saw(message));
  // Items are known by their place in the file, not by their label. Edited labels are read in,
  // kept with the item and written back as the user left them.
  EXPECT_EQ(rig.s.defaults.defaults_label(1), "Speed (bps)");
  EXPECT_EQ(rig.s.defaults.defaults_label(27), "Options");
  EXPECT_EQ(rig.s.line.comm_init, ",CS0,DS0,RS");
  EXPECT_EQ(rig.s.line.comm_device, "COM1:1200,E,7,1,CS0,DS0,RS");
  write_defaults_file(rig.program);
  // Byte for byte the same file, so the commas inside the quoted value were not taken for
  // separators on the way in or out.
  EXPECT_EQ(rig.files.contents(name), users);
}

TEST(DefaultsFile, AFailureHalfWayThroughTheWriteLeavesTheOldFileWhole) {
  ProgramRig rig;
  Watch watch(rig);
  const std::string users = with_line(2, pair_line("Baud rate", "1200"));
  rig.files.put(name, users);
  EXPECT_EQ(rig.start(), std::nullopt);
  // Makes the values in memory differ from the file. Without this change, a completed write and an
  // untouched file would look alike.
  rig.s.defaults.defaults_value(1) = "2400";
  rig.files.inject(FileOp::write, "FERRULE.DEF", err::disk_full, 1, 10);
  EXPECT_THROW(write_defaults_file(rig.program), Failure);
  EXPECT_EQ(rig.files.failures_injected(), 1);
  // The exception left the write unfinished, so open files are closed before the folder and the
  // file are looked at.
  rig.files.close_all();
  EXPECT_EQ(rig.files.contents(name), users);
  std::vector<std::string> entries;
  for (const auto& e : std::filesystem::directory_iterator(rig.files.folder()))
    entries.push_back(e.path().filename().string());
  // A directory iterator promises no order, so the names are sorted before the comparison.
  // Capitals come before small letters, which puts LDAPPEND.DAT first.
  std::sort(entries.begin(), entries.end());
  // Start-up made LDAPPEND.DAT and the key file; nothing else is there.
  EXPECT_EQ(entries, (std::vector<std::string>{"LDAPPEND.DAT", name, "ferrule.key"})) << "no temporary file is left";
}

TEST(DefaultsFile, WritingClosesTheLine) {
  ProgramRig rig;
  Watch watch(rig);
  rig.set_up_terminal();
  // The line must be open at first, otherwise the check that the write closed it would pass
  // without proving anything.
  ASSERT_TRUE(rig.serial.is_open());
  write_defaults_file(rig.program);
  // Whoever writes the file has to open the line again afterwards if it is still needed.
  EXPECT_FALSE(rig.serial.is_open());
  EXPECT_EQ(rig.files.contents(name), builtin_file);
}

TEST(DefaultsFile, NormalisedValuesAreWhatTheNextWriteStores) {
  ProgramRig rig;
  Watch watch(rig);
  rig.files.put(name, with_line(15, pair_line("LOGGED DRIVE", "b"), with_line(6, pair_line("Echo", "y"))));
  EXPECT_EQ(rig.start(), std::nullopt);
  EXPECT_TRUE(rig.s.settings.echo_on);
  EXPECT_EQ(rig.s.settings.logged_drive, "b:");
  // The write takes the items as the parse left them, so the file now differs from the one that
  // was read, in just these two lines.
  write_defaults_file(rig.program);
  EXPECT_EQ(rig.files.contents(name),
            with_line(15, pair_line("LOGGED DRIVE", "b:"), with_line(6, pair_line("Echo", "Y"))));
}

// One value changed from the built-ins, parsed; what it becomes and gives.
struct ParseCase {
  const char* name;
  // The numbers here are item numbers, not file lines: 1 is the baud rate and 29 the
  // carriage-return substitute. Items that are not named keep their built-in values.
  std::vector<std::pair<int, std::string>> values;
  // Lists just the items worth checking after the parse. An empty list means that the case looks
  // at the resulting settings alone.
  std::vector<std::pair<int, std::string>> stored;  // items after the parse
  std::function<void(const State&)> check;
};

class Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parse, NormalisesAndPutsInForce) {
  const ParseCase& c = GetParam();
  ProgramRig rig;
  Watch watch(rig);
  rig.set_up_terminal();
  // The set-up has already put the built-in values in place, so these overwrite single items
  // before the parse runs again.
  for (const auto& [i, v] : c.values) rig.s.defaults.defaults_value(i) = v;
  parse_defaults(rig.program);
  for (const auto& [i, v] : c.stored) EXPECT_EQ(rig.s.defaults.defaults_value(i), v) << "item " << i;
  c.check(rig.s);
}

// Builds a one-character string from a code, also for codes above 127 such as 255, which the parse
// stores as a single char.
std::string ch(int code) { return std::string(1, static_cast<char>(code)); }

INSTANTIATE_TEST_SUITE_P(Cases, Parse,
                         ::testing::Values(ParseCase{"LowerCaseYIsOn",
                                                     {{5, "y"}, {6, "y"}},
                                                     {{5, "Y"}, {6, "Y"}},
                                                     [](const State& s) {
                                                       // The parse fills two sets: the defaults, kept for a
                                                       // later reset, and the switches in force. Both must
                                                       // follow the item.
                                                       EXPECT_TRUE(s.defaults.default_echo);
                                                       EXPECT_TRUE(s.settings.echo_on);
                                                       EXPECT_TRUE(s.defaults.default_messages);
                                                       EXPECT_TRUE(s.settings.messages_on);
                                                     }},
                                           ParseCase{"YesIsOff",
                                                     {{5, "yes"}, {6, ""}},
                                                     {{5, "N"}, {6, "N"}},
                                                     [](const State& s) {
                                                       // Just a single y or Y turns a switch on. "yes" and
                                                       // an empty text both become "N" in the stored item.
                                                       EXPECT_FALSE(s.defaults.default_echo);
                                                       EXPECT_FALSE(s.defaults.default_messages);
                                                     }},
                                           ParseCase{"OnePairDeletingLineFeeds",
                                                     {{7, "10"}, {8, "0"}},
                                                     {{7, "10"}, {8, "0"}},
                                                     [](const State& s) {
                                                       // Code 10 is the line feed, and replacement 0 gives
                                                       // an empty string, so the character is deleted. The
                                                       // pair is then copied to the settings in force.
                                                       EXPECT_EQ(s.defaults.default_strip_count, 1);
                                                       EXPECT_EQ(s.defaults.strip_char(1), "\n");
                                                       EXPECT_EQ(s.defaults.replace_char(1), "");
                                                       EXPECT_EQ(s.settings.strip_count, 1);
                                                       EXPECT_EQ(s.settings.active_strip(1), "\n");
                                                       EXPECT_EQ(s.settings.active_replace(1), "");
                                                     }},
                                           ParseCase{"CodeAbove255IsNotInUse",
                                                     {{7, "300"}, {8, "65"}},
                                                     {{7, "0"}, {8, "65"}},
                                                     [](const State& s) {
                                                       // 300 is no character code, so the item is set to 0,
                                                       // which marks the pair as unused. Its replacement 65
                                                       // stays in the item but has no effect.
                                                       EXPECT_EQ(s.defaults.default_strip_count, 0);
                                                       EXPECT_EQ(s.settings.strip_count, 0);
                                                     }},
                                           ParseCase{"ReplacementOutOfRangeDeletes",
                                                     {{7, "13"}, {8, "-1"}, {9, "9"}, {10, "256"}},
                                                     {{8, "0"}, {10, "0"}},
                                                     [](const State& s) {
                                                       // A bad replacement does not disable its pair: -1
                                                       // and 256 both become 0, and the characters 13 and 9
                                                       // are deleted.
                                                       EXPECT_EQ(s.defaults.default_strip_count, 2);
                                                       EXPECT_EQ(s.defaults.replace_char(1), "");
                                                       EXPECT_EQ(s.defaults.replace_char(2), "");
                                                     }},
                                           ParseCase{"GapsAreClosed",
                                                     {{7, "0"}, {8, "0"}, {9, "0"}, {10, "0"}, {11, "13"}, {12, "255"}},
                                                     {{11, "13"}, {12, "255"}},
                                                     [](const State& s) {
                                                       // Only the third pair is in use, and it moves into
                                                       // slot 1, so the slots up to the count hold no gaps.
                                                       // The stored items stay at places 11 and 12, where
                                                       // the user put them.
                                                       EXPECT_EQ(s.defaults.default_strip_count, 1);
                                                       EXPECT_EQ(s.defaults.strip_char(1), "\r");
                                                       EXPECT_EQ(s.defaults.replace_char(1), ch(255));
                                                       EXPECT_EQ(s.defaults.strip_char(3), "");
                                                       EXPECT_EQ(s.settings.active_strip(1), "\r");
                                                       EXPECT_EQ(s.settings.active_replace(1), ch(255));
                                                     }},
                                           ParseCase{"PairsInUseMoveUpInOrder",
                                                     {{7, "0"}, {8, "66"}, {9, "10"}, {10, "0"}, {11, "7"}, {12, "33"}},
                                                     {},
                                                     [](const State& s) {
                                                       // The first pair has strip code 0 and is skipped in
                                                       // spite of its replacement 66. Pair 10/0 moves to
                                                       // slot 1 and pair 7/33 to slot 2, where the bell
                                                       // becomes "!".
                                                       EXPECT_EQ(s.settings.strip_count, 2);
                                                       EXPECT_EQ(s.settings.active_strip(1), "\n");
                                                       EXPECT_EQ(s.settings.active_replace(1), "");
                                                       EXPECT_EQ(s.settings.active_strip(2), "\a");
                                                       EXPECT_EQ(s.settings.active_replace(2), "!");
                                                       EXPECT_EQ(s.settings.active_strip(3), "");
                                                     }},
                                           ParseCase{"ThreePairs",
                                                     {{7, "1"}, {8, "2"}, {9, "3"}, {10, "4"}, {11, "255"}, {12, "6"}},
                                                     {},
                                                     [](const State& s) {
                                                       // All three slots are filled, with strip codes from
                                                       // the lowest usable value, 1, to the highest, 255.
                                                       EXPECT_EQ(s.settings.strip_count, 3);
                                                       EXPECT_EQ(s.settings.active_strip(3), ch(255));
                                                       EXPECT_EQ(s.settings.active_replace(3), ch(6));
                                                     }},
                                           ParseCase{"DriveLetterGetsItsColon",
                                                     {{14, "b"}},
                                                     {{14, "b:"}},
                                                     [](const State& s) { EXPECT_EQ(s.settings.logged_drive, "b:"); }},
                                           ParseCase{"EmptyDriveBecomesAColon",
                                                     {{14, ""}},
                                                     {{14, ":"}},
                                                     [](const State& s) { EXPECT_EQ(s.settings.logged_drive, ":"); }},
                                           ParseCase{"DriveWithAPathKeepsItsLetter",
                                                     {{14, "C:\\DATA"}},
                                                     {{14, "C:"}},
                                                     [](const State& s) { EXPECT_EQ(s.settings.logged_drive, "C:"); }},
                                           ParseCase{"PacingOnAColon",
                                                     {{13, ":"}},
                                                     {{13, ":"}},
                                                     [](const State& s) {
                                                       // The item keeps the bare ":", while the pacing text
                                                       // made from it gets "=P" in front.
                                                       EXPECT_EQ(s.defaults.pacing, "=P:");
                                                       EXPECT_EQ(s.settings.active_pacing, "=P:");
                                                     }},
                                           ParseCase{"BlanksAroundTheComPortAreDropped",
                                                     {{26, " com1: "}},
                                                     {{26, "COM1:"}},
                                                     [](const State& s) {
                                                       // The text is trimmed and put in capitals before it
                                                       // is compared and stored, so the open string and the
                                                       // UART ports come out as for "COM1:".
                                                       EXPECT_EQ(s.line.comm_port, "COM1:");
                                                       EXPECT_EQ(s.line.uart_lcr_port, 0x3FB);
                                                       EXPECT_EQ(s.line.uart_lsr_port, 0x3FD);
                                                       EXPECT_EQ(s.line.comm_device, "COM1:300,E,7,1,CS,DS");
                                                     }},
                                           ParseCase{"LowerCaseComOne",
                                                     {{26, "com1:"}},
                                                     {{26, "COM1:"}},
                                                     [](const State& s) {
                                                       EXPECT_EQ(s.line.comm_port, "COM1:");
                                                       EXPECT_EQ(s.line.uart_lcr_port, 0x3FB);
                                                       EXPECT_EQ(s.line.uart_lsr_port, 0x3FD);
                                                       EXPECT_EQ(s.line.comm_device, "COM1:300,E,7,1,CS,DS");
                                                     }},
                                           ParseCase{"ComTwo",
                                                     {{26, "COM2:"}},
                                                     {{26, "COM2:"}},
                                                     [](const State& s) {
                                                       // The second adapter's ports lie 0x100 below those
                                                       // of the first, for the line control and line status
                                                       // registers alike.
                                                       EXPECT_EQ(s.line.uart_lcr_port, 0x2FB);
                                                       EXPECT_EQ(s.line.uart_lsr_port, 0x2FD);
                                                       EXPECT_EQ(s.line.comm_open_string, "COM2:300,E,7,1,CS,DS");
                                                       EXPECT_EQ(s.line.comm_device, "COM2:300,E,7,1,CS,DS");
                                                     }},
                                           ParseCase{"OpenStringFromTheParts",
                                                     {{1, "2400"}, {2, "N"}, {3, "8"}, {4, "2"}, {27, ",CS0,DS0,LF"}},
                                                     {},
                                                     [](const State& s) {
                                                       EXPECT_EQ(s.line.baud_rate, "2400");
                                                       EXPECT_EQ(s.line.stop_bits, "2");
                                                       // The port comes first, then rate, parity, data bits
                                                       // and stop bits with commas between them. The
                                                       // options are added as they stand, because item 27
                                                       // brings its own leading comma.
                                                       EXPECT_EQ(s.line.comm_open_string, "COM1:2400,N,8,2,CS0,DS0,LF");
                                                     }},
                                           ParseCase{"IntegersHeldToSixteenBits",
                                                     {{15, "99999"}, {17, "-99999"}},
                                                     {},
                                                     [](const State& s) {
                                                       // Values outside 16 bits are held at the nearest
                                                       // limit and do not wrap round: 99999 gives 32767 and
                                                       // -99999 gives -32768.
                                                       EXPECT_EQ(s.settings.margin_width, 32767);
                                                       EXPECT_EQ(s.settings.redial_delay, -32768);
                                                     }},
                                           ParseCase{"IntegersRoundedAfterBlanks",
                                                     {{15, "  12.6"}, {17, "7x"}},
                                                     {},
                                                     [](const State& s) {
                                                       // Leading blanks are skipped and 12.6 is rounded up
                                                       // to 13. In "7x" the number ends at the x, which
                                                       // leaves 7.
                                                       EXPECT_EQ(s.settings.margin_width, 13);
                                                       EXPECT_EQ(s.settings.redial_delay, 7);
                                                     }},
                                           ParseCase{"NumbersAreDecimalOnly",
                                                     {{15, "0x9"}, {17, "0X1F"}, {7, "0x41"}, {20, "inf"}},
                                                     {{7, "0"}},
                                                     [](const State& s) {
                                                       // The hexadecimal texts stop at the x and give 0.
                                                       // For the strip code this means an unused pair, so
                                                       // "0x41" does not strip the letter A.
                                                       EXPECT_EQ(s.settings.margin_width, 0);
                                                       EXPECT_EQ(s.settings.redial_delay, 0);
                                                       EXPECT_EQ(s.defaults.default_strip_count, 0);
                                                       EXPECT_EQ(s.settings.fg_color, 0);
                                                     }},
                                           ParseCase{"NotANumberIsZero",
                                                     {{15, "abc"}, {20, "white"}},
                                                     {},
                                                     [](const State& s) {
                                                       // A text without a number gives 0, not the built-in
                                                       // value of the item: the margin does not fall back
                                                       // to 70.
                                                       EXPECT_EQ(s.settings.margin_width, 0);
                                                       EXPECT_EQ(s.settings.fg_color, 0);
                                                     }},
                                           ParseCase{"ColoursHeldToTheScreensRange",
                                                     {{20, "40"}, {21, "9"}, {22, "-3"}},
                                                     {},
                                                     [](const State& s) {
                                                       // The foreground is held to 0 through 31 and the
                                                       // background to 0 through 7, so 40 becomes 31 and 9
                                                       // becomes 7. The negative highlight colour becomes
                                                       // 0.
                                                       EXPECT_EQ(s.settings.fg_color, 31);
                                                       EXPECT_EQ(s.settings.bg_color, 7);
                                                       EXPECT_EQ(s.settings.hi_color, 0);
                                                     }},
                                           ParseCase{"ColoursAtTheirLimits",
                                                     {{20, "31"}, {21, "7"}, {22, "0"}},
                                                     {},
                                                     [](const State& s) {
                                                       // Values that lie exactly on a limit pass unchanged.
                                                       EXPECT_EQ(s.settings.fg_color, 31);
                                                       EXPECT_EQ(s.settings.bg_color, 7);
                                                       EXPECT_EQ(s.settings.hi_color, 0);
                                                     }},
                                           ParseCase{"CrSubstituteIsTheFirstCharacter",
                                                     {{29, "]x"}},
                                                     {{29, "]x"}},
                                                     [](const State& s) { EXPECT_EQ(s.settings.cr_substitute, "]"); }},
                                           ParseCase{"NoCrSubstitute",
                                                     {{29, ""}},
                                                     {},
                                                     [](const State& s) { EXPECT_EQ(s.settings.cr_substitute, ""); }},
                                           ParseCase{"HelpLineOffOnlyForN",
                                                     {{19, "n"}},
                                                     {{19, "N"}},
                                                     [](const State& s) { EXPECT_FALSE(s.settings.line25_help); }},
                                           ParseCase{"HelpLineOnForAnythingElse",
                                                     {{19, "no"}},
                                                     {{19, "NO"}},
                                                     [](const State& s) { EXPECT_TRUE(s.settings.line25_help); }},
                                           ParseCase{"ConnectPromptAsStored",
                                                     {{18, "connect 2400"}},
                                                     {{18, "connect 2400"}},
                                                     [](const State& s) {
                                                       // Lower case is kept here, unlike in the help-line
                                                       // item, which is stored in capitals.
                                                       EXPECT_EQ(s.settings.connect_prompt, "connect 2400");
                                                     }},
                                           ParseCase{"TextsTakenAsTheyStand",
                                                     {{16, "B:DUMP.TXT"}, {23, "LPT2:"}, {24, "\x1b@"}, {28, "ATZ"}},
                                                     {},
                                                     [](const State& s) {
                                                       // These four texts go into force without trimming or
                                                       // change of case. The escape character in the
                                                       // printer set-up string must arrive intact too.
                                                       EXPECT_EQ(s.settings.screendump_file, "B:DUMP.TXT");
                                                       EXPECT_EQ(s.settings.print_port, "LPT2:");
                                                       EXPECT_EQ(s.settings.print_init, "\x1b@");
                                                       EXPECT_EQ(s.line.modem_init, "ATZ");
                                                     }}),
                         [](const ::testing::TestParamInfo<ParseCase>& p) { return std::string(p.param.name); });

// `printer` is the one whose width is read afterwards. It need not be the one named in `port`: a
// port that does not exist is checked by looking at printer 1, which must stay at 80.
struct WidthCase {
  const char* port;
  const char* width;
  int printer;  // the printer whose width is looked at
  int expected;
};

class PrinterWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(PrinterWidth, IsAppliedOrItsRefusalIgnored) {
  const WidthCase& c = GetParam();
  ProgramRig rig;
  rig.set_up_terminal();
  rig.s.defaults.defaults_value(23) = c.port;
  rig.s.defaults.defaults_value(25) = c.width;
  // Items 26 and 28 come after the printer width, item 25. If a refused width ended the parse, the
  // UART port and the modem text would still have their old values.
  rig.s.defaults.defaults_value(26) = "COM2:";
  rig.s.defaults.defaults_value(28) = "ATZ";
  parse_defaults(rig.program);
  EXPECT_EQ(rig.printer.width(c.printer), c.expected);
  // The parse went on past the printer.
  EXPECT_EQ(rig.s.line.uart_lcr_port, 0x2FB);
  EXPECT_EQ(rig.s.line.modem_init, "ATZ");
  EXPECT_EQ(rig.s.line.comm_device, "COM2:300,E,7,1,CS,DS");
  // Refused widths are met during the parse, and the flag must be clear again once it is over.
  EXPECT_FALSE(rig.program.trace.handler_busy);
}

// The first two rows are accepted. In the others the expected 80 is the width the printer had
// before, since a refusal leaves it alone.
INSTANTIATE_TEST_SUITE_P(Cases, PrinterWidth,
                         ::testing::Values(WidthCase{"LPT1:", "132", 1, 132}, WidthCase{"LPT2:", "40", 2, 40},
                                           WidthCase{"LPT1:", "0", 1, 80},      // refused by the device
                                           WidthCase{"LPT1:", "-5", 1, 80},     // refused by the device
                                           WidthCase{"PRN9:", "132", 1, 80}));  // no such printer

TEST(ParseDefaults, PutsTheDefaultSwitchesInForceOverWhateverWasThere) {
  ProgramRig rig;
  Watch watch(rig);
  rig.set_up_terminal();
  // All four values differ from the built-in defaults. The items themselves are untouched, so the
  // parse alone must bring the settings back.
  rig.s.settings.echo_on = true;
  rig.s.settings.strip_count = 3;
  rig.s.settings.active_pacing = "=PX";
  rig.s.line.comm_device = "COM1:1200,N,8,1,CS,DS";
  parse_defaults(rig.program);
  EXPECT_FALSE(rig.s.settings.echo_on);
  EXPECT_EQ(rig.s.settings.strip_count, 0);
  EXPECT_EQ(rig.s.settings.active_pacing, "");
  EXPECT_EQ(rig.s.line.comm_device, "COM1:300,E,7,1,CS,DS");
}

TEST(ParseDefaults, AParseAfterANormalisationChangesNothingMore) {
  ProgramRig rig;
  Watch watch(rig);
  rig.set_up_terminal();
  // One value for each kind of repair: "maybe" becomes "N", "c" becomes "c:", and the code 999
  // becomes "0".
  rig.s.defaults.defaults_value(5) = "maybe";
  rig.s.defaults.defaults_value(14) = "c";
  rig.s.defaults.defaults_value(7) = "999";
  parse_defaults(rig.program);
  std::vector<std::string> once;
  for (int i = 1; i <= 29; ++i) once.push_back(rig.s.defaults.defaults_value(i));
  parse_defaults(rig.program);
  // A repaired value must pass through a second time as it is; "c:" must not gain another colon.
  // Items count from 1 and the vector from 0, hence the i - 1.
  for (int i = 1; i <= 29; ++i) EXPECT_EQ(rig.s.defaults.defaults_value(i), once[static_cast<std::size_t>(i - 1)]);
}

}  // namespace
}  // namespace ferrule::fake

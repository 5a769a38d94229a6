// Settings on a real pseudo-terminal: the defaults file in the program's
// folder, the parameters screen and what it does to the serial device, and
// the set-new-defaults screen writing the file back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/e2e/line_speed.hpp"
#include "support/e2e/session.hpp"

namespace ferrule::e2e {
namespace {

using namespace std::chrono_literals;

// The start of the row that terminal mode shows when it is ready. The helpers below wait for it,
// so a change in the program's wording has to be followed here.
const std::string proceed = "===Proceed ...";

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The built-in label/value pairs, in file order.
Pairs builtin_pairs() {
  // The position in this list, counted from 1, is the item number that with() takes: 1 is the baud
  // rate, 5 the echo, 26 the comm. port, 28 the modem initialisation. There are 29 items, and the
  // key strings sent to the set-new-defaults screen count on that, so adding or moving a pair
  // means going through those strings and the item numbers too.
  return {{"Baud rate", "300"},
          {"Parity", "E"},
          {"Data bits", "7"},
          {"Stop bits", "1"},
          {"Echo", "N"},
          {"Messages", "N"},
          {"STRIP #1", "0"},
          {"REPLACE #1", "0"},
          {"STRIP #2", "0"},
          {"REPLACE #2", "0"},
          {"STRIP #3", "0"},
          {"REPLACE #3", "0"},
          {"PACING P=", ""},
          {"LOGGED DRIVE", "A:"},
          {"MARGIN WIDTH", "70"},
          {"SCREENDUMP FILE", "A:SCRNDUMP.FRL"},
          {"REDIAL DELAY", "20"},
          {"CONNECT PROMPT", "CONNECT"},
          {"Line 25 help", "Y"},
          {"Foreground", "7"},
          {"Background", "0"},
          {"High inten.", "15"},
          {"Print port", "LPT1:"},
          {"Print init.", ""},
          {"Print width", "80"},
          {"Comm. port", "COM1:"},
          {"Comm. init.", ",CS,DS"},
          {"Modem init.", ""},
          {"C/R subst.", "}"}};
}

// A defaults file as the format lays it out: quoted marker, quoted pairs, marker, 0x1A.
std::string defaults_text(const Pairs& pairs, bool closing_marker = true, bool end_byte = true) {
  std::string out = "\"INITIALIII\"\r\n";
  // Quotes, comma and CR LF add 7 bytes to the text of each pair: "Baud rate" with "300" takes 9 +
  // 3 + 7 = 19. Two markers of 14 bytes, the 0x1A, 29 times 7 and 355 bytes of labels and values
  // make the 587 that BuiltInFileIs587Bytes expects. Values go in as they are, with no escaping of
  // a quote.
  for (const auto& [label, value] : pairs) out += "\"" + label + "\",\"" + value + "\"\r\n";
  if (closing_marker) out += "\"INITIALIII\"\r\n";
  if (end_byte) out += '\x1a';
  return out;
}

// The list comes in by value, so the caller's pairs stay as they were and calls can be nested to
// change several items. The item counts from 1 and must lie within the list: nothing checks it,
// and 0 would index far outside.
Pairs with(Pairs pairs, int item, const std::string& value) {
  pairs[static_cast<std::size_t>(item - 1)].second = value;
  return pairs;
}

std::string defaults_path(const Session& s) { return s.folder() + "/ferrule.def"; }

// A file that cannot be opened gives no value, while an empty one gives an empty string, so a
// comparison with the expected text tells the two apart.
std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates the file or replaces all of its content. The stream closes on return, so the program can
// read the bytes as soon as the call is over.
void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Gives the topmost row that holds the text, counted from 1, or 0 when no row does. Callers
// compare two results with ">", which works because a missing text then counts as above every row.
// A text that wraps onto the next row is not found.
int row_of(Session& s, std::string_view text) {
  for (int r = 1; r <= Session::rows; ++r)
    if (s.row_text(r).find(text) != std::string::npos) return r;
  return 0;
}

// Reverse video can reach the cell in two ways: by the attribute, or by black on white (0 on 7)
// set as colours. Either one alone counts; both together cancel out, so the attribute on a 0 on 7
// cell gives false.
bool reversed(const CellInfo& c) { return c.reverse ? !(c.fg == 0 && c.bg == 7) : (c.fg == 0 && c.bg == 7); }

// The program reads its settings only after the acknowledgements page, so a
// test may lay out the folder until it presses the key.
void pass_acknowledgements(Session& s) {
  ASSERT_TRUE(s.wait_for_text("(Press Enter to continue.)")) << s.screen_dump();
  s.send("\r");
}

void wait_for_terminal(Session& s) {
  // Row 1 is asked for, not just any row, so a prompt further down the screen does not count as a
  // fresh terminal screen.
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(1).starts_with(proceed); })) << s.screen_dump();
}

void start_terminal(Session& s) {
  // A failed ASSERT leaves only the helper it stands in. The wrapper makes this function return as
  // well, and callers wrap start_terminal in the same way so that the test itself stops.
  ASSERT_NO_FATAL_FAILURE(pass_acknowledgements(s));
  ASSERT_NO_FATAL_FAILURE(wait_for_terminal(s));
}

// Alt-P and a choice; waits for the screen to hand back to terminal mode. The
// screen is polled, not the raw output: the console sends only what changed.
void choose_parameters(Session& s, const std::string& key) {
  // Alt with a key reaches the program as ESC followed by that key.
  s.send("\x1bp");
  // The screen is cleared first, so "===Proceed ..." goes until the choice is made.
  ASSERT_TRUE(s.wait_until([&] { return row_of(s, "Choose:") > 0 && row_of(s, proceed) == 0; })) << s.screen_dump();
  // Sent only once the old prompt is gone from the screen; otherwise the wait below could take
  // that prompt for the new one.
  s.send(key);
  // The new prompt must stand below the choice. While it is missing its row is 0 and the condition
  // stays false; if "Choose:" has scrolled away, any visible prompt is enough.
  ASSERT_TRUE(s.wait_until([&] { return row_of(s, proceed) > row_of(s, "Choose:"); })) << s.screen_dump();
}

unsigned device_speed(const Session& s) {
  const auto speed = read_line_speed(s.com1_path());
  // A speed that cannot be read becomes 0, which matches none of the rates the tests expect, so
  // the comparison fails instead of passing by accident.
  return speed ? speed->output : 0;
}

bool file_becomes(Session& s, const std::string& want) {
  // The whole content is compared at each poll. A file that is missing or only partly written just
  // counts as not there yet, until the 3 seconds are up.
  return s.wait_until([&] { return read_file(defaults_path(s)) == want; }, 3000ms);
}

// ---- the defaults file at start-up ----

TEST(DefaultsFileTest, BuiltInFileIs587Bytes) {
  // Guards the golden text itself against a slip in the table above.
  EXPECT_EQ(defaults_text(builtin_pairs()).size(), 587u);
}

TEST(DefaultsFileTest, FreshFolderGetsTheBuiltInFileSilently) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  EXPECT_TRUE(file_becomes(s, defaults_text(builtin_pairs()))) << read_file(defaults_path(s)).value_or("(none)");
  // The raw output is searched, not the screen, because a message soon painted over would no
  // longer be found on the screen.
  EXPECT_EQ(s.output().find("Re-initializing Default File"), std::string::npos);
  EXPECT_TRUE(s.wait_for_text("MAKE SURE THAT YOUR MODEM IS ON")) << s.screen_dump();
}

struct DamagedCase {
  std::string what;
  std::string bytes;
};
// Lets GoogleTest show a failing case by its name instead of by the bytes of the struct.
void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.what; }

class DamagedDefaultsTest : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedDefaultsTest, IsAnnouncedAndRebuilt) {
  Session s;
  // This has to come before the key press in pass_acknowledgements: the program reads the file
  // right after that key.
  write_file(defaults_path(s), GetParam().bytes);
  ASSERT_NO_FATAL_FAILURE(pass_acknowledgements(s));
  // The title screen follows at once, so look for the message in what reached the terminal.
  EXPECT_TRUE(s.wait_for_output("Re-initializing Default File")) << "the message never reached the terminal";
  ASSERT_NO_FATAL_FAILURE(wait_for_terminal(s));
  // The damaged content must be gone from the disk too, replaced by the complete built-in file.
  EXPECT_TRUE(file_becomes(s, defaults_text(builtin_pairs()))) << read_file(defaults_path(s)).value_or("(none)");
  EXPECT_EQ(device_speed(s), 300u);  // the built-in line parameters are in force
  // Said again where it stays, once the title screen is up.
  EXPECT_TRUE(s.wait_until([&] {
    return s.row_text(25).find("*** Re-initializing Default File ***") != std::string::npos;
  })) << s.screen_dump();
}

// The text must contain `from`: otherwise find gives npos and replace throws std::out_of_range.
// Only the first match changes, so swapping INITIALIII in a defaults file spoils the opening
// marker and leaves the closing one good.
std::string replace_first(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// The cases go from the markers inwards. The cut at 200 bytes falls inside the twelfth pair: the
// opening marker and eleven pairs take 193, so 7 bytes of the REPLACE #3 line are left. The binary
// case gives its length because its first byte is NUL, and a string built without a length would
// end there and be empty.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedDefaultsTest,
    ::testing::Values(
        DamagedCase{"FirstMarkerWrong", replace_first(defaults_text(builtin_pairs()), "INITIALIII", "INITIALXXX")},
        DamagedCase{"LastMarkerWrong", defaults_text(builtin_pairs(), false, false) + "\"INITIALIIJ\"\r\n\x1a"},
        DamagedCase{"CutAfterPair29", defaults_text(builtin_pairs(), false, false)},
        DamagedCase{"CutInThePairs", defaults_text(builtin_pairs()).substr(0, 200)}, DamagedCase{"Empty", ""},
        DamagedCase{"Binary", std::string("\x00\xff\x1b[2J\x07\x00\x00\x01", 9)},
        // Well formed, but the serial device refuses to open with it.
        DamagedCase{"RefusedBaudRate", defaults_text(with(builtin_pairs(), 1, "450"))},
        DamagedCase{"RefusedParity", defaults_text(with(builtin_pairs(), 2, "Q"))}),
    [](const auto& i) { return i.param.what; });

TEST(DefaultsFileTest, AGoodFileIsReadAndLeftAlone) {
  Session s;
  // Echo in lower case still means on; help line off leaves row 25 blank; the
  // modem gets its initialisation and a CR.
  const std::string custom = defaults_text(with(with(with(builtin_pairs(), 5, "y"), 19, "n"), 28, "ATZ"));
  write_file(defaults_path(s), custom);
  ASSERT_NO_FATAL_FAILURE(pass_acknowledgements(s));
  // The line is read before the wait for the prompt, which is why start_terminal is not used here.
  ASSERT_TRUE(s.line_read_until("ATZ\r")) << s.line_received();
  // Equality with everything received so far shows that nothing went out on the line ahead of the
  // initialisation string.
  EXPECT_EQ(s.line_received(), "ATZ\r");
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(1).starts_with(proceed); })) << s.screen_dump();
  EXPECT_EQ(s.output().find("Re-initializing Default File"), std::string::npos);
  EXPECT_TRUE(s.wait_until([&] { return s.row_text(25) == std::string(80, ' '); }, 2000ms)) << s.screen_dump();
  // No one on the line sends these characters back, so their appearance on row 2 comes from the
  // program's own echo, switched on by the lower-case "y".
  s.send("typed");
  ASSERT_TRUE(s.line_read_until("typed"));
  EXPECT_TRUE(s.wait_until([&] { return s.row_text(2).starts_with("typed"); }, 2000ms)) << s.screen_dump();
  // Reading alone must not tidy the file: the lower-case letters are still there, although saving
  // from the set-new-defaults screen would write capitals.
  EXPECT_EQ(read_file(defaults_path(s)), custom);
}

struct FastCase {
  std::string baud;
  unsigned speed;
  speed_t code;
};
void PrintTo(const FastCase& c, std::ostream* os) { *os << c.baud; }

// Declared ahead because FastLineTest needs it before its definition, which stands with the preset
// tests.
std::optional<termios> line_termios(const Session& s);

class FastLineTest : public ::testing::TestWithParam<FastCase> {};

TEST_P(FastLineTest, OpensTheLineAtTheSpeedOfTheFile) {
  Session s;
  // Parity and data bits change along with the speed, so the line is opened with, for example,
  // 115200,N,8,1 instead of the built-in 7 bits with even parity.
  const std::string custom = defaults_text(with(with(with(builtin_pairs(), 1, GetParam().baud), 2, "N"), 3, "8"));
  write_file(defaults_path(s), custom);
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  EXPECT_EQ(s.output().find("Re-initializing Default File"), std::string::npos);
  // The speed is checked as a plain number here and as a termios code below, so both ways of
  // reading the device have to agree with the file.
  EXPECT_EQ(device_speed(s), GetParam().speed);
  const auto t = line_termios(s);
  ASSERT_TRUE(t);
  EXPECT_EQ(cfgetospeed(&*t), GetParam().code);
  EXPECT_EQ(cfgetispeed(&*t), GetParam().code);
  EXPECT_EQ(read_file(defaults_path(s)), custom);
}

INSTANTIATE_TEST_SUITE_P(Speeds, FastLineTest,
                         ::testing::Values(FastCase{"38400", 38400, B38400}, FastCase{"57600", 57600, B57600},
                                           FastCase{"115200", 115200, B115200}),
                         [](const ::testing::TestParamInfo<FastCase>& p) { return "B" + p.param.baud; });

TEST(DefaultsFileTest, ComTwoWithoutADeviceNamesTheOption) {
  Session s;
  // Item 26 picks the second port while the session passes no device for it. The file itself is
  // well formed, so the program has to end with an error instead of rebuilding it.
  write_file(defaults_path(s), defaults_text(with(builtin_pairs(), 26, "COM2:")));
  ASSERT_NO_FATAL_FAILURE(pass_acknowledgements(s));
  EXPECT_TRUE(s.wait_for_output("COM2: has no device: use --com2 DEVICE, or choose COM1: in ferrule.def"))
      << s.screen_dump();
  EXPECT_EQ(s.wait_exit(), 1);
}

TEST(DefaultsFileTest, APipeNamedFerruleDefDoesNotHoldStartUp) {
  Session s;
  // Opening a pipe for reading normally blocks until someone opens it for writing, and no one does
  // here. Reaching terminal mode therefore shows that the program did not wait on it.
  ASSERT_EQ(::mkfifo(defaults_path(s).c_str(), 0644), 0);
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  EXPECT_TRUE(s.wait_until([&] {
    return s.row_text(25).find("Re-initializing Default File *** ferrule.def is a pipe") != std::string::npos;
  })) << s.screen_dump();
  // An ordinary file with the built-in text must have taken the place of the pipe.
  EXPECT_TRUE(file_becomes(s, defaults_text(builtin_pairs())));
}

TEST(DefaultsFileTest, AFolderNamedFerruleDefAsksOnceThenGoesOnWithTheBuiltInValues) {
  Session s;
  // A folder of that name can be neither read as settings nor written over as a file, so the
  // program has to go on without a defaults file.
  std::filesystem::create_directory(defaults_path(s));
  ASSERT_NO_FATAL_FAILURE(pass_acknowledgements(s));
  ASSERT_TRUE(s.wait_for_text("Correct and hit any key to resume..")) << s.screen_dump();
  EXPECT_TRUE(s.wait_for_text("ferrule.def is a folder")) << s.screen_dump();
  // One key is enough: the wait that follows would run out if the question came a second time.
  s.send("x");
  ASSERT_NO_FATAL_FAILURE(wait_for_terminal(s));
  EXPECT_TRUE(s.wait_until([&] {
    return s.row_text(25).find("Built-in settings in use: ferrule.def is a folder") != std::string::npos;
  })) << s.screen_dump();
  EXPECT_EQ(device_speed(s), 300u);
  // The folder belongs to the user and must survive the start.
  EXPECT_TRUE(std::filesystem::is_directory(defaults_path(s)));
}

// ---- the parameters screen ----

struct PresetCase {
  std::string what;
  std::string key;
  // The 300 baud blocks end in a comma and the others do not, as the screen shows them. The length
  // matters as well: it sets the last column expected in reverse.
  std::string block;  // the status block after "New parameters are: "
  unsigned speed;
  speed_t classic;  // the code stty reads back; 0 for a rate outside the table
};
void PrintTo(const PresetCase& c, std::ostream* os) { *os << c.what; }

std::optional<termios> line_termios(const Session& s) {
  // O_NOCTTY keeps the port from becoming the test's controlling terminal, and O_NONBLOCK keeps
  // the open from waiting for a carrier. This is a second descriptor on the device, so it reads
  // the settings the program has put in force.
  const int fd = ::open(s.com1_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  termios got{};
  const bool ok = tcgetattr(fd, &got) == 0;
  ::close(fd);
  return ok ? std::optional<termios>(got) : std::nullopt;
}

class PresetTest : public ::testing::TestWithParam<PresetCase> {};

// Data bits and parity are not checked on the device: a pty always reports 8 bits without parity.
TEST_P(PresetTest, SetsTheDeviceAndShowsTheBlockReversed) {
  const PresetCase& c = GetParam();
  Session s;
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  s.send("\x1bp");
  ASSERT_TRUE(s.wait_for_text("Choose:")) << s.screen_dump();
  EXPECT_TRUE(s.wait_for_text("Present parameters: 300,E,7,1,")) << s.screen_dump();
  EXPECT_TRUE(s.wait_for_text("   5 -  450,E,7,1  (text)      6 -  450,N,8,1  (binary)")) << s.screen_dump();
  s.send(c.key);
  ASSERT_TRUE(s.wait_for_text("New parameters are: ")) << s.screen_dump();
  // Once the prompt stands below the block, the block is complete and its cells can be examined.
  ASSERT_TRUE(s.wait_until([&] { return row_of(s, proceed) > row_of(s, "New parameters are: "); })) << s.screen_dump();

  const int row = row_of(s, "New parameters are: ");
  EXPECT_TRUE(s.row_text(row).starts_with("New parameters are: " + c.block + " ")) << s.screen_dump();
  // "New parameters are: " takes 20 columns, so the block starts at column 21. "1200,E,7,1" has 10
  // characters and ends at 30; "450,E,7,1" has 9 and ends at 29. The cells on either side must be
  // plain, which catches a highlight that is too wide.
  const int first = 21, last = 20 + static_cast<int>(c.block.size());
  for (int col = first; col <= last; ++col) EXPECT_TRUE(reversed(s.cell(row, col))) << "column " << col;
  EXPECT_FALSE(reversed(s.cell(row, last + 1)));
  EXPECT_FALSE(reversed(s.cell(row, first - 1)));
  // The digit is echoed as a number field.
  EXPECT_NE(row_of(s, "Choose:  " + c.key + " "), 0) << s.screen_dump();

  const auto speed = read_line_speed(s.com1_path());
  ASSERT_TRUE(speed);
  EXPECT_EQ(speed->output, c.speed);
  EXPECT_EQ(speed->input, c.speed);
  EXPECT_FALSE(speed->stop_bits_2);
  // 450 has no termios constant to compare with, so those two presets rest on the numeric speed
  // checked above.
  if (c.classic != 0) {
    const auto t = line_termios(s);
    ASSERT_TRUE(t);
    EXPECT_EQ(cfgetospeed(&*t), c.classic);
    EXPECT_EQ(cfgetispeed(&*t), c.classic);
  }
  // The line still works at the new rate, both ways.
  s.send("at");
  EXPECT_TRUE(s.line_read_until("at")) << s.line_received();
  s.line_write("OK\r\n");
  EXPECT_TRUE(s.wait_for_text("OK")) << s.screen_dump();
}

INSTANTIATE_TEST_SUITE_P(Presets, PresetTest,
                         ::testing::Values(PresetCase{"Text300", "1", "300,E,7,1,", 300, B300},
                                           PresetCase{"Binary300", "2", "300,N,8,1,", 300, B300},
                                           PresetCase{"Text1200", "3", "1200,E,7,1", 1200, B1200},
                                           PresetCase{"Binary1200", "4", "1200,N,8,1", 1200, B1200},
                                           PresetCase{"Text450", "5", "450,E,7,1", 450, 0},
                                           PresetCase{"Binary450", "6", "450,N,8,1", 450, 0}),
                         [](const auto& i) { return i.param.what; });

class SettingsTest : public ::testing::Test {
 protected:
  // Each test gets its own fixture, and so its own session already in terminal mode. When this
  // fails, GoogleTest does not run the test body.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_terminal(session_)); }
  Session session_;
};

TEST(ComPortTest, AStrayBlankAroundTheComPortStillGivesTheComOneSwitches) {
  Session s;
  // The blanks must not make the port name count as damaged, nor hide that it is COM1: when a
  // preset is chosen; 450 is used because its rate is outside the usual table.
  write_file(defaults_path(s), defaults_text(with(builtin_pairs(), 26, " COM1: ")));
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  EXPECT_EQ(s.output().find("Re-initializing Default File"), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(choose_parameters(s, "5"));
  EXPECT_NE(row_of(s, "New parameters are: 450,E,7,1"), 0) << s.screen_dump();
  EXPECT_EQ(device_speed(s), 450u);
}

TEST_F(SettingsTest, ParametersScreenRefusesOtherKeysAndXChangesNothing) {
  session_.send("\x1bp");
  ASSERT_TRUE(session_.wait_for_text("Choose:")) << session_.screen_dump();
  const int row = row_of(session_, "Choose:");
  // Digits next to the valid range 1 to 6, a zero and a letter that is no choice, sent in one go.
  session_.send("7090q");
  // Nothing echoed, still waiting for a choice.
  EXPECT_FALSE(session_.wait_for_text(proceed, 400ms)) << session_.screen_dump();
  // "Choose: " is 8 columns, so 72 blanks fill the row of 80 and show that none of the keys was
  // echoed.
  EXPECT_EQ(session_.row_text(row), "Choose: " + std::string(72, ' ')) << session_.screen_dump();
  session_.send("x");
  ASSERT_TRUE(session_.wait_for_text("(Present parameters still in effect)")) << session_.screen_dump();
  // The key was sent in lower case and is shown as a capital.
  EXPECT_TRUE(session_.row_text(row).starts_with("Choose: X ")) << session_.screen_dump();
  EXPECT_TRUE(session_.wait_for_text(proceed)) << session_.screen_dump();
  EXPECT_EQ(device_speed(session_), 300u);
}

TEST_F(SettingsTest, FAfterAPresetPutsTheDefaultsBack) {
  // The line must leave 300 baud first; otherwise the reading of 300 at the end would prove
  // nothing.
  ASSERT_NO_FATAL_FAILURE(choose_parameters(session_, "4"));
  ASSERT_EQ(device_speed(session_), 1200u);
  ASSERT_NO_FATAL_FAILURE(choose_parameters(session_, "f"));
  EXPECT_TRUE(session_.wait_for_text("Parameters reset to:300,E,7,1,")) << session_.screen_dump();
  EXPECT_EQ(device_speed(session_), 300u);
}

TEST_F(SettingsTest, ANewOpenEndsThe450Switch) {
  // Starts from the rate outside the table, so the 1200 below shows that an ordinary preset takes
  // over fully and nothing of the 450 setting stays on the device.
  ASSERT_NO_FATAL_FAILURE(choose_parameters(session_, "5"));
  ASSERT_EQ(device_speed(session_), 450u);
  ASSERT_NO_FATAL_FAILURE(choose_parameters(session_, "3"));
  EXPECT_EQ(device_speed(session_), 1200u);
  EXPECT_TRUE(session_.wait_for_text("New parameters are: 1200,E,7,1")) << session_.screen_dump();
}

// ---- the set-new-defaults screen ----

struct RewriteCase {
  std::string what;
  std::string on_disk;  // the file while the program runs; "" to delete it meanwhile
};
void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.what; }

class DefaultsScreenTest : public ::testing::TestWithParam<RewriteCase> {};

// Enter at every item, then Y and Y: the file is written again from the values
// as parsed, and the line goes back to the default parameters.
TEST_P(DefaultsScreenTest, EnterEverywhereThenYesYesWritesTheFileAgain) {
  Session s;
  // With no content given, the program makes the file itself at start-up, so it can only be
  // deleted after start_terminal. Either way the settings are already in memory when the screen
  // opens.
  if (!GetParam().on_disk.empty()) write_file(defaults_path(s), GetParam().on_disk);
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  if (GetParam().on_disk.empty()) std::filesystem::remove(defaults_path(s));
  // Moves the line to 1200, so that the 300 expected at the end can only come from the saved
  // defaults being applied.
  ASSERT_NO_FATAL_FAILURE(choose_parameters(s, "4"));
  ASSERT_EQ(device_speed(s), 1200u);

  // The string is split because a hex escape takes every hex digit that follows: in one piece, "f"
  // would become part of the number and not the key.
  s.send(
      "\x1b"
      "f");
  ASSERT_TRUE(s.wait_for_text("*** Enter new values")) << s.screen_dump();
  EXPECT_TRUE(s.row_text(1).starts_with("===SET NEW DEFAULTS===")) << s.screen_dump();
  EXPECT_TRUE(s.row_text(3).starts_with(" Present program defaults:")) << s.screen_dump();
  EXPECT_TRUE(s.row_text(5).starts_with("Baud rate       300 ")) << s.screen_dump();
  EXPECT_NE(s.row_text(5).find("SCREENDUMP FILE A:SCRNDUMP.FRL"), std::string::npos) << s.screen_dump();
  // One Enter for each of the 29 items, which keeps its present value.
  s.send(std::string(29, '\r'));
  ASSERT_TRUE(s.wait_for_text("*** New values ok (y/n)?")) << s.screen_dump();
  s.send("y");
  ASSERT_TRUE(s.wait_for_text("*** Make these changes permanent (y/n)?")) << s.screen_dump();
  // A capital here and a small letter above: both forms of yes have to work.
  s.send("Y");
  ASSERT_TRUE(s.wait_for_text(proceed)) << s.screen_dump();

  EXPECT_TRUE(file_becomes(s, defaults_text(builtin_pairs()))) << read_file(defaults_path(s)).value_or("(none)");
  EXPECT_EQ(device_speed(s), 300u);
  // Still a working terminal on the reopened line.
  s.send("after");
  EXPECT_TRUE(s.line_read_until("after")) << s.line_received();
  s.line_write("back\r\n");
  EXPECT_TRUE(s.wait_for_text("back")) << s.screen_dump();
}

INSTANTIATE_TEST_SUITE_P(Files, DefaultsScreenTest,
                         ::testing::Values(RewriteCase{"DeletedWhileRunning", ""},
                                           // Written back normalised: echo in capitals, the drive with its colon.
                                           RewriteCase{"NormalisedOnTheWayBack",
                                                       defaults_text(with(with(builtin_pairs(), 5, "n"), 14, "A"))}),
                         [](const auto& i) { return i.param.what; });

TEST_F(SettingsTest, DefaultsScreenNoAtTheFirstQuestionChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(choose_parameters(session_, "4"));
  // Taken before the screen opens, to be compared with the file after the cancel.
  const auto before = read_file(defaults_path(session_));
  session_.send(
      "\x1b"
      "f");
  ASSERT_TRUE(session_.wait_for_text("*** Enter new values")) << session_.screen_dump();
  // A new baud rate for item 1, then Enter for the other 28. Something has really been changed, so
  // the "n" has something to throw away.
  session_.send("9600\r" + std::string(28, '\r'));
  ASSERT_TRUE(session_.wait_for_text("*** New values ok (y/n)?")) << session_.screen_dump();
  session_.send("n");
  ASSERT_TRUE(session_.wait_for_text("(Default Routine Cancelled)")) << session_.screen_dump();
  EXPECT_EQ(row_of(session_, "(Default Routine Cancelled)"), 21) << session_.screen_dump();
  EXPECT_TRUE(session_.wait_for_text(proceed)) << session_.screen_dump();
  EXPECT_EQ(device_speed(session_), 1200u);  // the line is not touched
  EXPECT_EQ(read_file(defaults_path(session_)), before);
}

// Alt-F, then `keys` answering its items, and the answers to its two questions.
void defaults_screen(Session& s, const std::string& keys, const std::string& ok, const std::string& permanent) {
  s.send(
      "\x1b"
      "f");
  ASSERT_TRUE(s.wait_for_text("*** Enter new values")) << s.screen_dump();
  // The keys must lead through to the first question, either with an answer for each item or with
  // a shortcut such as ESC and CR; otherwise the next wait times out.
  s.send(keys);
  ASSERT_TRUE(s.wait_for_text("*** New values ok (y/n)?")) << s.screen_dump();
  s.send(ok);
  // An empty answer means the second question is not expected, as after "n" to the first.
  if (permanent.empty()) return;
  ASSERT_TRUE(s.wait_for_text("*** Make these changes permanent (y/n)?")) << s.screen_dump();
  s.send(permanent);
}

void still_a_terminal(Session& s) {
  // The letters have to come out at the far end of the serial line, which shows that the program
  // is back in terminal mode with the port open.
  s.send("after");
  EXPECT_TRUE(s.line_read_until("after")) << s.line_received();
}

TEST(DefaultsScreenFileTest, AQuoteInTheFileIsDroppedAndTheValueSavesAgain) {
  Session s;
  // Item 28 now reads AT"Z without its enclosing quotes. Once the stray quote is dropped the value
  // is ATZ, which the modem receives at start-up and which is saved properly quoted.
  write_file(defaults_path(s),
             replace_first(defaults_text(builtin_pairs()), "\"Modem init.\",\"\"", "\"Modem init.\",AT\"Z"));
  ASSERT_NO_FATAL_FAILURE(pass_acknowledgements(s));
  ASSERT_TRUE(s.line_read_until("ATZ\r")) << s.line_received();
  ASSERT_NO_FATAL_FAILURE(wait_for_terminal(s));
  // ESC and CR go straight to the first question, with all values kept as they were read.
  ASSERT_NO_FATAL_FAILURE(defaults_screen(s, "\x1b\r", "y", "y"));
  EXPECT_TRUE(file_becomes(s, defaults_text(with(builtin_pairs(), 28, "ATZ"))))
      << read_file(defaults_path(s)).value_or("(none)");
  ASSERT_TRUE(s.wait_until([&] { return row_of(s, proceed) > 0; })) << s.screen_dump();
  still_a_terminal(s);
}

TEST(DefaultsScreenFileTest, CtrlZTypedIntoAValueIsRefused) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  // 27 Enters pass the items before the modem initialisation; then come ATZ, the 0x1A, an Enter to
  // finish item 28 and one for item 29. 0x1A is the byte that closes the file, so it must not get
  // into a value.
  ASSERT_NO_FATAL_FAILURE(defaults_screen(s, std::string(27, '\r') + "ATZ\x1a\r\r", "y", "y"));
  EXPECT_TRUE(file_becomes(s, defaults_text(with(builtin_pairs(), 28, "ATZ"))))
      << read_file(defaults_path(s)).value_or("(none)");
}

TEST(DefaultsScreenFileTest, RefusedValuesAnsweredYesLeaveTheFileAsItWasWhenCancelled) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  // Waits until the start-up file is complete, so the comparison at the end is made against a
  // known content.
  ASSERT_TRUE(file_becomes(s, defaults_text(builtin_pairs())));
  ASSERT_NO_FATAL_FAILURE(choose_parameters(s, "4"));
  // 450 can be chosen on the parameters screen but is refused as a default baud rate, and the
  // refusal comes only after both questions were answered with yes.
  ASSERT_NO_FATAL_FAILURE(defaults_screen(s, "450\r" + std::string(28, '\r'), "y", "y"));
  ASSERT_TRUE(s.wait_for_text("***  Invalid communication parameter.  Try again.")) << s.screen_dump();
  // The screen is still open after the refusal; this leads back to its first question, where "n"
  // gives up.
  s.send("\x1b\r");
  ASSERT_TRUE(s.wait_for_text("*** New values ok (y/n)?")) << s.screen_dump();
  s.send("n");
  ASSERT_TRUE(s.wait_for_text("(Default Routine Cancelled)")) << s.screen_dump();
  ASSERT_TRUE(s.wait_until([&] { return row_of(s, proceed) > 0; })) << s.screen_dump();
  EXPECT_EQ(read_file(defaults_path(s)), defaults_text(builtin_pairs()));
  // Still the rate of preset 4: neither the refused attempt nor the cancel may leave the line at
  // another speed.
  EXPECT_EQ(device_speed(s), 1200u);
}

TEST(DefaultsScreenFileTest, AValueLongerThanItsFieldIsShownCutAndEdited) {
  Session s;
  // 42 characters, more than the 30 the screen has room for.
  const std::string long_init = "AT&F&C1&D2 S0=0 E1 Q0 V1 X4 &K3 S7=60 M1L2";
  write_file(defaults_path(s), defaults_text(with(builtin_pairs(), 28, long_init)));
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  s.send(
      "\x1b"
      "f");
  ASSERT_TRUE(s.wait_for_text("*** Enter new values")) << s.screen_dump();
  // Column 32 starts the right-hand half: 16 columns of padded label, the first 30 characters of
  // the value and 3 blanks fill the row exactly to column 80. The check on row 18 then shows that
  // the rest did not spill over.
  EXPECT_EQ(s.row_text(17).substr(31), "Modem init.     " + long_init.substr(0, 30) + "   ") << s.screen_dump();
  EXPECT_TRUE(s.row_text(18).starts_with("LOGGED DRIVE    A: ")) << s.screen_dump();
  // Typing replaces the whole value, including the 12 characters that were not visible: the file
  // must end up with ATZ alone.
  s.send(std::string(27, '\r') + "ATZ\r\r");
  ASSERT_TRUE(s.wait_for_text("*** New values ok (y/n)?")) << s.screen_dump();
  s.send("y");
  ASSERT_TRUE(s.wait_for_text("*** Make these changes permanent (y/n)?")) << s.screen_dump();
  s.send("y");
  EXPECT_TRUE(file_becomes(s, defaults_text(with(builtin_pairs(), 28, "ATZ"))))
      << read_file(defaults_path(s)).value_or("(none)");
  ASSERT_TRUE(s.wait_until([&] { return row_of(s, proceed) > 0; })) << s.screen_dump();
  still_a_terminal(s);
}

}  // namespace
}  // namespace ferrule::e2e

// View: pages of 20 rows, long lines on rows of their own, the end and Alt-V.
#include <gtest/gtest.h>

#include <string>

#include "support/program_rig.hpp"
#include "utilities/file_view.hpp"

namespace ferrule::fake {
namespace {

// Lines "L01", "L02", ... each ended by CR LF.
std::string numbered(int count, char letter = 'L') {
  std::string text;
  // The zero keeps labels the same width up to 99, so that a search for L02 cannot match L20. It
  // is wrapped in std::string because adding a char to a plain literal would move a pointer
  // instead of joining text.
  for (int n = 1; n <= count; ++n) text += letter + std::string(n < 10 ? "0" : "") + std::to_string(n) + "\r\n";
  return text;
}

// Must build the same text as numbered, since tests search the screen with it for lines written
// there.
std::string label(int n, char letter = 'L') { return letter + std::string(n < 10 ? "0" : "") + std::to_string(n); }

struct ViewRig : ProgramRig {
  ViewRig() { set_up_terminal(); }
  // Queues the request and the later keys together, then runs. Keys in keys_after are therefore
  // already waiting when the viewer first stops for one; leave them out to look at the screen
  // during that stop.
  std::optional<int> view(const std::string& name, std::string_view keys_after = {},
                          Until until = Until::top_of_loop()) {
    keyboard.press_extended(scan::alt_v);
    keyboard.type(name + "\r");
    keyboard.type(keys_after);
    return run(std::move(until));
  }
  // The first row starting with `text`, 0 when none does.
  int row_of(std::string_view text) const {
    // Row 25 is left out because the viewer puts its prompt there; tests read that row directly.
    for (int r = 1; r <= 24; ++r)
      if (row(r).starts_with(text)) return r;
    return 0;
  }
};

const std::string help = "`     ?'  and Disk identifier shows Free Disk Space  (example: ?A: or ?E:)";

TEST(View, AnEmptyFileEndsRightAfterTheThreeEmptyLines) {
  ViewRig rig;
  rig.files.put("EMPTY.TXT", "");
  ASSERT_EQ(rig.view("empty.txt"), std::nullopt) << rig.screen.dump();
  EXPECT_EQ(rig.row_of(help), 3);
  EXPECT_EQ(rig.row_of("===VIEW A FILE==="), 4);
  // The name has 11 characters, so the rule is 29 signs long. The blank after it makes the length
  // exact, as a longer rule would not match.
  const int equals = rig.row_of(std::string(std::string("A:EMPTY.TXT").size() + 18, '=') + " ");
  ASSERT_NE(equals, 0) << rig.screen.dump();
  // Four rows lie between: the three empty lines and the one that also precedes the end message
  // after a file with text. No key is queued, so an empty file must not wait for one.
  EXPECT_EQ(rig.row_of("===END OF FILE A:EMPTY.TXT ==="), equals + 5) << rig.screen.dump();
  EXPECT_EQ(rig.beeps(), 2);
  EXPECT_FALSE(rig.files.is_open(borrowed_channel));
}

TEST(View, AShortFileWaitsForTheBlankKeyBeforeItsEnd) {
  ViewRig rig;
  rig.files.put("T3.TXT", numbered(3));
  ASSERT_EQ(rig.view("T3.TXT", {}, Until::screen_shows("L03")), std::nullopt) << rig.screen.dump();
  EXPECT_EQ(rig.row_of("L02"), rig.row_of("L01") + 1);
  EXPECT_EQ(rig.row_of("L03"), rig.row_of("L01") + 2);
  EXPECT_NE(rig.row(25).find(" Viewing A:T3.TXT  Hit <space> to continue  (Alt-V to terminate)"), std::string::npos)
      << rig.row(25);
  EXPECT_FALSE(rig.screen.shows("===END OF FILE")) << "waiting for the blank key";
  rig.keyboard.type(" ");
  ASSERT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
  EXPECT_EQ(rig.row_of("===END OF FILE A:T3.TXT ==="), rig.row_of("L03") + 2) << rig.screen.dump();
  EXPECT_EQ(rig.row(25).find("Viewing"), std::string::npos) << "row 25 is redrawn";
}

// The second page is short, yet it waits for the blank key as well, and the end message comes only
// after that.
TEST(View, TwentyFiveLinesComeAsTwentyThenFive) {
  ViewRig rig;
  rig.files.put("T25.TXT", numbered(25));
  ASSERT_EQ(rig.view("T25.TXT", {}, Until::screen_shows("L20")), std::nullopt);
  EXPECT_FALSE(rig.screen.shows("L21"));
  rig.keyboard.type(" ");
  ASSERT_EQ(rig.run(Until::screen_shows("L25")), std::nullopt);
  EXPECT_FALSE(rig.screen.shows("===END OF FILE"));
  rig.keyboard.type(" ");
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.row_of("===END OF FILE A:T25.TXT ==="), rig.row_of("L25") + 2) << rig.screen.dump();
}

TEST(View, AltVEndsItAndOtherKeysBeep) {
  ViewRig rig;
  rig.files.put("T25.TXT", numbered(25));
  rig.keyboard.press_extended(scan::alt_v);
  // Both x and Enter arrive while the first page waits. Neither may turn the page, so L21 must
  // stay off the screen.
  rig.keyboard.type("T25.TXT\rx\r");
  rig.keyboard.press_extended(scan::alt_v);
  ASSERT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
  EXPECT_EQ(rig.row_of("===VIEWING OF FILE A:T25.TXT TERMINATED==="), rig.row_of("L20") + 2) << rig.screen.dump();
  EXPECT_FALSE(rig.screen.shows("L21"));
  EXPECT_FALSE(rig.screen.shows("===END OF FILE"));
  // Two more than in the run over the empty file, matching the two refused keys.
  EXPECT_EQ(rig.beeps(), 4);
  EXPECT_FALSE(rig.files.is_open(borrowed_channel));
}

struct LongLine {
  const char* name;
  std::size_t length;
  int rows;  // the rows the line takes
};

class LongLines : public ::testing::TestWithParam<LongLine> {};

// "TOP", the line, then short lines: the next line starts on a row of its own,
// and the page holds as many short lines as the rows left.
TEST_P(LongLines, TakeTheRowsTheyNeedAndEndTheirRow) {
  const LongLine& c = GetParam();
  ViewRig rig;
  // Twenty-five short lines are more than a page can hold in any of the cases, so the page always
  // fills and its last row can be checked.
  rig.files.put("LONG.TXT", "TOP\r\n" + std::string(c.length, 'a') + "\r\n" + numbered(25, 'S'));
  ASSERT_EQ(rig.view("LONG.TXT", {}, Until::row_shows(25, "Viewing A:LONG.TXT")), std::nullopt) << rig.screen.dump();
  const int top = rig.row_of("TOP");
  ASSERT_NE(top, 0) << rig.screen.dump();
  EXPECT_EQ(rig.row_of("S01"), top + 1 + c.rows) << rig.screen.dump();
  // A page has 20 rows; TOP takes one and the long line its own. With 100 characters that is 2
  // rows, leaving 17 short lines, and S17 stands at top + 19, the twentieth row of the page.
  const int last_short = 20 - 1 - c.rows;
  EXPECT_EQ(rig.row_of(label(last_short, 'S')), top + 1 + c.rows + last_short - 1) << rig.screen.dump();
  EXPECT_EQ(rig.row_of(label(last_short + 1, 'S')), 0) << rig.screen.dump();
}

// Rows are the length divided by 80, rounded up, and at least 1. At exactly 80 the line end must
// not add an empty row. For 300 each piece starts its own row: 255 characters take 4 rows and the
// other 45 take 1, giving 5 where an unbroken line would take 4.
INSTANTIATE_TEST_SUITE_P(Lengths, LongLines,
                         ::testing::Values(LongLine{"Empty", 0, 1}, LongLine{"Short", 79, 1},
                                           LongLine{"Exactly80", 80, 1}, LongLine{"Wraps", 100, 2},
                                           LongLine{"TwoFullRows", 160, 2}, LongLine{"TwoHundred", 200, 3},
                                           // Past 255 the file service gives the line in two pieces.
                                           LongLine{"InPieces", 300, 5}),
                         [](const auto& tc) { return std::string(tc.param.name); });

struct Ending {
  const char* name;
  std::string bytes;
};

class Endings : public ::testing::TestWithParam<Ending> {};

TEST_P(Endings, ShowTwoLinesThenTheEnd) {
  ViewRig rig;
  rig.files.put("TWO.TXT", GetParam().bytes);
  ASSERT_EQ(rig.view("TWO.TXT", " "), std::nullopt) << rig.screen.dump();
  const int first = rig.row_of("one ");
  ASSERT_NE(first, 0) << rig.screen.dump();
  EXPECT_EQ(rig.row_of("two "), first + 1);
  // One empty row separates the text from the end message. If THREE after the Ctrl-Z were shown,
  // the message would stand a row lower.
  EXPECT_EQ(rig.row_of("===END OF FILE A:TWO.TXT ==="), first + 3) << rig.screen.dump();
}

// The hex escape stops at T because T is not a hex digit; a following word that began with A to F
// would be read into the escape.
INSTANTIATE_TEST_SUITE_P(Files, Endings,
                         ::testing::Values(Ending{"CrLf", "one\r\ntwo\r\n"}, Ending{"LfOnly", "one\ntwo\n"},
                                           Ending{"NoFinalLineEnd", "one\r\ntwo"},
                                           Ending{"CtrlZEndsIt", "one\r\ntwo\r\n\x1aTHREE\r\n"}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// The transmission keeps its own channel: viewing its very file leaves it whole.
TEST(View, ATextTransmissionGoesOnByteForByte) {
  ViewRig rig;
  std::string text;
  for (int n = 0; n < 400; ++n) text += "transmitted line " + std::to_string(n) + "\r\n";
  rig.files.put("UP.TXT", text);
  rig.keyboard.press_extended(scan::alt_t);
  rig.keyboard.type("UP.TXT\r");
  ASSERT_EQ(rig.run(Until::line_received("line 3\r")), std::nullopt);
  // Without this check the test could pass with the transmission already over and prove nothing.
  ASSERT_TRUE(rig.s.modes.transmit_active);
  rig.keyboard.press_extended(scan::alt_v);
  rig.keyboard.type("UP.TXT\r");
  // This Alt-V ends the view at its first page, and the next one opens the name prompt again. The
  // transmission has to survive both waits.
  rig.keyboard.press_extended(scan::alt_v);
  rig.keyboard.press_extended(scan::alt_v);
  rig.keyboard.type("\r");  // cancelled at the prompt
  // The two messages are awaited in the order in which the queued keys cause them; the last run
  // then lets the transmission finish before the bytes are compared.
  ASSERT_EQ(rig.run(Until::screen_shows("===VIEWING OF FILE A:UP.TXT TERMINATED===")), std::nullopt);
  ASSERT_EQ(rig.run(Until::screen_shows("===CANCELLED===")), std::nullopt);
  ASSERT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
  EXPECT_FALSE(rig.s.modes.transmit_active);
  EXPECT_EQ(rig.serial.sent(), text);
}

}  // namespace
}  // namespace ferrule::fake

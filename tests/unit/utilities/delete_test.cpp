// Delete: the first lines, the question, and files that something holds open.
#include <gtest/gtest.h>

#include <string>

#include "support/program_rig.hpp"
#include "utilities/file_view.hpp"

namespace ferrule::fake {
namespace {

// Drives the whole fake program from its keyboard and checks what a delete request leaves on the
// screen, in the files and on the serial line. The rig queues Alt-Y, a name and Enter; nothing is
// handled until a test calls run, so answer keys can be queued ahead too. Results are then found
// by the text at the start of a row and compared by distance from a row already known. Those
// lookups give 0 when the text is missing, so a test first asserts that its reference row is not
// 0.
struct DeleteRig : ProgramRig {
  DeleteRig() { set_up_terminal(); }
  void ask_delete(const std::string& name) {
    keyboard.press_extended(scan::alt_y);
    keyboard.type(name + "\r");
  }
  int row_of(std::string_view text) const {
    for (int r = 1; r <= 24; ++r)
      if (row(r).starts_with(text)) return r;
    return 0;
  }
};

struct Answer {
  const char* name;
  Key key;
  std::string shown;  // after "(y/n)?"
  bool deleted;
};

class Answers : public ::testing::TestWithParam<Answer> {};

// The file is stored in upper case and asked for in lower case, so the y case also shows that the
// typed name finds it.
TEST_P(Answers, OnlyYDeletes) {
  const Answer& c = GetParam();
  DeleteRig rig;
  rig.files.put("OLD.TXT", "one\r\ntwo\r\n");
  rig.ask_delete("old.txt");
  rig.keyboard.press(c.key);
  ASSERT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
  // The trailing blank closes the match: after the expected echo nothing else may stand on the
  // row, which for Enter and the extended key means nothing after the question mark.
  const int question = rig.row_of("***ARE YOU SURE (y/n)?" + c.shown + " ");
  ASSERT_NE(question, 0) << rig.screen.dump();
  EXPECT_EQ(rig.row_of(c.deleted ? " (deleted)" : " (not deleted)"), question + 1);
  EXPECT_EQ(rig.row_of("===Proceed ..."), question + 2);
  EXPECT_EQ(rig.files.exists("OLD.TXT"), !c.deleted);
  EXPECT_EQ(rig.beeps(), c.deleted ? 2 : 1);
  // The channel has to be closed after a yes as well as after a no, or the next user of it would
  // find it taken.
  EXPECT_FALSE(rig.files.is_open(borrowed_channel));
}

// Code 3 is expected to echo as C, the letter 64 places above it, and still counts as a no.
INSTANTIATE_TEST_SUITE_P(Keys, Answers,
                         ::testing::Values(Answer{"Lower", typed('y'), "y", true},
                                           Answer{"Upper", typed('Y'), "Y", true}, Answer{"No", typed('n'), "n", false},
                                           Answer{"Enter", typed('\r'), "", false},
                                           Answer{"ControlKey", typed('\x03'), "C", false},
                                           Answer{"Extended", Key::extended(scan::alt_x), "", false}),
                         [](const auto& tc) { return std::string(tc.param.name); });

struct Length {
  const char* name;
  int lines;
  // The smaller of lines and 5, so seven lines show five.
  int shown;
};

class FirstLines : public ::testing::TestWithParam<Length> {};

TEST_P(FirstLines, ShowAtMostTheFirstFiveLines) {
  const Length& c = GetParam();
  DeleteRig rig;
  std::string text;
  for (int n = 1; n <= c.lines; ++n) text += "line " + std::to_string(n) + "\r\n";
  rig.files.put("F.TXT", text);
  rig.ask_delete("F.TXT");
  rig.keyboard.type("n");
  ASSERT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
  const int heading = rig.row_of("***The first 5 lines are:");
  ASSERT_NE(heading, 0) << rig.screen.dump();
  // With no lines the loop does not run and the question must follow the heading directly. With
  // seven, the question is due at heading + 6, the row a sixth line would have taken.
  for (int n = 1; n <= c.shown; ++n) EXPECT_EQ(rig.row_of("line " + std::to_string(n) + " "), heading + n);
  EXPECT_EQ(rig.row_of("***ARE YOU SURE (y/n)?n"), heading + c.shown + 1) << rig.screen.dump();
}

INSTANTIATE_TEST_SUITE_P(Files, FirstLines,
                         ::testing::Values(Length{"Empty", 0, 0}, Length{"Three", 3, 3}, Length{"Seven", 7, 5}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// The prompt cannot read a file a capture writes; it is kept and the capture goes on.
TEST(Delete, TheCaptureFileIsNotDeletedAndTheCaptureGoesOn) {
  DeleteRig rig;
  rig.keyboard.press_extended(scan::alt_r);
  rig.keyboard.type("CAP.TXT\r");
  rig.serial.send("before ");
  // This run comes before the delete request, so that the capture is already under way and has
  // received text when the name is typed.
  ASSERT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
  rig.ask_delete("CAP.TXT");
  ASSERT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
  const int kept = rig.row_of(" (not deleted)<<File already open>>");
  ASSERT_NE(kept, 0) << rig.screen.dump();
  EXPECT_EQ(rig.row_of("===Proceed ..."), kept + 1);
  EXPECT_FALSE(rig.screen.shows("***The first 5 lines are:"));
  EXPECT_TRUE(rig.s.modes.capture_on);
  // Text from before and after the refusal must join without a gap. The second Alt-R, sent without
  // a name, comes before the contents are compared.
  rig.serial.send("after");
  ASSERT_EQ(rig.run(), std::nullopt);
  rig.keyboard.press_extended(scan::alt_r);
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.files.contents("CAP.TXT"), "before after");
}

// The transmission reads its file on a channel of its own: the file shows,
// is not deleted when the answer is yes, and is sent whole.
TEST(Delete, TheFileBeingTransmittedIsNotDeletedAndGoesOutWhole) {
  DeleteRig rig;
  std::string text;
  for (int n = 0; n < 400; ++n) text += "transmitted line " + std::to_string(n) + "\r\n";
  rig.files.put("UP.TXT", text);
  rig.keyboard.press_extended(scan::alt_t);
  rig.keyboard.type("UP.TXT\r");
  ASSERT_EQ(rig.run(Until::line_received("line 3\r")), std::nullopt);
  rig.ask_delete("UP.TXT");
  rig.keyboard.type("y");
  ASSERT_EQ(rig.run(Until::screen_shows(" (not deleted)<<File already open>>")), std::nullopt) << rig.screen.dump();
  const int heading = rig.row_of("***The first 5 lines are:");
  ASSERT_NE(heading, 0) << rig.screen.dump();
  EXPECT_EQ(rig.row_of("transmitted line 0 "), heading + 1) << rig.screen.dump();
  ASSERT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
  EXPECT_FALSE(rig.s.modes.transmit_active);
  // An exact comparison: a line skipped or sent twice because the prompt had read the same file
  // would show here.
  EXPECT_EQ(rig.serial.sent(), text);
  EXPECT_TRUE(rig.files.exists("UP.TXT"));
  EXPECT_FALSE(rig.files.is_open(borrowed_channel));
}

// An empty name sends Enter alone at the prompt. That has to end the request before any question,
// without the closing line that follows an answered one.
TEST(Delete, ACancelledPromptDeletesNothingAndSaysNoMore) {
  DeleteRig rig;
  rig.files.put("OLD.TXT", "one\r\n");
  rig.ask_delete("");
  ASSERT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
  EXPECT_TRUE(rig.screen.shows("===CANCELLED==="));
  EXPECT_FALSE(rig.screen.shows("===Proceed ..."));
  EXPECT_TRUE(rig.files.exists("OLD.TXT"));
}

}  // namespace
}  // namespace ferrule::fake

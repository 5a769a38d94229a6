/*
 * Checks the terminal loop in two ways: by single steps, where the Next returned by one step is
 * fed into the following one, and by whole runs that return once the rig has nothing more to do.
 * Steps pin down what happens between two batches, such as when a key or an XOFF gets its turn;
 * runs check the final result. Input comes from the fake line and keyboard, and results are read
 * from the screen, the program's state and the line. Each test calls set_up_terminal before
 * anything else.
 */
#include "app/terminal_loop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/program_rig.hpp"

namespace ferrule::fake {
namespace {

// Row 25 is left out because status messages appear there, and their letters would be counted as
// received text.
int count_on_screen(const ProgramRig& rig, char c) {
  int n = 0;
  for (int r = 1; r <= 24; ++r) {
    const std::string text = rig.row(r);
    n += static_cast<int>(std::count(text.begin(), text.end(), c));
  }
  return n;
}

int count_of(const std::string& text, char c) { return static_cast<int>(std::count(text.begin(), text.end(), c)); }

TEST(TerminalLoop, KeyTypedDuringAStreamIsHandledAfterOneBatch) {
  ProgramRig rig;
  rig.set_up_terminal();
  rig.arrive(std::string(1000, 'x'));
  // Only 255 of the 1000 characters are reported as waiting, and that is what one batch takes; the
  // other 745 are left for the run at the end.
  ASSERT_EQ(rig.serial.waiting(), 255);
  rig.keyboard.type("k");

  Next next = rig.step(Next::serial_pass);
  EXPECT_EQ(next, Next::after_batch);
  EXPECT_EQ(count_on_screen(rig, 'x'), 255);
  next = rig.step(next);
  ASSERT_EQ(next, Next::handle_key);
  rig.step(next);
  EXPECT_EQ(rig.serial_log.written(), "k");
  EXPECT_EQ(count_on_screen(rig, 'x'), 255) << "the key waited for the whole stream";

  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(count_on_screen(rig, 'x'), 1000);
}

TEST(TerminalLoop, XoffRepeatsPerBatchWhileSpaceIsLowAndXonWaitsForAnEmptyBuffer) {
  ProgramRig rig;
  rig.set_up_terminal();
  rig.arrive(std::string(4300, 'y'));
  ASSERT_LT(rig.serial.free_space(), 128);

  Next next = rig.step(Next::serial_pass);
  EXPECT_EQ(count_of(rig.serial_log.written(), State::xoff_char), 1);
  EXPECT_TRUE(rig.s.line.xoff_sent);
  // The line refills the buffer before the next batch: XOFF again.
  rig.world.advance_by(rig.serial.link().character_time() * 300);
  ASSERT_LT(rig.serial.free_space(), 128);
  next = rig.step(next);
  ASSERT_EQ(next, Next::serial_pass) << "characters still waiting go straight to the next batch";
  next = rig.step(next);
  EXPECT_EQ(count_of(rig.serial_log.written(), State::xoff_char), 2);
  // Room now: no more XOFF, and no XON while anything is waiting.
  next = rig.step(next);
  ASSERT_EQ(next, Next::serial_pass);
  rig.step(next);
  EXPECT_EQ(count_of(rig.serial_log.written(), State::xoff_char), 2);
  EXPECT_EQ(count_of(rig.serial_log.written(), State::xon_char), 0);

  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.serial.waiting(), 0);
  EXPECT_EQ(count_of(rig.serial_log.written(), State::xon_char), 1);
  // XON has to be the last thing written, after the buffer is empty; sent earlier, it would
  // restart the remote while characters were still waiting.
  EXPECT_EQ(rig.serial_log.written().back(), State::xon_char);
  EXPECT_FALSE(rig.s.line.xoff_sent);
}

TEST(TerminalLoop, DuringTemporaryKeyEntryTheBatchEndLeavesKeysToTheEntry) {
  ProgramRig rig;
  rig.set_up_terminal();
  rig.s.modes.tempkey_entry = true;
  rig.keyboard.type("q");
  // The cursor is put at an unusual place so that any move made by the step would show.
  rig.screen.locate(4, 9);
  EXPECT_EQ(rig.step(Next::after_batch), Next::tempkey_entry);
  EXPECT_FALSE(rig.keyboard.empty()) << "the key was taken by the loop";
  EXPECT_EQ(rig.s.screen.cur_row, 4);
  EXPECT_EQ(rig.s.screen.cur_col, 9);
}

TEST(TerminalLoop, NoXoffWhileTheBufferHasRoom) {
  ProgramRig rig;
  rig.set_up_terminal();
  rig.arrive(std::string(600, 'z'));
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.serial.sent(), "");
}

TEST(TerminalLoop, IdlesWhenNothingHappens) {
  ProgramRig rig;
  rig.set_up_terminal();
  // The count is compared with its value before the run, so idling during set-up does not satisfy
  // the check.
  const int before = rig.world.idle_count();
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_GT(rig.world.idle_count(), before);
  EXPECT_EQ(rig.serial.sent(), "");
}

TEST(TerminalLoop, IdlesBetweenSlowlyArrivingCharacters) {
  ProgramRig rig;
  rig.set_up_terminal();
  rig.serial.send("hello");  // at 300 baud, one character every 33 ms
  // The first word is in after about 165 ms, which leaves a gap of nearly 5 s in which the loop
  // must idle rather than spin.
  rig.serial.send_at(rig.world.now() + 5s, "there");
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.cols(1, 1, 10), "hellothere");
  EXPECT_GT(rig.world.idle_count(), 10);
}

TEST(TerminalLoop, TypedKeysAreSentAsTheyCome) {
  ProgramRig rig;
  rig.set_up_terminal();
  rig.keyboard.type("AT");
  rig.keyboard.type_at(rig.world.now() + 2s, "Z\r");
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.serial.sent(), "ATZ\r");
  // The sent text alone would look the same if keys were gathered up; the list of writes shows
  // that each went out by itself.
  EXPECT_EQ(rig.serial_log.writes(), (std::vector<std::string>{"A", "T", "Z", "\r"}));
}

}  // namespace
TEST(TerminalLoop, ALostLineIsSaidOnceOnRow25AndKeysStillWork) {
  ProgramRig rig;
  rig.set_up_terminal();
  rig.serial.link().hang_up("/dev/ttyUSB0: hung up");
  rig.keyboard.type("ab");
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_NE(rig.row(25).find("Line lost: /dev/ttyUSB0: hung up"), std::string::npos) << rig.row(25);
  // Line errors such as <<TIMEOUT>> start with these characters, so their absence shows that the
  // loss is told on row 25 only.
  EXPECT_FALSE(rig.screen.shows("<<")) << rig.screen.dump();
  EXPECT_EQ(rig.serial.sent(), "") << "nothing more goes to a lost line";

  rig.keyboard.press(Key::extended(scan::alt_e));  // commands still work
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_TRUE(rig.screen.shows("===ECHO ON==="));

  rig.serial.link().come_back("/dev/ttyUSB0");
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_NE(rig.row(25).find("Line back: /dev/ttyUSB0"), std::string::npos) << rig.row(25);
  rig.keyboard.type("c");
  ASSERT_EQ(rig.run(), std::nullopt);
  // Only "c" is there: the "ab" typed while the line was lost is dropped, not kept for its return.
  EXPECT_EQ(rig.serial.sent(), "c");
}

}  // namespace ferrule::fake

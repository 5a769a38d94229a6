/*
 * Drives the Shift-Tab entry that stores a text under an Alt-digit key, with scripted keys going
 * into a simulated program whose state, screen and serial line are then checked. A digit picks the
 * key, the characters after it collect in `tempkey_text` on row 25, and Enter moves them to
 * `alt_key`. Where the end result is enough, a test queues the whole script and runs once. Where
 * the screen matters in between, looks and later keys are scheduled at virtual times, and this has
 * to be done before the run that reaches them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/program_rig.hpp"

namespace ferrule::fake {
namespace {

class TempKeyEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.set_up_terminal();
    rig.s.settings.echo_on = false;
  }
  // Shift-Tab, then the keys, as one script.
  std::optional<int> enter(std::string_view keys) {
    // Shift-Tab has to come first: without it the digit and the text would be typed to the line
    // instead of the entry.
    rig.keyboard.press_extended(scan::shift_tab);
    rig.keyboard.type(keys);
    return rig.run();
  }
  // Runs `look` at virtual time `when` from now, while the program is busy.
  void look_at(Time when, std::function<void()> look) { rig.world.at(rig.world.now() + when, std::move(look)); }
  ProgramRig rig;
};

struct EntryCase {
  const char* name;
  std::string old_text;
  std::string typed;  // after the digit, Enter included
  std::string stored;
};

class TempKeyTexts : public TempKeyEntry, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(TempKeyTexts, FinishWithEnter) {
  const auto& c = GetParam();
  // Seeding Alt-3 beforehand lets a case tell a text that was kept from one that was cleared or
  // replaced.
  rig.s.keys.alt_key(3) = c.old_text;
  ASSERT_EQ(enter("3" + c.typed), std::nullopt);
  EXPECT_EQ(rig.s.keys.alt_key(3), c.stored);
  // Enter must end the mode and empty the working text as well as store it, otherwise later typing
  // would still land in the entry.
  EXPECT_FALSE(rig.s.modes.tempkey_entry);
  EXPECT_EQ(rig.s.entry.tempkey_text, "");
  EXPECT_EQ(rig.serial_log.written(), "") << "typed keys go to the entry, not the line";
}

// Enter alone keeps the old text, so a single blank is the way to clear a key, while two blanks
// are stored as they are. In "ab\bc" the backspace removes the b, which leaves "ac". A `}` is
// stored as a carriage return; the Enter that finishes the entry is not stored.
INSTANTIATE_TEST_SUITE_P(Texts, TempKeyTexts,
                         ::testing::Values(EntryCase{"New", "", "dir\r", "dir"},
                                           EntryCase{"Replaces", "old", "new\r", "new"},
                                           EntryCase{"EmptyKeeps", "old", "\r", "old"},
                                           EntryCase{"SingleBlankClears", "old", " \r", ""},
                                           EntryCase{"TwoBlanksAreAText", "old", "  \r", "  "},
                                           EntryCase{"BackspaceEdits", "", "ab\bc\r", "ac"},
                                           EntryCase{"BackspaceOnEmptyIsNothing", "old", "\b\bx\r", "x"},
                                           EntryCase{"CrSubstituteIsStoredAsCr", "", "ATZ}\r", "ATZ\r"},
                                           EntryCase{"ControlCharacterKept", "", "a\x01\r", "a\x01"}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(TempKeyEntry, PromptsOnRow25) {
  rig.keyboard.press_extended(scan::shift_tab);
  look_at(1s, [&] {
    EXPECT_EQ(rig.cols(25, 1, 19), "  set Alt-(1-0):  \xb5");
    // The prompt text ends in column 16, so the digit is awaited right behind the colon.
    EXPECT_EQ(rig.screen.cursor_col(), 17);
  });
  rig.keyboard.type_at(rig.world.now() + 2s, "x7");  // a non-digit beeps and is ignored
  look_at(3s, [&] {
    EXPECT_EQ(rig.cols(25, 1, 19), "\x10\x10\x10\x10\x10 Alt- 7 \xc6    \xb5");
    // The text field starts in column 15, just after the \xc6 in column 14; the other tests count
    // their columns from there.
    EXPECT_EQ(rig.screen.cursor_col(), 15);
  });
  rig.keyboard.type_at(rig.world.now() + 4s, "ab\r");
  ASSERT_EQ(rig.run(), std::nullopt);
  // The refused x accounts for one of the two beeps.
  EXPECT_EQ(rig.beeps(), 2);
  EXPECT_EQ(rig.s.keys.alt_key(7), "ab");
  EXPECT_EQ(rig.s.keys.alt_key(1), "");
}

// The digit row runs from 1 to 9 and then 0, so 0 selects key 10 and not an index 0.
TEST_F(TempKeyEntry, DigitZeroIsAltZero) {
  ASSERT_EQ(enter("0ten\r"), std::nullopt);
  EXPECT_EQ(rig.s.keys.alt_key(10), "ten");
}

// The 51 q's are still accepted. The Z that follows is dropped and the text falls back to 49, one
// below the 50 that the message names.
TEST_F(TempKeyEntry, The52ndCharacterCutsTheTextTo49) {
  rig.keyboard.press_extended(scan::shift_tab);
  rig.keyboard.type("1" + std::string(51, 'q') + "Z");
  look_at(1s, [&] {
    EXPECT_EQ(rig.s.entry.tempkey_text, std::string(49, 'q'));
    EXPECT_EQ(rig.cols(25, 64, 79), " \xb5(max 50 chrs.)");
    // With 49 characters from column 15 the cursor stands in column 64, the blank in front of the
    // \xb5 and the message.
    EXPECT_EQ(rig.screen.cursor_col(), 15 + 49);
  });
  rig.keyboard.type_at(rig.world.now() + 2s, "\r");
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.s.keys.alt_key(1), std::string(49, 'q'));
  EXPECT_EQ(rig.beeps(), 2);
}

TEST_F(TempKeyEntry, FiftyCharactersAreKept) {
  ASSERT_EQ(enter("1" + std::string(50, 'q') + "\r"), std::nullopt);
  EXPECT_EQ(rig.s.keys.alt_key(1), std::string(50, 'q'));
}

// With 51 characters held, the first Enter makes the cut and does not finish. The entry stays open
// at 49 characters, takes the "!" as the 50th, and the second Enter stores it.
TEST_F(TempKeyEntry, EnterAfter51CharactersOnlyCuts) {
  ASSERT_EQ(enter("1" + std::string(51, 'q') + "\r!\r"), std::nullopt);
  EXPECT_EQ(rig.s.keys.alt_key(1), std::string(49, 'q') + "!");
}

TEST_F(TempKeyEntry, ControlAndExtendedKeysShowHighlighted) {
  rig.keyboard.press_extended(scan::shift_tab);
  rig.keyboard.type("2\x01");
  rig.keyboard.press_extended(scan::up);
  look_at(1s, [&] {
    // The arrow key adds two bytes, NUL and 0x48. Control codes appear as the character 64 higher,
    // so 1 shows as A and NUL as @; the 0x48 is stored but leaves column 17 blank.
    EXPECT_EQ(rig.cols(25, 15, 21), "A@    \xb5");
    EXPECT_EQ(rig.screen.cell_at(25, 15).fg, rig.s.settings.hi_color);
    EXPECT_EQ(rig.screen.cell_at(25, 16).fg, rig.s.settings.hi_color);
  });
  rig.keyboard.type_at(rig.world.now() + 2s, "\r");
  ASSERT_EQ(rig.run(), std::nullopt);
  // The explicit length of 3 is needed because the literal holds a NUL, which would otherwise end
  // the string after one byte.
  EXPECT_EQ(rig.s.keys.alt_key(2), std::string("\x01\0\x48", 3));
}

TEST_F(TempKeyEntry, CrSubstituteKeyIsSentAsACarriageReturn) {
  ASSERT_EQ(enter("1ATDT5551212}\r"), std::nullopt);
  // A second run on the same rig carries on from the first, so Alt-1 plays back the text just
  // stored.
  rig.keyboard.press_extended(scan::alt_1);
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.serial_log.written(), "ATDT5551212\r");
}

TEST_F(TempKeyEntry, FinishedEntryShowsTheKeyLine) {
  ASSERT_EQ(enter("1hello\r"), std::nullopt);
  // Each key shown here takes 8 columns: the digit, "hello" and two blanks, then the 2 of the next
  // key in column 9.
  EXPECT_EQ(rig.cols(25, 1, 16), "1hello  2       ");
  // Clearing the only key brings back the help line.
  ASSERT_EQ(enter("1 \r"), std::nullopt);
  EXPECT_EQ(rig.cols(25, 2, 7), "^PrtSc");
}

TEST_F(TempKeyEntry, ReceivedTextKeepsAppearingAndTheTypingPositionStays) {
  // Received text has to continue from this position even though the entry takes the cursor to row
  // 25, so the two positions must be kept apart.
  rig.screen.locate(3, 5);
  rig.keyboard.press_extended(scan::shift_tab);
  rig.keyboard.type("4ab");
  rig.serial.send_at(rig.world.now() + 1s, "hello");
  rig.keyboard.type_at(rig.world.now() + 5s, "c");
  look_at(6s, [&] {
    EXPECT_EQ(rig.cols(3, 5, 9), "hello");
    EXPECT_EQ(rig.cols(25, 15, 18), "abc ");
    EXPECT_EQ(rig.screen.cursor_row(), 25);
    // Three characters from column 15 put the cursor in column 18, which shows that it came back
    // to the entry after "hello" was drawn on row 3.
    EXPECT_EQ(rig.screen.cursor_col(), 18);
  });
  rig.serial.send_at(rig.world.now() + 7s, "!");
  rig.keyboard.type_at(rig.world.now() + 9s, "\r");
  ASSERT_EQ(rig.run(), std::nullopt);
  // The "!" arrives after c was typed on row 25 and must still follow directly on "hello", in
  // column 10.
  EXPECT_EQ(rig.cols(3, 5, 10), "hello!");
  EXPECT_EQ(rig.s.keys.alt_key(4), "abc");
  EXPECT_EQ(rig.serial_log.written(), "");
  // Afterwards typing goes to the line again.
  rig.keyboard.type("z");
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.serial_log.written(), "z");
}

}  // namespace
}  // namespace ferrule::fake

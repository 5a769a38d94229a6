/*
 * Checks the line editor behind typed replies, together with its helpers for upper case and for
 * erasing on screen. Keys are queued first, then `read_reply` or `continue_reply` takes them up to
 * Enter, leaving the answer in `s.entry.reply` and its echo at the cursor. `s.entry.entry_max` is
 * the length limit and has to be set before the call. `continue_reply` starts from the text
 * already in `reply`, which the caller must also have put on the screen.
 */
#include "core/text_entry.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/program_rig.hpp"

namespace ferrule::fake {
namespace {

using namespace std::string_literals;

class TextEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.set_up_terminal();
    rig.screen.locate(5, 10);
  }
  ProgramRig rig;
};

struct ReplyCase {
  const char* name;
  int entry_max;
  std::vector<Key> keys;  // Enter ends every case
  std::string reply;
  // Differs from `reply` where a stored character is drawn as another one, such as a carriage
  // return echoed as `}`.
  std::string shown;  // row 5 from column 10
  int beeps;
};

class ReadReply : public TextEntry, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReadReply, CollectsTheAnswer) {
  const auto& c = GetParam();
  // Whole `Key` values are pressed because a case may hold extended keys, which a typed string
  // cannot express.
  for (const auto& k : c.keys) rig.keyboard.press(k);
  rig.keyboard.type("\r");
  rig.s.entry.entry_max = c.entry_max;
  read_reply(rig.program);
  EXPECT_EQ(rig.s.entry.reply, c.reply);
  // The last column is 9 plus the length: "ab" covers columns 10 to 11 and leaves the cursor in
  // 12.
  EXPECT_EQ(rig.cols(5, 10, 9 + static_cast<int>(c.shown.size())), c.shown);
  EXPECT_EQ(rig.screen.cursor_col(), 10 + static_cast<int>(c.shown.size()));
  EXPECT_EQ(rig.beeps(), c.beeps);
}

// A full reply refuses more characters but can still be edited: with a limit of 2, c beeps, the
// backspace drops b and d fits, giving "ad". Control codes are echoed 64 higher, so 1 shows as A
// and 9 as I, while Escape is drawn as itself. The s suffix on "\0" keeps the NUL as a
// one-character string.
INSTANTIATE_TEST_SUITE_P(
    Keys, ReadReply,
    ::testing::Values(
        ReplyCase{"Plain", 0, {typed('a'), typed('b')}, "ab", "ab", 0}, ReplyCase{"EnterAtOnce", 0, {}, "", "", 0},
        ReplyCase{"BackspaceOnEmptyBeeps", 0, {typed('\b'), typed('x')}, "x", "x", 1},
        ReplyCase{"BackspaceErases", 0, {typed('a'), typed('b'), typed('\b'), typed('c')}, "ac", "ac", 0},
        ReplyCase{"EntryMaxRefusesTheThird", 2, {typed('a'), typed('b'), typed('c')}, "ab", "ab", 1},
        ReplyCase{
            "FullReplyStillEdits", 2, {typed('a'), typed('b'), typed('c'), typed('\b'), typed('d')}, "ad", "ad", 1},
        ReplyCase{"CrSubstituteStoredAsCr", 0, {typed('A'), typed('}')}, "A\r", "A}", 0},
        ReplyCase{"ArrowBeepsAndIsNotStored", 0, {typed('a'), Key::extended(scan::up), typed('b')}, "ab", "ab", 1},
        ReplyCase{"CtrlTwoIsNul", 0, {Key::extended(scan::ctrl_2)}, "\0"s, "@", 0},
        ReplyCase{"EscapeShownAsItself", 0, {typed('\x1b')}, "\x1b", "\x1b", 0},
        ReplyCase{"ControlCharacterShownPlus64", 0, {typed('\x01'), typed('\x09')}, "\x01\x09", "AI", 0}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(TextEntry, ControlCharactersShowHighlighted) {
  rig.keyboard.type("x\x01\r");
  rig.s.entry.entry_max = 0;
  read_reply(rig.program);
  EXPECT_EQ(rig.screen.cell_at(5, 10), (Cell{'x', 7, 0}));
  EXPECT_EQ(rig.screen.cell_at(5, 11), (Cell{'A', 15, 0}));
  EXPECT_EQ(rig.screen.fg(), 7) << "colours back to normal";
}

TEST_F(TextEntry, EntryMaxZeroMeans255) {
  // One key more than fits: 255 are stored and the 256th causes the single beep. The zero in
  // `entry_max` is itself replaced by 255 during the call.
  rig.keyboard.type(std::string(256, 'm') + "\r");
  rig.s.entry.entry_max = 0;
  read_reply(rig.program);
  EXPECT_EQ(rig.s.entry.reply.size(), 255u);
  EXPECT_EQ(rig.s.entry.entry_max, 255);
  EXPECT_EQ(rig.beeps(), 1);
}

TEST_F(TextEntry, ContinueReplyExtendsTheProposal) {
  rig.s.entry.reply = "A:FILE";
  // Written by the test because the editor carries on at the cursor. The two backspaces take
  // "A:FILE" back to "A:FI" before XT is added.
  rig.screen.write(rig.s.entry.reply);
  rig.keyboard.type("\b\bXT\r");
  rig.s.entry.entry_max = 10;
  continue_reply(rig.program);
  EXPECT_EQ(rig.s.entry.reply, "A:FIXT");
  EXPECT_EQ(rig.cols(5, 10, 16), "A:FIXT ");
}

// The proposal has 7 characters against a limit of 3, yet it is not shortened and x is still
// appended as the eighth.
TEST_F(TextEntry, ContinueReplyDoesNotCutALongerProposal) {
  rig.s.entry.reply = "toolong";
  rig.keyboard.type("x\r");
  rig.s.entry.entry_max = 3;
  continue_reply(rig.program);
  EXPECT_EQ(rig.s.entry.reply, "toolongx");
}

TEST_F(TextEntry, UpperReplyChangesOnlyLowerCaseLetters) {
  // @, [, ` and { are the direct neighbours of the two letter ranges, so a bound that is off by
  // one shows up. The three high bytes must pass through unchanged.
  rig.s.entry.reply = "abz ABZ 09 !@[`{ \x81\xe1\xff";
  upper_reply(rig.program);
  EXPECT_EQ(rig.s.entry.reply, "ABZ ABZ 09 !@[`{ \x81\xe1\xff");
}

TEST_F(TextEntry, EraseLeftBlanksTheCharacterBeforeTheCursor) {
  rig.screen.write("xyz");
  // "xyz" fills columns 10 to 12 with the cursor in 13; erasing blanks column 12 and leaves the
  // cursor there.
  erase_left(rig.program);
  EXPECT_EQ(rig.cols(5, 10, 13), "xy  ");
  EXPECT_EQ(rig.screen.cursor_col(), 12);
}

}  // namespace
}  // namespace ferrule::fake

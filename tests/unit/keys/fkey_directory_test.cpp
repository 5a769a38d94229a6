// The function-key directory: its box, paging, the key fields and revise mode.
#include "keys/fkey_directory.hpp"

#include <gtest/gtest.h>

#include "keys/key_file.hpp"
#include "unit/keys/keys_rig.hpp"

namespace ferrule::fake {
namespace {

// A std::string, so that + joins it to literals, and so that the hex escape ends here: in one
// literal with the "F-" heading, the F would be read as a third hex digit.
const std::string bar = "\xb3";

// Builds the 42 characters of columns 39 to 80: bar, two-place number, " = ", 33-place field, bar
// and two blanks. `shown` must be at most 33 long, as the unsigned subtraction wraps otherwise and
// the string constructor throws.
std::string key_row(int n, const std::string& shown) {
  std::string field = shown + std::string(33 - shown.size(), ' ');
  return bar + (n < 10 ? " " : "") + std::to_string(n) + " = " + field + bar + "  ";
}

TEST(FkeyDirectory, DrawsTheFuncBankInColumns39To80) {
  KeysRig rig;
  rig.screen.write("terminal text");
  // The text went straight to the screen, so the program's cursor is set by hand to just after its
  // 13 characters. Leaving the directory must bring it back here.
  rig.s.screen.cur_row = 1;
  rig.s.screen.cur_col = 14;
  rig.command(scan::alt_j);
  rig.to_key_wait(16, "Press:");
  // Indexed by screen row, which counts from 1, so entry 0 is filler.
  const std::string golden[20] = {
      "",
      "\xd5" + std::string(38, '\xcd') + "\xb8  ",
      bar + "     ===FUNCTION KEY DIRECTORY===     " + bar + "  ",
      bar + std::string(15, ' ') + "Func F1-10" + std::string(13, ' ') + bar + "  ",
      bar + "F-   Input String" + std::string(21, ' ') + bar + "  ",
      key_row(1, ""),
      key_row(2, ""),
      key_row(3, ""),
      key_row(4, ""),
      key_row(5, ""),
      key_row(6, ""),
      key_row(7, ""),
      key_row(8, ""),
      key_row(9, ""),
      key_row(10, ""),
      "\xc6" + std::string(38, '\xcd') + "\xb5  ",
      bar + "Press:  R to revise Func-F assignments" + bar + "  ",
      bar + "    F / B to page through directory   " + bar + "  ",
      bar + "        X to exit to terminal         " + bar + "  ",
      "\xd4" + std::string(38, '\xcd') + "\xbe  ",
  };
  for (int r = 1; r <= 19; ++r) EXPECT_EQ(rig.cols(r, 39, 80), golden[r]) << "row " << r;
  EXPECT_EQ(rig.cols(1, 1, 13), "terminal text") << "the terminal text beside the box stays";
  EXPECT_EQ(rig.screen.cell_at(3, 55).fg, rig.s.settings.hi_color) << "the bank label";
  EXPECT_EQ(rig.screen.cell_at(4, 40).bg, rig.s.settings.fg_color) << "the reversed heading";
  EXPECT_EQ(rig.screen.cell_at(4, 78).bg, rig.s.settings.bg_color);
  EXPECT_EQ(rig.screen.cursor_row(), 16);
  // "Press:" fills columns 40 to 45 and the cursor waits right behind it.
  EXPECT_EQ(rig.screen.cursor_col(), 46);
  EXPECT_EQ(rig.beeps(), 1);
  rig.keyboard.type("x");
  rig.to_top();
  // The bars are still on row 16: leaving writes over the prompt inside the box, then returns the
  // cursor to the terminal's place.
  EXPECT_EQ(rig.cols(16, 39, 80), bar + "===Proceed ..." + std::string(24, ' ') + bar + "  ");
  EXPECT_EQ(rig.screen.cursor_row(), 1);
  EXPECT_EQ(rig.screen.cursor_col(), 14);
}

TEST(FkeyDirectory, KeysShowTheirFirst33CharactersWithCrAndControlsMarked) {
  KeysRig rig;
  rig.s.keys.func_key(1) = std::string(40, 'k');
  rig.s.keys.func_key(2) = "abc\r";
  rig.s.keys.func_key(3) = "\x01z";
  rig.command(scan::alt_k);
  rig.to_key_wait(16, "Press:");
  // The 40 characters are cut to the field's 33. A CR shows as }, and control code 1 as the letter
  // 64 places up, 1 + 64 = 65 or A, set apart from a real A by its colour.
  EXPECT_EQ(rig.cols(5, 39, 80), key_row(1, std::string(33, 'k')));
  EXPECT_EQ(rig.cols(6, 39, 80), key_row(2, "abc}"));
  EXPECT_EQ(rig.cols(7, 39, 80), key_row(3, "Az"));
  // The field starts in column 45, after the bar (39), the number (40 and 41) and " = " (42 to
  // 44).
  EXPECT_EQ(rig.screen.cell_at(7, 45).fg, rig.s.settings.hi_color);
  EXPECT_EQ(rig.screen.cell_at(7, 46).fg, rig.s.settings.fg_color);
}

TEST(FkeyDirectory, BanksWrapBothWaysAndAreKeptForTheNextVisit) {
  KeysRig rig;
  // Ten keys to a bank: Func 1-10, Alt 11-20, Shft 21-30, Ctrl 31-40. Key 31 is therefore the
  // first on page 4, which B reaches by wrapping back from page 1.
  rig.s.keys.func_key(31) = "ctrl one";
  rig.command(scan::alt_j, "b");
  rig.to_key_wait(16, "Press:  R to revise Ctrl-F");
  EXPECT_EQ(rig.cols(5, 39, 80), key_row(1, "ctrl one"));
  rig.keyboard.type("f");
  rig.to_key_wait(16, "Press:  R to revise Func-F");
  // From page 1 the two F lead to page 3, the ? beeps without paging, and x leaves.
  rig.keyboard.type("ff?x");
  rig.to_top();
  EXPECT_EQ(rig.beeps(), 2) << "the command's and the wrong key's";
  EXPECT_EQ(rig.s.keys.fkey_page, 3);
  rig.command(scan::alt_j);
  rig.to_key_wait(16, "Press:  R to revise Shft-F");
  EXPECT_EQ(rig.cols(3, 55, 64), "Shft F1-10");
}

TEST(FkeyDirectory, ReviseWritesTheRecordAndTheKeySendsIt) {
  KeysRig rig;
  rig.command(scan::alt_j, "r");
  rig.to_key_wait(18, "or X to exit to terminal");
  EXPECT_EQ(rig.cols(16, 40, 65), "Press Func. key to revise:");
  EXPECT_EQ(rig.screen.cursor_col(), 66);
  EXPECT_TRUE(rig.files.is_open(borrowed_channel)) << "the key file stays open";
  rig.keyboard.press_extended(scan::f1);
  rig.to_key_wait(16, "New input string for Func-F 1:");
  EXPECT_EQ(rig.row(15), std::string(80, '\xcd'));
  EXPECT_EQ(rig.row(20), std::string(80, '\xc4'));
  EXPECT_EQ(rig.trimmed_row(21), "Use } as substitute for carriage returns");
  EXPECT_EQ(rig.trimmed_row(22), "       \x11\xc4\xd9 to leave key unchanged");
  EXPECT_EQ(rig.trimmed_row(23), "<space>\x11\xc4\xd9 to clear key");
  EXPECT_EQ(rig.cols(17, 1, 1), "\x10");
  rig.keyboard.type("ATDT}5551212\r");
  rig.to_key_wait(16, "Press:  R to revise");
  // The typed } is stored as a CR, while the CR that ended the input is not stored.
  EXPECT_EQ(rig.s.keys.func_key(1), "ATDT\r5551212");
  EXPECT_EQ(rig.trimmed_row(21), "") << "the lower screen is cleared";
  EXPECT_EQ(rig.cols(5, 39, 80), key_row(1, "ATDT}5551212"));
  rig.keyboard.type("x");
  rig.to_top();
  EXPECT_FALSE(rig.files.is_open(borrowed_channel));
  // The marker takes record 1, so key k is in record k + 1; 41 records of 128 bytes make 5248.
  EXPECT_EQ(record_at(rig.key_file(), 2), key_record("ATDT\r5551212"));
  EXPECT_EQ(rig.key_file().size(), 5248u);
  rig.keyboard.press_extended(scan::f1);
  rig.to_top();
  EXPECT_EQ(rig.serial_log.written(), "ATDT\r5551212");
}

TEST(FkeyDirectory, ReviseSelectsKeysAndLabelsByBank) {
  struct Case {
    int page;
    int scan_code;
    int k;
    const char* label;
  };
  // A plain function key takes its bank from the page: page 2, third key, (2 - 1) * 10 + 3 = 13.
  // With Alt, Shift or Ctrl the scan code names the bank and the page does not matter. Home is no
  // function key and gives 0 with an empty label.
  const Case cases[] = {
      {2, scan::f1 + 2, 13, " Alt-F 3"},
      {1, scan::alt_f1 + 2, 13, " Alt-F 3"},
      {4, scan::f1 + 9, 40, "Ctrl-F 10"},
      {1, scan::ctrl_f1 + 9, 40, "Ctrl-F 10"},
      {1, scan::shift_f1 + 1, 22, "Shft-F 2"},
      {3, scan::f1, 21, "Shft-F 1"},
      {1, scan::home, 0, ""},
  };
  for (const Case& c : cases) {
    KeysRig rig;
    rig.s.keys.fkey_page = c.page;
    const KeyChoice choice = key_for_scan_code(rig.program, c.scan_code);
    EXPECT_EQ(choice.k, c.k) << c.label;
    EXPECT_EQ(choice.label, c.label);
  }
}

TEST(FkeyDirectory, EnterLeavesTheKeyAndABlankClearsIt) {
  KeysRig rig;
  std::vector<std::string> keys(40);
  keys[0] = "keep";
  keys[1] = "clear me";
  rig.files.put("ferrule.key", key_file_image(keys));
  rig.s.keys.func_key(1) = "keep";
  rig.s.keys.func_key(2) = "clear me";
  rig.command(scan::alt_j, "r");
  rig.keyboard.press_extended(scan::f1);
  rig.keyboard.type("\r");
  rig.to_key_wait(16, "Press:  R to revise");
  EXPECT_EQ(rig.key_file(), key_file_image(keys)) << "Enter alone writes nothing";
  rig.keyboard.type("r");
  rig.keyboard.press_extended(scan::f1 + 1);
  rig.keyboard.type(" \rx");
  rig.to_top();
  EXPECT_EQ(rig.s.keys.func_key(1), "keep");
  EXPECT_EQ(rig.s.keys.func_key(2), "");
  EXPECT_EQ(record_at(rig.key_file(), 3), std::string(126, ' ') + std::string(2, '\0'));
}

TEST(FkeyDirectory, ReviseModeKeepsTheKeysInMemoryWhenItReinitialisesAForeignFile) {
  KeysRig rig;
  rig.s.keys.func_key(5) = "five";
  // Without the marker the file is rebuilt from memory on entering revise mode, so "five", which
  // was not typed here, must be in it beside the revised key.
  rig.files.put("ferrule.key", std::string(200, 'z'));
  rig.command(scan::alt_j, "r");
  rig.keyboard.press_extended(scan::f1);
  rig.keyboard.type("one\rx");
  rig.to_top();
  std::vector<std::string> keys(40);
  keys[0] = "one";
  keys[4] = "five";
  EXPECT_EQ(rig.key_file(), key_file_image(keys));
}

TEST(FkeyDirectory, WrongKeysInReviseModeBeepAndXLeaves) {
  KeysRig rig;
  rig.command(scan::alt_j, "rq");
  rig.keyboard.press_extended(scan::home);
  rig.keyboard.type("X");
  rig.to_top();
  // One beep each for the command, q and Home. A single X then leaves from the revise prompt right
  // to the terminal.
  EXPECT_EQ(rig.beeps(), 3);
  EXPECT_EQ(rig.cols(16, 40, 53), "===Proceed ...");
  EXPECT_FALSE(rig.files.is_open(borrowed_channel));
}

}  // namespace
}  // namespace ferrule::fake

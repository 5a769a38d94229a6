// The set-new-defaults screen (Alt-F) on the fakes: its layout, editing in
// place, the two questions, and a line that refuses the new parameters.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/program.hpp"
#include "platform/failure.hpp"
#include "platform/keyboard.hpp"
#include "settings/defaults.hpp"
#include "support/program_rig.hpp"
#include "unit/settings/builtin_defaults_file.hpp"

namespace ferrule::fake {
namespace {

// The expected prompt uses this three times, once after each key the user may press.
const std::string enter_symbol = "\x11\xc4\xd9";
// These 49 characters matter to the refusal test: with 20 of heading, 10 blanks before them and
// one after, they make up the whole 80-column row.
const std::string refused_message = "***  Invalid communication parameter.  Try again.";

// Each carriage return leaves one item as it is. The screen has 29 items, so a script that goes
// through them all must have its typed replies and these add up to 29 before it answers a
// question. `n` must not be negative, since the cast would turn it into a huge length.
std::string enters(int n) { return std::string(static_cast<std::size_t>(n), '\r'); }

// Puts the terminal up directly, so a test goes straight to `run()`. Tests that need the defaults
// file read at startup use a plain ProgramRig with `start()` and must first type a key for the
// opening page. The describer captures `this`, so a rig has to stay where it was built.
struct ScreenRig : ProgramRig {
  ScreenRig() {
    set_up_terminal();
    world.set_describer([this] { return screen.dump(); });
  }
  // Alt-F, then the keys.
  void alt_f(const std::string& keys) {
    // Keys are only queued here and nothing reads them until the program runs. That is why tests
    // can take their beep count after this call and still get the count from before the screen
    // opened.
    keyboard.press_extended(scan::alt_f);
    keyboard.type(keys);
  }
  // Runs `f` once the screen has taken every key typed so far and waits for
  // another; `f` typically looks at the screen and types more keys.
  void when_waiting(std::function<void()> f) { world.after(1ms, std::move(f)); }
  // `width` characters of row `r` from column `c`.
  std::string at(int r, int c, int width) const {
    // Screen columns count from 1 and string positions from 0, so column 17 is index 16. The same
    // shift explains the bare `substr(16, ...)` and `substr(47)` calls in the tests.
    return row(r).substr(static_cast<std::size_t>(c - 1), static_cast<std::size_t>(width));
  }
  // Finds where an item's value starts. Items 1 to 15 sit in the left column, so item 13 is at row
  // 17, column 17; later items sit in the right one, so item 28 is also on row 17, at column 48.
  std::string value_at(int i, int width) const { return i <= 15 ? at(i + 4, 17, width) : at(i - 11, 48, width); }
};

// Opens the screen without replies, copies what it shows while it waits at the first item, then
// types the rest from inside the callback. The copies are needed because the answer N overwrites
// rows 21 and 22 before `run()` returns.
TEST(DefaultsScreen, ShowsTheItemsInTwoColumnsAndAsksForNewValues) {
  ScreenRig rig;
  // Item 24 appears at row 13 in the right column, where the layout check below expects the 0.
  rig.s.defaults.defaults_value(24) = std::string(1, '\0');  // the NUL alone: shown as 0
  rig.s.defaults.defaults_value(27) = "\r,CS";               // a control character first: only it, as a bright M
  rig.alt_f("");
  // One slot more than the 25 rows, so that the index is the row number; slot 0 stays unused.
  std::string rows[26];
  int cursor_row = 0, cursor_col = 0;
  bool cursor_shown = false;
  Cell control_cell{}, banner_first{}, banner_last{}, banner_after{}, prompt_cell{};
  // The callback runs inside `run()` and writes to these locals by reference, so they must be
  // declared before it and outlive the run.
  rig.when_waiting([&] {
    for (int r = 1; r <= 25; ++r) rows[r] = rig.row(r);
    cursor_row = rig.screen.cursor_row();
    cursor_col = rig.screen.cursor_col();
    cursor_shown = rig.screen.cursor_visible();
    // Row 16, column 48 is where the value of item 27 starts, the one set to begin with a control
    // character.
    control_cell = rig.screen.cell_at(16, 48);
    banner_first = rig.screen.cell_at(3, 1);
    banner_last = rig.screen.cell_at(3, 79);
    banner_after = rig.screen.cell_at(3, 80);
    prompt_cell = rig.screen.cell_at(21, 1);
    rig.keyboard.type(enters(29) + "n");
  });
  const int beeps_before = rig.beeps();
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_GE(rig.beeps() - beeps_before, 1);

  EXPECT_EQ(rows[1].substr(0, 23), "===SET NEW DEFAULTS=== ");
  EXPECT_EQ(rows[2], std::string(80, ' '));
  EXPECT_EQ(rows[3], " Present program defaults:" + std::string(54, ' '));
  // The banner is in reverse video, with foreground and background swapped. The bar stops at
  // column 79, so column 80 keeps the normal background.
  EXPECT_EQ(banner_first.fg, rig.s.settings.bg_color);
  EXPECT_EQ(banner_first.bg, rig.s.settings.fg_color);
  EXPECT_EQ(banner_last.bg, rig.s.settings.fg_color);
  EXPECT_EQ(banner_after.bg, rig.s.settings.bg_color);

  // Left column: items 1-15 on rows 5-19; right column: items 16-29 on rows 5-18.
  EXPECT_EQ(rows[5].substr(0, 31), "Baud rate       300            ");
  // Right-hand labels start at column 32 (index 31) and are padded to 16 characters, which puts
  // their values at column 48.
  EXPECT_EQ(rows[5].substr(31, 30), "SCREENDUMP FILE A:SCRNDUMP.FRL");
  EXPECT_EQ(rows[6].substr(0, 18), "Parity          E ");
  EXPECT_EQ(rows[6].substr(31, 24), "REDIAL DELAY    20      ");
  EXPECT_EQ(rows[7].substr(31, 23), "CONNECT PROMPT  CONNECT");
  EXPECT_EQ(rows[11].substr(0, 18), "STRIP #1        0 ");
  EXPECT_EQ(rows[13].substr(31, 18), "Print init.     0 ");
  EXPECT_EQ(rows[14].substr(31, 21), "Print width     80   ");
  EXPECT_EQ(rows[15].substr(31, 21), "Comm. port      COM1:");
  EXPECT_EQ(rows[16].substr(31, 18), "Comm. init.     M ");
  // An empty value is shown as two single quotes, so that it can be told from blanks.
  EXPECT_EQ(rows[17].substr(0, 19), "PACING P=       '' ");
  EXPECT_EQ(rows[17].substr(31, 19), "Modem init.     '' ");
  EXPECT_EQ(rows[18].substr(0, 19), "LOGGED DRIVE    A: ");
  EXPECT_EQ(rows[18].substr(31, 18), "C/R subst.      } ");
  EXPECT_EQ(rows[19].substr(0, 19), "MARGIN WIDTH    70 ");
  // The right column has one item fewer than the left, so its half of row 19 must stay blank.
  EXPECT_EQ(rows[19].substr(31), std::string(49, ' '));
  EXPECT_EQ(control_cell.fg, rig.s.settings.hi_color);

  const std::string prompt = " Enter " + enter_symbol + " to leave unchanged - <space>" + enter_symbol +
                             " for 'null' value - <ESC>" + enter_symbol + " to quit ";
  // The prompt is 79 characters long, so one blank fills the row.
  EXPECT_EQ(rows[21], prompt + std::string(80 - prompt.size(), ' '));
  EXPECT_EQ(prompt_cell.bg, rig.s.settings.fg_color);
  EXPECT_EQ(rows[22].substr(0, 21), "*** Enter new values ");
  // The first reply is taken one blank column after the shown value.
  EXPECT_EQ(cursor_row, 5);
  // The value 300 takes columns 17 to 19 and column 20 stays blank, so the reply starts at 21.
  EXPECT_EQ(cursor_col, 21);
  EXPECT_TRUE(cursor_shown);

  // N: nothing changed.
  EXPECT_EQ(rig.row(21).substr(0, 28), "(Default Routine Cancelled) ");
  EXPECT_EQ(rig.row(22).substr(0, 14), "===Proceed ...");
}

// The replies cover all 29 items: one, 11 unchanged, two, then 15 unchanged. The screen is then
// waiting at its first question, and the rows are copied there because accepting the values draws
// them again.
TEST(DefaultsScreen, RepliesAreTypedInPlaceAndTheItemsShownAgainNormalised) {
  ScreenRig rig;
  // 1200 at item 1, b at item 14 and a colon at the empty item 13.
  rig.alt_f("1200\r" + enters(11) + ":\rb\r" + enters(15));
  std::string row5, row17, row18, row22;
  rig.when_waiting([&] {
    row5 = rig.row(5);
    row17 = rig.row(17);
    row18 = rig.row(18);
    row22 = rig.row(22);
    rig.keyboard.type("yn");
  });
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(row5.substr(16, 9), "300 1200 ");
  // The quotes shown for the empty item take two columns, so the colon lands right after the blank
  // that follows them.
  EXPECT_EQ(row17.substr(16, 5), "'' : ");
  EXPECT_EQ(row18.substr(16, 6), "A: b  ");
  EXPECT_EQ(row22, "*** New values ok (y/n)?" + std::string(56, ' '));

  // Shown again from the parsed values; the blanks wipe what was typed beside them.
  EXPECT_EQ(rig.value_at(1, 12), "1200        ");
  EXPECT_EQ(rig.value_at(13, 12), ":           ");
  EXPECT_EQ(rig.value_at(14, 12), "b:          ");
  // The reply was a bare b; parsing adds the colon, and both the setting and the redisplay have
  // it.
  EXPECT_EQ(rig.s.settings.logged_drive, "b:");
  // The typed colon becomes the last character of the pacing text, after a fixed =P.
  EXPECT_EQ(rig.s.defaults.pacing, "=P:");
  EXPECT_EQ(rig.s.settings.active_pacing, "=P:");
  // N at the second question: in force, but the file is not written.
  EXPECT_FALSE(rig.files.exists("ferrule.def"));
  // The device text joins the port, speed, parity, data bits and stop bits with the Comm. init.
  // value, whose own leading comma separates it from the rest.
  EXPECT_EQ(rig.s.line.comm_device, "COM1:1200,E,7,1,CS,DS");
  EXPECT_TRUE(rig.serial.is_open());
  EXPECT_EQ(rig.serial.link().speed(), 1200);
  // Rows 21 and 22 are blanked and the screen ends on row 21.
  EXPECT_EQ(rig.row(21).substr(0, 14), "===Proceed ...");
  EXPECT_EQ(rig.row(22), std::string(80, ' '));
}

// Answering yes applies the values even if none was edited. Preset 4 leaves the line at 1200,N,8,1
// and echo is switched on, so a return to 300,E,7,1 with echo off can only come from the defaults.
TEST(DefaultsScreen, EnterEverywhereThenYesYesWritesTheSameFileAndPutsTheDefaultsOnTheLine) {
  ScreenRig rig;
  // A preset changed the line and the switches first.
  rig.keyboard.press_extended(scan::alt_p);
  rig.keyboard.type("4");
  rig.s.settings.echo_on = true;
  rig.alt_f(enters(29) + "yy");
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.files.contents("ferrule.def"), builtin_file);
  EXPECT_EQ(rig.s.line.comm_device, "COM1:300,E,7,1,CS,DS");
  EXPECT_TRUE(rig.serial.is_open());
  EXPECT_EQ(rig.serial.link().speed(), 300);
  EXPECT_EQ(rig.serial.link().settings().data_bits, 7);
  EXPECT_EQ(rig.serial.link().settings().parity, 'E');
  EXPECT_FALSE(rig.s.settings.echo_on);
}

TEST(DefaultsScreen, AValueIsWrittenAsItIsInForce) {
  // The file is written once the values are in force, so it holds them normalised.
  ScreenRig rig;
  // Four items are left alone, y goes to item 5, and 24 more are left alone. The first y of the
  // closing pair accepts the values and the second has them saved.
  rig.alt_f("\r\r\r\ry\r" + enters(24) + "yy");
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_TRUE(rig.s.settings.echo_on);
  EXPECT_EQ(rig.value_at(5, 2), "Y ");
  auto file = rig.files.contents("ferrule.def");
  ASSERT_TRUE(file);
  EXPECT_NE(file->find("\"Echo\",\"Y\"\r\n"), std::string::npos);
  // One letter replaced another in the Echo value, so the length of the file must not change.
  EXPECT_EQ(file->size(), builtin_file.size());
}

TEST(DefaultsScreen, EscapeAloneQuitsTheEntryAndKeepsTheRest) {
  ScreenRig rig;
  // Replies go to items 1 to 3, item 4 is skipped, and Escape at item 5 ends the entry. The
  // questions follow at once, so no further carriage returns are needed for items 6 to 29.
  rig.alt_f("2400\rN\r8\r\r\x1b\ryy");
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.s.line.comm_device, "COM1:2400,N,8,1,CS,DS");
  EXPECT_EQ(rig.serial.link().speed(), 2400);
  EXPECT_EQ(rig.serial.link().settings().data_bits, 8);
  EXPECT_EQ(rig.s.defaults.defaults_value(5), "N");
  EXPECT_EQ(rig.s.defaults.defaults_value(29), "}");
  const auto file = rig.files.contents("ferrule.def");
  ASSERT_TRUE(file);
  EXPECT_NE(file->find("\"Baud rate\",\"2400\""), std::string::npos);
  // The Comm. init. text starts with a comma, so it must be written inside its quotes to stay one
  // value.
  EXPECT_NE(file->find("\"Comm. init.\",\",CS,DS\""), std::string::npos);
}

TEST(DefaultsScreen, EscapeAfterOtherCharactersIsAValue) {
  ScreenRig rig;
  // Escape quits only when it is the whole reply. Here it follows abc, so it is kept as a
  // character of item 28, and item 29 still has to be answered before the questions.
  rig.alt_f(enters(27) + "abc\x1b\r\r" + "yn");
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.s.defaults.defaults_value(28), "abc\x1b");
  EXPECT_EQ(rig.s.line.modem_init, "abc\x1b");
  EXPECT_EQ(rig.s.defaults.defaults_value(29), "}");
}

TEST(DefaultsScreen, ABlankEmptiesAValue) {
  ScreenRig rig;
  rig.s.defaults.defaults_value(13) = ":";
  // Storing the text does not change the settings; parsing it does. The assertion then makes sure
  // pacing is active, or the later checks for empty values would prove nothing.
  parse_defaults(rig.program);
  ASSERT_EQ(rig.s.settings.active_pacing, "=P:");
  rig.alt_f(enters(12) + " \r" + enters(16) + "yn");
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.s.defaults.defaults_value(13), "");
  EXPECT_EQ(rig.s.defaults.pacing, "");
  EXPECT_EQ(rig.s.settings.active_pacing, "");
  EXPECT_EQ(rig.value_at(13, 3), "'' ");
}

TEST(DefaultsScreen, RepliesAreHeldToTheirFieldsLength) {
  ScreenRig rig;
  // Item 15 holds four characters, so the last 0 of 12000 is refused; item 16 holds 16, so the
  // seventeenth X is refused. A refused key beeps and the characters already taken stay.
  rig.alt_f(enters(14) + "12000\r" + std::string(17, 'X') + "\r" + enters(13) + "yn");
  const int before = rig.beeps();
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.s.defaults.defaults_value(15), "1200");
  EXPECT_EQ(rig.s.defaults.defaults_value(16), std::string(16, 'X'));
  EXPECT_EQ(rig.beeps() - before, 1 + 2);  // the screen's beep, one per refused key
}

// The waits are nested because the cursor has to be read at item 28, which is reached only after
// 27 items are passed. The inner callback is set after those keys are typed, so it runs when the
// screen waits at that item.
TEST(DefaultsScreen, AValueLongerThanItsFieldIsShownCutAndEditsAsAnyOther) {
  ScreenRig rig;
  const std::string long_init = "AT&F&C1&D2 S0=0 E1 Q0 V1 X4 &K3 S7=60 M1L2";
  rig.s.defaults.defaults_value(28) = long_init;
  rig.alt_f("");
  std::string row17, row18;
  int cursor_col = 0;
  rig.when_waiting([&] {
    row17 = rig.row(17);
    row18 = rig.row(18);
    rig.keyboard.type(enters(27));
    rig.when_waiting([&] {
      cursor_col = rig.screen.cursor_col();
      rig.keyboard.type("ATZ\r\ryn");
    });
  });
  EXPECT_EQ(rig.run(), std::nullopt);
  // The value has 42 characters and only the first 30 are shown, in columns 48 to 77, with three
  // blanks up to the edge. Row 18 is checked as well, since an uncut value would run on into it.
  EXPECT_EQ(row17.substr(47), long_init.substr(0, 30) + "   ");
  EXPECT_EQ(row18.substr(0, 19), "LOGGED DRIVE    A: ");
  // A reply of 16 characters must start at column 65 or earlier to end by column 80, so it begins
  // on top of the shown value instead of after it.
  EXPECT_LE(cursor_col + 16 - 1, 80);  // a whole reply fits on the row
  EXPECT_EQ(rig.s.defaults.defaults_value(28), "ATZ");
  EXPECT_EQ(rig.s.line.modem_init, "ATZ");
  EXPECT_TRUE(rig.serial.is_open());
}

TEST(DefaultsScreen, TheRedisplayBlanksWhatTheReplyLeftAndShowsACrAsItsSubstitute) {
  ScreenRig rig;
  // The brace typed at item 28 is the current C/R substitute from item 29. Parsing turns it into a
  // real carriage return in the modem text, and the redisplay turns it back into a brace.
  rig.alt_f(enters(15) + "abcdefghijklmnop\r" + enters(11) + "ATZ}\r\ryn");
  EXPECT_EQ(rig.run(), std::nullopt);
  const std::string row5 = rig.row(5), row17 = rig.row(17), row18 = rig.row(18);
  EXPECT_EQ(rig.s.line.modem_init, "ATZ\r");
  // The reply had been typed to the right of the old value, so the redisplay must blank the row to
  // its end and not just write the new value.
  EXPECT_EQ(row5.substr(31), "SCREENDUMP FILE abcdefghijklmnop" + std::string(17, ' '));
  EXPECT_EQ(row17.substr(31), "Modem init.     ATZ}" + std::string(29, ' '));
  EXPECT_EQ(row18.substr(0, 19), "LOGGED DRIVE    A: ");
}

TEST(DefaultsScreen, TheBaudFieldTakesSixCharactersFor115200) {
  ScreenRig rig;
  // The field takes 115200 and refuses the seventh character, the last 0. Parity and data bits are
  // changed too, then the other 26 items are passed.
  rig.alt_f("1152000\rN\r8\r" + enters(26) + "yn");
  const int before = rig.beeps();
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.beeps() - before, 1 + 1);  // the screen's beep, the seventh character
  EXPECT_EQ(rig.s.defaults.defaults_value(1), "115200");
  EXPECT_EQ(rig.s.line.comm_device, "COM1:115200,N,8,1,CS,DS");
  EXPECT_EQ(rig.serial.link().speed(), 115200);
  EXPECT_EQ(rig.value_at(1, 12), "115200      ");
}

TEST(DefaultsScreen, AQuoteIsRefusedWhereItIsTyped) {
  ScreenRig rig;
  // The file puts values between double quotes, so a quote inside one would end it early. The key
  // is refused with a beep and typing goes on, which leaves BIGX.
  rig.alt_f(enters(17) + "BIG\"X\r" + enters(11) + "yy");
  const int before = rig.beeps();
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.s.defaults.defaults_value(18), "BIGX");
  EXPECT_EQ(rig.s.settings.connect_prompt, "BIGX");
  EXPECT_EQ(rig.beeps() - before, 1 + 1);
  const auto file = rig.files.contents("ferrule.def");
  ASSERT_TRUE(file);
  EXPECT_NE(file->find("\"CONNECT PROMPT\",\"BIGX\"\r\n"), std::string::npos);
}

TEST(DefaultsScreen, CtrlZIsRefusedWhereItIsTyped) {
  ScreenRig rig;
  rig.alt_f(enters(27) + "ATZ\x1a\r" + enters(1) + "yy");
  const int before = rig.beeps();
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.s.line.modem_init, "ATZ");
  EXPECT_EQ(rig.beeps() - before, 1 + 1);
  const auto file = rig.files.contents("ferrule.def");
  ASSERT_TRUE(file);
  // Looking for the next item's label right behind the value shows that the file goes on after it
  // and holds no Ctrl-Z, which DOS programs take as the end of a text file.
  EXPECT_NE(file->find("\"Modem init.\",\"ATZ\"\r\n\"C/R subst.\""), std::string::npos);
}

TEST(DefaultsScreen, AQuoteReadFromTheFileIsDroppedSoTheValueSavesAgain) {
  ProgramRig rig;
  std::string users = builtin_file;
  // The 16 characters replaced are the label, the comma and the empty pair of quotes. The new
  // value has no quotes around it and one in the middle.
  users.replace(users.find("\"Modem init.\",\"\""), 16, "\"Modem init.\",AT\"Z");
  rig.files.put("ferrule.def", users);
  rig.keyboard.type(" ");
  rig.keyboard.press_extended(scan::alt_f);
  // Escape at the first item keeps everything as it was read, so saving writes back the parsed
  // values: ATZ, now properly quoted.
  rig.keyboard.type("\x1b\ryy");
  EXPECT_EQ(rig.start(), std::nullopt);
  EXPECT_EQ(rig.s.line.modem_init, "ATZ");
  EXPECT_TRUE(rig.serial.is_open());
  std::string expected = builtin_file;
  expected.replace(expected.find("\"Modem init.\",\"\""), 16, "\"Modem init.\",\"ATZ\"");
  EXPECT_EQ(rig.files.contents("ferrule.def"), expected);
}

// Preset 4 sets the line to 1200,N,8,1 while the defaults say 300,E,7,1. If a cancelled entry
// applied its values, the line would drop to 300.
TEST(DefaultsScreen, NoAtTheFirstQuestionCancelsWithoutTouchingTheLine) {
  ScreenRig rig;
  rig.keyboard.press_extended(scan::alt_p);
  rig.keyboard.type("4");
  rig.alt_f("300\r" + enters(28) + "n");
  std::size_t events_at_entry = 0;
  rig.when_waiting([&] { events_at_entry = rig.serial.link().events().size(); });
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.serial.link().events().size(), events_at_entry);
  EXPECT_EQ(rig.s.line.comm_device, "COM1:1200,N,8,1,CS,DS");
  EXPECT_EQ(rig.serial.link().speed(), 1200);
  EXPECT_EQ(rig.s.defaults.defaults_value(1), "300");
  EXPECT_EQ(rig.row(21).substr(0, 28), "(Default Routine Cancelled) ");
  EXPECT_FALSE(rig.files.exists("ferrule.def"));
}

TEST(DefaultsScreen, ARefusedLineShowsTheMessageAndEditsAgain) {
  ScreenRig rig;
  rig.alt_f("450\r" + enters(28) + "yn");
  std::string row5, row22;
  int cursor_row = 0, cursor_col = 0;
  // Starts as true so that the check for a closed line fails if the callback never runs.
  bool line_open = true;
  int beeps_at_refusal = 0;
  // By now both questions have been answered and the line has refused 450. The screen is waiting
  // at item 1 of a second round, with the line closed.
  rig.when_waiting([&] {
    row5 = rig.row(5);
    row22 = rig.row(22);
    cursor_row = rig.screen.cursor_row();
    cursor_col = rig.screen.cursor_col();
    line_open = rig.serial.is_open();
    beeps_at_refusal = rig.beeps();
    // Corrected at the second round.
    rig.keyboard.type("1200\r" + enters(28) + "yn");
  });
  const int before = rig.beeps();
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(row22, "*** Enter new values" + std::string(10, ' ') + refused_message + std::string(1, ' '));
  // The refused speed is shown as the current value, in place of the old 300 and the reply beside
  // it, so the user edits what was typed.
  EXPECT_EQ(row5.substr(16, 12), "450         ");
  EXPECT_EQ(cursor_row, 5);
  // Column 21 also shows that the n was taken as the answer to the second question; left over, it
  // would have been typed into this field and moved the cursor.
  EXPECT_EQ(cursor_col, 21);
  EXPECT_FALSE(line_open);
  EXPECT_EQ(beeps_at_refusal - before, 2);  // the screen's beep and the refusal's
  EXPECT_EQ(rig.s.line.comm_device, "COM1:1200,E,7,1,CS,DS");
  EXPECT_TRUE(rig.serial.is_open());
  EXPECT_EQ(rig.serial.link().speed(), 1200);
  EXPECT_EQ(rig.row(22), std::string(80, ' '));
}

TEST(DefaultsScreen, NoAfterARefusedLineReopensTheLineThatWorked) {
  ScreenRig rig;
  rig.keyboard.press_extended(scan::alt_p);
  rig.keyboard.type("3");
  // The first round is refused. The second leaves all 29 items alone and answers N, which must
  // bring back preset 3 at 1200, the line in use before Alt-F, and not the 300 of the defaults.
  rig.alt_f("450\r" + enters(28) + "yn" + enters(29) + "n");
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_TRUE(rig.screen.shows("(Default Routine Cancelled)"));
  EXPECT_TRUE(rig.serial.is_open());
  EXPECT_EQ(rig.s.line.comm_device, "COM1:1200,E,7,1,CS,DS");
  EXPECT_EQ(rig.serial.link().speed(), 1200);
  // The line's texts describe the line again.
  EXPECT_EQ(rig.s.line.baud_rate, "1200");
  EXPECT_EQ(rig.s.line.parity, "E");
  EXPECT_EQ(rig.s.line.data_bits, "7");
  EXPECT_EQ(rig.s.line.stop_bits, "1");
  // The attempt at 450 must leave no trace here either, so this is back at 0 along with the texts.
  EXPECT_EQ(rig.s.line.baud450_on, 0);
}

TEST(DefaultsScreen, AfterARefusedLineIsCancelledTheDefaultsAreTheOnesBefore) {
  // Otherwise F on the parameters screen would open the refused line again.
  ScreenRig rig;
  rig.alt_f("450\r" + enters(28) + "yn" + enters(29) + "n");
  rig.keyboard.press_extended(scan::alt_p);
  // F resets the line from the defaults, so it would show a 450 still left in them.
  rig.keyboard.type("F");
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.s.defaults.defaults_value(1), "300");
  EXPECT_EQ(rig.s.line.comm_open_string, "COM1:300,E,7,1,CS,DS");
  EXPECT_TRUE(rig.serial.is_open());
  EXPECT_EQ(rig.serial.link().speed(), 300);
  EXPECT_TRUE(rig.screen.shows("Parameters reset to:300,E,7,1,"));
}

TEST(DefaultsScreen, RefusedValuesAnsweredYesAreNotWrittenWhenTheUserCancels) {
  ScreenRig rig;
  rig.files.put("ferrule.def", builtin_file);
  // The first yy agrees to save, but the line refuses 450, and the second round is cancelled. That
  // consent must lapse: the file put there beforehand has to stay the same to the byte.
  rig.alt_f("450\r" + enters(28) + "yy" + enters(29) + "n");
  EXPECT_EQ(rig.run(), std::nullopt);
  EXPECT_TRUE(rig.screen.shows("(Default Routine Cancelled)"));
  EXPECT_EQ(rig.files.contents("ferrule.def"), builtin_file);
  EXPECT_EQ(rig.s.defaults.defaults_value(1), "300");
  EXPECT_EQ(rig.serial.link().speed(), 300);
}

TEST(DefaultsScreen, RefusedValuesAnsweredYesAreWrittenOnceTheCorrectedLineIsInForce) {
  ScreenRig rig;
  // Both rounds answer yes twice. The corrected speed must be the one in the file, since saving
  // waits until the line has accepted the values.
  rig.alt_f("450\r" + enters(28) + "yy" + "1200\r" + enters(28) + "yy");
  EXPECT_EQ(rig.run(), std::nullopt);
  const auto file = rig.files.contents("ferrule.def");
  ASSERT_TRUE(file);
  EXPECT_NE(file->find("\"Baud rate\",\"1200\""), std::string::npos);
  EXPECT_TRUE(rig.serial.is_open());
  EXPECT_EQ(rig.serial.link().speed(), 1200);
}

TEST(DefaultsScreen, AWriteProtectedDiskTakesTheDiskRuleAndRestartsTheLine) {
  ProgramRig rig;
  rig.files.put("ferrule.def", builtin_file);
  // Makes a single open for writing fail. The file was stored under a lower-case name, and the
  // count of one injected failure below confirms that the upper-case name matches it.
  rig.files.inject(FileOp::open_write, "FERRULE.DEF", err::disk_write_protect, 1);
  rig.keyboard.type(" ");  // the acknowledgements page
  rig.keyboard.press_extended(scan::alt_f);
  rig.keyboard.type("1200\r" + enters(28) + "yy");
  std::string screen_at_key;
  std::size_t events_at_key = 0;
  rig.world.at(10s, [&] {                                       // the program waits for the disk message's key by then
    // The rows are joined with nothing between them, so a message that wraps at column 80 can
    // still be found as one string.
    for (int r = 1; r <= 24; ++r) screen_at_key += rig.row(r);  // the message may run across rows
    events_at_key = rig.serial.link().events().size();
    rig.keyboard.type(" ");
  });
  EXPECT_EQ(rig.start(), std::nullopt);
  EXPECT_EQ(rig.files.failures_injected(), 1);
  EXPECT_NE(screen_at_key.find("*** Can't read/write file in the default drive."), std::string::npos);
  EXPECT_NE(screen_at_key.find("Correct and hit any key to resume.."), std::string::npos);
  // The screen is cleared, the line opened again and the terminal goes on.
  EXPECT_EQ(rig.row(1).substr(0, 14), "===Proceed ...");
  EXPECT_FALSE(rig.screen.shows("Can't read/write"));
  EXPECT_TRUE(rig.serial.is_open());
  const auto& ev = rig.serial.link().events();
  bool reopened = false;
  // Only events from after the key press count, because the line had already been opened before
  // the disk failed.
  for (std::size_t i = events_at_key; i < ev.size(); ++i) reopened = reopened || ev[i].what == "open";
  EXPECT_TRUE(reopened);
  EXPECT_EQ(rig.files.contents("ferrule.def"), builtin_file);
  // What Alt-F shows now is what is in force, and row 25 says it was not saved.
  EXPECT_EQ(rig.s.defaults.defaults_value(1), "1200");
  EXPECT_EQ(rig.s.line.comm_device, "COM1:1200,E,7,1,CS,DS");
  EXPECT_EQ(rig.serial.link().speed(), 1200);
  EXPECT_NE(rig.row(25).find("Not saved: injected failure on"), std::string::npos) << rig.screen.dump();
}

}  // namespace
}  // namespace ferrule::fake

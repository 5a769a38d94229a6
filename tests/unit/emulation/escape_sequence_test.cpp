// Received escape sequences through the whole incoming path, each script
// played whole, split at every byte and one byte per batch.
#include "emulation/escape_sequence.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/status_line.hpp"
#include "settings/defaults.hpp"
#include "support/split_runner.hpp"

namespace ferrule::fake {
namespace {

using namespace std::string_literals;

// "top" on row 1, a status text in its own colours on row 25, the cursor at
// 2,1 in 7 on 0.
void emulation_setup(ProgramRig& rig) {
  rig.set_up_terminal();
  Console& console = rig.program.console;
  console.set_colors(14, 1);
  console.locate(25, 1);
  console.write("status");
  console.set_colors(7, 0);
  console.locate(1, 1);
  // Console::write takes the carriage return as the end of the row, so the cursor goes to 2,1.
  // "top" stays behind as the witness by which not_cleared and cleared tell whether a sequence
  // wiped the screen.
  console.write("top\r");
}

// Column 7 is read as well, to catch a character written just past the text; the cell comparison
// adds its colours.
bool row_25_kept(const LineOutcome& out) {
  return out.text(25, 1, 7) == "status " && out.cell(25, 1) == (Cell{'s', 14, 1});
}

// Holds a whole LineScript rather than bytes, so that a case can have its bytes arrive in several
// separate pieces, as NothingWaitingIsDiscarded does. also can be left out when the X says enough.
struct SequenceCase {
  const char* name;
  LineScript script;
  int row, col;  // where the "X" after the sequence is shown
  int fg, bg;    // its colours
  std::function<void(const LineOutcome&)> also = {};
};

class ReceivedSequence : public ::testing::TestWithParam<SequenceCase> {};

// The X written after the sequence carries the result: its place shows where the cursor went and
// whether stray characters were shown, and its colours show what was set. Row 25 is left to
// cleared, since this reading lets the remote position the cursor there.
TEST_P(ReceivedSequence, ActsTheSameInEveryBatching) {
  const auto& c = GetParam();
  const LineOutcome out = play_split(c.script, emulation_setup);
  EXPECT_EQ(out.cell(c.row, c.col), (Cell{'X', static_cast<std::uint8_t>(c.fg), static_cast<std::uint8_t>(c.bg)}))
      << "row " << c.row << ": \"" << out.row(c.row) << "\"";
  if (c.also) c.also(out);
}

LineScript line(std::string bytes) { return LineScript().from_line(std::move(bytes)); }

void not_cleared(const LineOutcome& out) { EXPECT_EQ(out.text(1, 1, 4), "top "); }
// A clear also homes the cursor, so the X lies on the "t" of "top" at 1,1. The check starts at
// column 2: without a clear the "op" would still be there.
void cleared(const LineOutcome& out) {
  EXPECT_EQ(out.text(1, 2, 4), "   ");
  EXPECT_TRUE(row_25_kept(out)) << out.row(25);
}
void silent(const LineOutcome& out) { EXPECT_TRUE(out.notes.empty()); }

// Fields are read at set places, the third, sixth and ninth characters of the sequence with ESC
// counted as the first, and not by their semicolons. "00;33;44m" therefore has 33 and 44 in its
// fields, while in "0;33;44m" the second starts at the latter 3 and the third at the latter 4,
// values that do nothing. A field that begins with a letter or a bracket reads as 0, which
// restores the colours.
INSTANTIATE_TEST_SUITE_P(
    Colours, ReceivedSequence,
    ::testing::Values(SequenceCase{"BrownOnBlue", line("\x1b[33;44mX"), 2, 1, 6, 1, not_cleared},
                      SequenceCase{"BlackOnWhite", line("\x1b[30;47mX"), 2, 1, 0, 7},
                      SequenceCase{"BoldThenWhite", line("\x1b[1m\x1b[37mX"), 2, 1, 15, 0},
                      SequenceCase{"Blink", line("\x1b[5mX"), 2, 1, 23, 0},
                      // "3m" is the second field: 3, nothing.
                      SequenceCase{"FieldsAreFixedPositions", line("\x1b[1;33mX"), 2, 1, 15, 0},
                      SequenceCase{"OneDigitFieldsShift", line("\x1b[0;33;44mX"), 2, 1, 7, 0},
                      SequenceCase{"TwoDigitFields", line("\x1b[00;33;44mX"), 2, 1, 6, 1},
                      SequenceCase{"EmptyRestores", line("\x1b[1;5;33m\x1b[mX"), 2, 1, 7, 0},
                      SequenceCase{"ZeroRestores", line("\x1b[33;44m\x1b[0mX"), 2, 1, 7, 0},
                      SequenceCase{"ColoursStayForLaterText", line("\x1b[32mab\r\nX"), 3, 1, 2, 0},
                      SequenceCase{"BlankBeforeDigit", line("\x1b[ 5mX"), 2, 1, 23, 0},
                      SequenceCase{"NegativeAndUnknownIgnored", line("\x1b[-1m\x1b[99mX"), 2, 1, 7, 0},
                      SequenceCase{"JWithoutTwoRestores", line("\x1b[33m\x1b[JX"), 2, 1, 7, 0, not_cleared},
                      SequenceCase{"BracketFieldIsZero", line("\x1b[33m\x1b[[2JX"), 2, 1, 7, 0, not_cleared}),
    [](const auto& tc) { return std::string(tc.param.name); });

INSTANTIATE_TEST_SUITE_P(Clear, ReceivedSequence,
                         ::testing::Values(SequenceCase{"TwoJ", line("\x1b[2JX"), 1, 1, 7, 0, cleared},
                                           SequenceCase{"TwoM", line("\x1b[2mX"), 1, 1, 7, 0, cleared},
                                           // The clear comes before the colours are set.
                                           SequenceCase{"ClearsInTheOldBackground", line("\x1b[44;2JX"), 1, 1, 7, 1,
                                                        [](const LineOutcome& out) {
                                                          cleared(out);
                                                          // The cleared cells have background 0 although the X
                                                          // written after them is on 1. The ANSI reading
                                                          // differs: it erases in the background set last.
                                                          EXPECT_EQ(out.cell(1, 2), (Cell{' ', 7, 0}));
                                                        }},
                                           SequenceCase{"FormFeedKeepsRow25", line("ab\fX"), 1, 1, 7, 0, cleared}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// Row and column are found from the end: the two characters before the "f" and the two before the
// separator. In "5;40f" the row field is therefore "[5", which reads as 0. A row or column of 0,
// row 26 or column 81 makes the sequence do nothing, and the X stays at 2,1. Row 25 is accepted.
INSTANTIATE_TEST_SUITE_P(Cursor, ReceivedSequence,
                         ::testing::Values(SequenceCase{"RowAndColumn", line("\x1b[12;40fX"), 12, 40, 7, 0},
                                           SequenceCase{"LeadingZeros", line("\x1b[05;09fX"), 5, 9, 7, 0},
                                           SequenceCase{"FieldsCountFromTheEnd", line("\x1b[012;40fX"), 12, 40, 7, 0},
                                           SequenceCase{"OneDigitRowReadsZero", line("\x1b[5;40fX"), 2, 1, 7, 0},
                                           SequenceCase{"OneDigitEach", line("\x1b[1;1fX"), 2, 1, 7, 0},
                                           SequenceCase{"TooShort", line("\x1b[fX"), 2, 1, 7, 0},
                                           SequenceCase{"Zeros", line("\x1b[00;00fX"), 2, 1, 7, 0},
                                           SequenceCase{"Row26", line("\x1b[26;01fX"), 2, 1, 7, 0},
                                           SequenceCase{"Column81", line("\x1b[01;81fX"), 2, 1, 7, 0},
                                           SequenceCase{"Row25", line("\x1b[25;10fX"), 25, 10, 7, 0},
                                           SequenceCase{
                                               "LastCellScrolls", line("\x1b[24;80fXY"), 23, 80, 7, 0,
                                               [](const LineOutcome& out) { EXPECT_EQ(out.text(24, 1, 2), "Y "); }}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// After ESC the characters are collected and hidden up to one that ends a sequence, whether or not
// a "[" came first: in "Ahello from here" that is the "f" of "from", and "rom here" is shown. LF
// and DEL are dropped on the way, so "3", LF, "3m" is 33 and the row does not change. Backspace is
// not collected either but still erases on the screen, which puts the X over the "b".
INSTANTIATE_TEST_SUITE_P(
    Collecting, ReceivedSequence,
    ::testing::Values(
        SequenceCase{"EscF",
                     line("\x1b"
                          "fX"),
                     2, 1, 7, 0},
        SequenceCase{"EscM", line("\x1bmX"), 2, 1, 7, 0}, SequenceCase{"EscEsc", line("\x1b\x1bX"), 2, 1, 7, 0},
        SequenceCase{"EscBar", line("\x1b|X"), 2, 1, 7, 0}, SequenceCase{"EscSo", line("\x1b\x0eX"), 2, 1, 7, 0},
        SequenceCase{"TextHiddenToAFinal",
                     line("\x1b"
                          "Ahello from hereX"),
                     2, 9, 7, 0, [](const LineOutcome& out) { EXPECT_EQ(out.text(2, 1, 9), "rom hereX"); }},
        SequenceCase{"BackspaceErasesAndIsNotCollected", line("ab\x1b[33\bmX"), 2, 2, 6, 0},
        SequenceCase{"LineFeedAndDeleteAreNotCollected",
                     line("\x1b[3\n3m\x1b[4\x7f"
                          "4mX"),
                     2, 1, 6, 1},
        SequenceCase{"EscapeStartsANewSequence", line("\x1b[\x1b[2JX"), 1, 1, 7, 0, cleared},
        SequenceCase{"EscapeAfterACharacterSetSelection", line("\x1b(B\x1b[33mX"), 2, 1, 6, 0},
        // ESC "A" and 253 characters fill the sequence; the rest is text.
        SequenceCase{"FullSequenceEndsUnused",
                     line("\x1b"
                          "A" +
                          std::string(300, 'x') + "X"),
                     2, 48, 7, 0,
                     [](const LineOutcome& out) { EXPECT_EQ(out.text(2, 1, 48), std::string(47, 'x') + "X"); }},
        SequenceCase{"NothingWaitingIsDiscarded",
                     LineScript().from_line("\x1b[33\x1b").from_line("[34").from_line("mX"), 2, 1, 1, 0}),
    [](const auto& tc) { return std::string(tc.param.name); });

// A body between "[" and 0x0E is played, and nothing of it is shown even when it is empty or not
// music. The "]" sequences are consumed too, accepted or not: the X at 2,1 in its plain colours
// shows that they left no trace.
INSTANTIATE_TEST_SUITE_P(
    MusicAndMode, ReceivedSequence,
    ::testing::Values(SequenceCase{"ThreeNotesInTheBackground", line("\x1b[MFT120L8CDE\x0eX"), 2, 1, 7, 0,
                                   [](const LineOutcome& out) {
                                     // An assertion, so that the loop below cannot pass by having
                                     // no notes to look at.
                                     ASSERT_EQ(out.notes.size(), 3u);
                                     for (const Note& n : out.notes) {
                                       // The tune asks for "MF", the foreground, but music from
                                       // the line is played in the background so that it does not
                                       // hold up the text.
                                       EXPECT_FALSE(n.foreground);
                                       // At T120 a quarter note lasts 60 / 120 = 0.5 s, so an L8
                                       // note lasts 0.25 s.
                                       EXPECT_DOUBLE_EQ(n.seconds(), 0.25);
                                     }
                                   }},
                      SequenceCase{"EmptyBody", line("\x1b[\x0eX"), 2, 1, 7, 0, silent},
                      SequenceCase{"InvalidBodyPlaysNothing", line("\x1b[XYZ\x0eX"), 2, 1, 7, 0, silent},
                      // The collector cannot tell a lower-case f in the body from a final.
                      SequenceCase{"LowerCaseFEndsTheSequence", line("\x1b[MFcdefg\x0eX"), 2, 3, 7, 0,
                                   [](const LineOutcome& out) {
                                     silent(out);
                                     EXPECT_EQ(out.text(2, 1, 2), "g\x0e");
                                   }},
                      SequenceCase{"TextModeAccepted", line("\x1b[00;01;00;00]X"), 2, 1, 7, 0},
                      SequenceCase{"OtherModeIgnored", line("\x1b[01;01;00;00]X"), 2, 1, 7, 0},
                      SequenceCase{"OtherPageIgnored", line("\x1b[00;01;01;00]X"), 2, 1, 7, 0},
                      SequenceCase{"ModeTooShort", line("\x1b[]X"), 2, 1, 7, 0}),
    [](const auto& tc) { return std::string(tc.param.name); });

// ---- the line the remote asks the local user for ----

TEST(PromptLine, SendsOnlyWhatTheUserTypedAfterEnter) {
  const LineOutcome out =
      play_split(LineScript().from_line("\x1b[your handle?|").keys("hi\r").from_line("X"), emulation_setup);
  // "your handle?" inside the sequence is not shown; the prompt is a plain "? ".
  EXPECT_EQ(out.text(2, 1, 5), "? hi ");
  // The line gets the entry and the carriage return and nothing of the prompt.
  EXPECT_EQ(out.sent, "hi\r");
  EXPECT_EQ(out.cell(3, 1), (Cell{'X', 7, 0}));
}

TEST(PromptLine, BackspaceEditsAndOtherCommandKeysBeep) {
  const LineOutcome out =
      play_split(LineScript().from_line("\x1b[|").keys("ab\b").key(scan::up).keys("c\r"), emulation_setup);
  EXPECT_EQ(out.text(2, 1, 5), "? ac ");
  // The entry is edited before it is sent, so neither the "b" nor the backspace reaches the line.
  EXPECT_EQ(out.sent, "ac\r");
  // The beep is for the Up key; an accepted backspace makes no sound.
  EXPECT_EQ(out.beeps, 1);
}

TEST(PromptLine, EscEmptiesTheEntry) {
  const LineOutcome out =
      play_split(LineScript().from_line("\x1b[|").keys("abc\x1b").keys("d\r").from_line("X"), emulation_setup);
  // The blanks after the "d" show that Esc also wiped "abc" from the screen, not just from the
  // entry.
  EXPECT_EQ(out.text(2, 1, 6), "? d   ");
  EXPECT_EQ(out.sent, "d\r");
  EXPECT_EQ(out.cell(3, 1), (Cell{'X', 7, 0}));
}

// The line prompt waiting for keys.
Until asking() {
  // Stops a run when the program sits in the prompt: it waits for something other than the clock,
  // its loop would resume at the escape sequence, and no typed key is left unread. Keys typed
  // after this point belong to the entry.
  return {"the line prompt", [](const ProgramRig& rig, Wait w) {
            return w != Wait::clock && rig.program.loop_entry == Next::escape_sequence && rig.keyboard.empty();
          }};
}

// The way out is always at hand: Alt-X and Alt-H end the entry, send nothing
// of it, and run.
struct EndingKey {
  // runs is the point at which the command has visibly acted. sent holds what the command itself
  // puts on the line: nothing for Alt-X, "+++" for Alt-H.
  const char* name;
  int scan_code;
  Until runs;
  std::string sent;  // what the line has got by then
};

class PromptEndingKeys : public ::testing::TestWithParam<EndingKey> {};

TEST_P(PromptEndingKeys, EndTheEntryUnsentAndRun) {
  const EndingKey& c = GetParam();
  ProgramRig rig;
  emulation_setup(rig);
  rig.arrive("\x1b[|");
  ASSERT_EQ(rig.run(asking()), std::nullopt) << rig.screen.dump();
  rig.keyboard.type("ab");
  rig.keyboard.press_extended(c.scan_code);
  ASSERT_EQ(rig.run(c.runs), std::nullopt) << rig.screen.dump();
  // Compared whole, so an "ab" sent before or after the command's own bytes would fail.
  EXPECT_EQ(rig.serial_log.written(), c.sent);
  // The key that ended the prompt is kept in the entry state until it runs, and must be gone
  // afterwards.
  EXPECT_EQ(rig.s.entry.prompt_command_key, Key::none());
}

INSTANTIATE_TEST_SUITE_P(Keys, PromptEndingKeys,
                         ::testing::Values(EndingKey{"AltX", scan::alt_x,
                                                     Until::screen_shows("Do you want to do this (y/n)?"), ""},
                                           EndingKey{"AltH", scan::alt_h, Until::line_received("+++"), "+++"}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(PromptLine, AskedAgainWhileACommandKeyWaitsToRunIsNotAsked) {
  ProgramRig rig;
  emulation_setup(rig);
  // Both requests arrive together, so the second is already waiting when Alt-X ends the first.
  rig.arrive("\x1b[|\x1b[|");
  ASSERT_EQ(rig.run(asking()), std::nullopt) << rig.screen.dump();
  rig.keyboard.press_extended(scan::alt_x);
  // The second request would wait for an answer first.
  ASSERT_EQ(rig.run(Until::screen_shows("Do you want to do this (y/n)?")), std::nullopt) << rig.screen.dump();
  EXPECT_EQ(rig.serial_log.written(), "");
}

TEST(PromptLine, ALostLineEndsTheEntryUnsent) {
  ProgramRig rig;
  emulation_setup(rig);
  rig.arrive("\x1b[|");
  ASSERT_EQ(rig.run(asking()), std::nullopt) << rig.screen.dump();
  rig.keyboard.type("ab");
  // The hang-up comes two seconds into the rig's own time, while the prompt still waits with "ab"
  // typed and no Enter.
  rig.world.after(2s, [&] { rig.serial.link().hang_up("/dev/ttyUSB0: hung up"); });
  ASSERT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
  // What was typed stays on the screen although none of it was sent.
  EXPECT_EQ(rig.cols(2, 1, 5), "? ab ");
  EXPECT_EQ(rig.serial_log.written(), "");
  EXPECT_NE(rig.row(25).find("Line lost: /dev/ttyUSB0: hung up"), std::string::npos) << rig.row(25);
}

TEST(PromptLine, InSplitScreenAsksInTheTerminalAreaAndGoesBackToRow25) {
  const LineOutcome out =
      play_split(LineScript().from_line("ab\x1b[|").keys("ok\r").from_line("X"), [](ProgramRig& rig) {
        // The split is switched on after the usual setup, so the prompt has to appear in the upper
        // area while the user's own typing row is 25.
        emulation_setup(rig);
        split_toggle(rig.program);
      });
  // Below the "===Split Screen Operation On" line.
  EXPECT_EQ(out.text(4, 1, 7), "ab? ok ");
  EXPECT_EQ(out.cell(5, 1), (Cell{'X', 7, 0}));
  EXPECT_EQ(out.sent, "ok\r");
  // The prompt moved the cursor up to ask. It must give it back to row 25, and still visible.
  EXPECT_EQ(out.cursor_row, 25);
  EXPECT_TRUE(out.cursor_visible);
}

// The pointer to member lets one helper raise either flag after the ordinary setup.
void during(ProgramRig& rig, bool State::Modes::*flag) {
  emulation_setup(rig);
  rig.s.modes.*flag = true;
}

TEST(PromptLine, RefusedWhileATemporaryKeyIsTypedOrAFileIsSent) {
  for (bool State::Modes::*flag : {&State::Modes::tempkey_entry, &State::Modes::transmit_active}) {
    ProgramRig rig;
    during(rig, flag);
    rig.arrive("\x1b[|X");
    if (flag == &State::Modes::transmit_active) {
      // The transmitter reads the line itself between records; a pass still
      // runs after a key text sent during the transmission.
      for (Next n = Next::serial_pass; n != Next::after_batch;) n = rig.step(n);
    } else {
      rig.run(Until{"the batch shown", [](const ProgramRig& r, Wait) { return r.screen.char_at(2, 1) == 'X'; }});
    }
    // The X in column 1 shows that no "? " was written, and the request itself is not shown as
    // text either.
    EXPECT_EQ(rig.cols(2, 1, 2), "X ");
    EXPECT_EQ(rig.serial_log.written(), "");
  }
}

// ---- the program's own colours and tunes ----

TEST(BaseColours, AreTakenAgainWhenDefaultsArePutInForce) {
  const LineOutcome out = play_split(LineScript().from_line("\x1b[33mX\x1b[0mX"), [](ProgramRig& rig) {
    emulation_setup(rig);
    // The value is changed after the setup, so the first text is in force with old base colours
    // until parse_defaults takes the new ones. The later "0m" has to restore to 2, not to the 7
    // from the setup.
    rig.s.defaults.defaults_value(20) = "2";  // the foreground colour
    parse_defaults(rig.program);
  });
  EXPECT_EQ(out.cell(2, 1), (Cell{'X', 6, 0}));
  EXPECT_EQ(out.cell(2, 2), (Cell{'X', 2, 0}));
}

TEST(RemoteMusic, KeepsItsOwnTempoAwayFromTheProgramsTunes) {
  ProgramRig rig;
  emulation_setup(rig);
  rig.arrive("\x1b[T32L1O2C\x0e");
  rig.run();
  // The program's own music state still has tempo 120 and length 4 after the remote set T32 and
  // L1. The two states are separate, so a tune from the line cannot alter how the program's tunes
  // sound.
  const auto& state = rig.sound.note_sound().music_state();
  EXPECT_EQ(state.tempo, 120);
  EXPECT_EQ(state.length, 4);
  EXPECT_EQ(rig.sound.note_sound().remote_music_state().tempo, 32);
}

TEST(RemoteMusic, ALongSequenceInTheMiddleOfTextDoesNotDelayIt) {
  std::string body = "MFT32L1";
  // The body is 7 characters, 27 notes of 9 and a last one of 2, in all 252. ESC, "[" and 0x0E
  // bring the sequence to 255, the full length that is still played.
  for (int i = 0; i < 27; ++i) body += "C........";
  body += "C.";
  const std::string sequence = "\x1b[" + body + "\x0e";
  ASSERT_EQ(sequence.size(), 255u);
  ProgramRig rig;
  emulation_setup(rig);
  rig.arrive("before" + sequence + "after");
  const Time arrived = rig.world.now();
  rig.run(Until::row_shows(2, "beforeafter"));
  // The rig's clock has not moved at all between the arrival and the text after the music.
  EXPECT_EQ(rig.world.now(), arrived) << "the text after the music waited";
  // The queue took 24 of the 28 notes, of about three minutes each; nothing
  // waited for them.
  EXPECT_EQ(rig.sound.output().notes().size(), NoteSound::remote_queue_capacity);
  // At T32 a whole note lasts 7.5 s, and eight dots of 1.5 times each make it about 192 s. The 24
  // queued notes come to roughly 77 minutes, so one hour is a bound that a shortened queue or
  // ignored dots would miss.
  EXPECT_GT(rig.sound.output().sounding_until() - arrived, std::chrono::minutes(60));
}

TEST(RemoteMusic, NotesThatDoNotFitTheQueueAreDropped) {
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "C";
  const LineOutcome out = play_split(LineScript().from_line("\x1b[" + forty + "\x0eX"), emulation_setup);
  // The first 24 of the 40 notes are kept and the others are dropped without an error; the X shows
  // that the text goes on.
  EXPECT_EQ(out.notes.size(), NoteSound::remote_queue_capacity);
  EXPECT_EQ(out.cell(2, 1), (Cell{'X', 7, 0}));
}

// ---- the field reader ----

TEST(EscapeField, ReadsBlanksASignAndDigits) {
  // Positions count from 1, with ESC at 1 and "[" at 2. From position 3, " 5" reads as 5 past the
  // blank; from 5, "-5" is negative; from 7 the ";" comes first and gives 0.
  const std::string seq = "\x1b[ 5-5;5+9.5[5--";
  const struct {
    int position;
    int value;
  } fields[] = {{3, 5}, {5, -5}, {6, 5}, {7, 0}, {9, 9}, {11, 0}, {13, 0}, {15, 0}};
  for (const auto& f : fields) EXPECT_EQ(escape_field_value(seq, f.position), f.value) << f.position;
  // Position 16 is the final "-", a sign without digits, which reads as 0.
  EXPECT_EQ(escape_field_value(seq, 16), 0) << "the last character alone";
  EXPECT_EQ(escape_field_value("\x1b[m", 3), 0);
  EXPECT_EQ(escape_field_value("\x1b[7", 3), 7);
  // Positions before the first character or past the last give no value at all, which differs from
  // the 0 of a field that holds no number.
  EXPECT_EQ(escape_field_value(seq, 0), std::nullopt);
  EXPECT_EQ(escape_field_value(seq, 17), std::nullopt);
}

}  // namespace
}  // namespace ferrule::fake

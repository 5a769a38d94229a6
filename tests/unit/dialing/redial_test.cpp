// Alt-Q against a scripted modem, and the Alt-Z box.
#include "dialing/redial.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "dialing/elapsed.hpp"
#include "support/program_rig.hpp"
#include "support/test_helpers.hpp"

namespace ferrule::fake {
namespace {

using namespace std::chrono_literals;

// Runs the Alt-Q redial against scripted modem answers and checks its screen, the bytes it sends
// and the dial state it leaves; the Alt-Z box and its minute arithmetic are covered too. Replies
// and timed keys are queued before the run, because the redial goes through its passes inside a
// single run() call. Stopping that run at a chosen screen text lets a test look in mid-redial, and
// a second run() carries on to the terminal. The link between the two halves is connect_time, set
// when a redial connects and read by the box.
const std::string dial_line = "ATDT5551212\r";
const std::string name = "MAIN STREET BOARD       ";  // 24 characters, as the directory stores it

// The terminal after a dial of 5551212 from the directory, on a 2400-baud line.
struct RedialRig : ProgramRig {
  // The dial state is filled in by hand, so no directory or earlier call is needed. The event
  // count comes after the reopening, which keeps the setup's own close and open out of
  // line_events().
  RedialRig() {
    set_up_terminal();
    s.line.comm_device = "COM1:2400,E,7,1,CS,DS";
    serial.close();
    serial.open(s.line.comm_device);
    s.dial.dial_command = "ATDT";
    s.dial.last_number = "5551212";
    s.dial.last_name = name;
    events_before = serial.link().events().size();
  }
  int line_events(const std::string& what) {
    int n = 0;
    const auto& ev = serial.link().events();
    for (std::size_t i = events_before; i < ev.size(); ++i) n += ev[i].what == what;
    return n;
  }
  // Alt-Q, then `keys` for the redial to take one a cycle.
  std::optional<int> redial(Until until = Until::top_of_loop(), std::string_view keys = {}) {
    // Alt-Q goes into the keyboard queue ahead of `keys`, so the terminal takes it first and the
    // redial finds the rest waiting.
    keyboard.press_extended(scan::alt_q);
    keyboard.type(keys);
    return run(std::move(until));
  }
  // Only trailing blanks may go: the expected texts keep their leading ones.
  std::string row_t(int r) const { return trimmed(row(r)); }
  std::size_t events_before = 0;
};

TEST(Redial, BusyTwiceThenConnects) {
  RedialRig rig;
  // The modem echoes the command with its carriage return, then sends its own CR LF ahead of the
  // result.
  const std::string echo = "ATDT5551212\r\r\n";
  rig.serial.expect(dial_line).reply(echo + "BUSY\r\n", 40);
  rig.serial.expect(dial_line).reply(echo + "NO CARRIER\r\n", 40);
  rig.serial.expect(dial_line).reply(echo + "CONNECT 2400\r\nWelcome to the board\r\n", 40);

  ASSERT_EQ(rig.redial(Until::screen_shows("CONNECTED WITH")), std::nullopt);
  // 15 characters of heading and the 24 of the padded name make 39.
  EXPECT_EQ(rig.row_t(1).substr(0, 39), "  ===REDIALING " + name);
  EXPECT_EQ(rig.row(1).substr(44, 28), "Time at Start of This Pass: ");
  EXPECT_EQ(rig.row(2).substr(53, 19), "Redial Started at: ");
  EXPECT_EQ(rig.row_t(2).substr(0, 25), "  ** DIALING: ATDT5551212");
  EXPECT_EQ(rig.row_t(3), "  ** COM PARAMS: 2400,E,7,1");
  EXPECT_EQ(rig.row_t(4), "  ** DISCONNECT DELAY PERIOD IS:  20");
  EXPECT_EQ(rig.row_t(12), std::string(14, ' ') + "  <<<  CONNECTED WITH " + name + "  >>>");
  // Text colour 31 is 15, bright white, plus 16 for blinking. Column 17 holds the first "<", after
  // 14 blanks and the message's own two.
  EXPECT_EQ(rig.screen.cell_at(12, 17).fg, 31) << "bright white, blinking";
  EXPECT_EQ(rig.row(22).substr(3, 19), "THIS IS TRY #:  3  ");
  EXPECT_NE(rig.row(25).find("REMOTE COMPUTER ON LINE *** HIT ANY KEY TO PROCEED ***"), std::string::npos);
  EXPECT_EQ(rig.row_t(20), "   To change disconnect delay time press ] after '**  DIALING:' appears above.");
  EXPECT_EQ(rig.screen.cell_at(20, 42).fg, rig.s.settings.hi_color) << "the ] stands out";
  EXPECT_TRUE(rig.screen.cursor_visible());
  EXPECT_EQ(rig.beeps(), 1) << "a connection beeps once";
  EXPECT_EQ(rig.s.dial.connect_time, rig.clock.time_of_day());

  // The alarm goes on, a tune at a time, until a key.
  const auto notes_at_connect = rig.sound.output().notes().size();
  rig.world.advance_by(0s);
  // Three seconds without a key leave the alarm time to repeat, which the 20 further notes prove.
  rig.keyboard.press_at(rig.world.now() + 3s, typed('x'));
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_GE(rig.sound.output().notes().size(), notes_at_connect + 20);

  EXPECT_EQ(count_of(rig.serial_log.written(), dial_line), 3);
  // Each ATDT holds one A, so three dials give three; a recycle's "A\r" or the space bar's "A"
  // would make a fourth.
  EXPECT_EQ(count_of(rig.serial_log.written(), "A"), 3) << "only the dial lines: no recycle";
  EXPECT_EQ(rig.line_events("close"), 0) << "a busy pass keeps the line open";
  // Terminal mode, with the board's first words on the screen and the key discarded.
  EXPECT_EQ(rig.row_t(1), "Welcome to the board");
  for (int r = 2; r <= 24; ++r) EXPECT_EQ(rig.row_t(r), "") << r;
  EXPECT_EQ(rig.cols(25, 2, 7), "^PrtSc");
  // What arrived behind the CONNECT line was held during the alarm and has now been shown in full.
  EXPECT_TRUE(rig.s.received.rx_pending.empty());
  EXPECT_EQ(count_of(rig.serial_log.written(), "x"), 0);
}

TEST(Redial, ASilentModemRunsOutTheDelayAndRecycles) {
  RedialRig rig;
  const Time start = rig.world.now();
  ASSERT_EQ(rig.redial(Until::screen_shows("  ** DELAY PERIOD EXPIRED **")), std::nullopt);
  // The count starts at 0, so a delay of 20 ends with 19 on the screen.
  EXPECT_EQ(rig.row(22).substr(3, 47), "THIS IS TRY #:  1   ELAPSED TIME THIS PASS  19 ");
  EXPECT_EQ(rig.row(2).substr(0, 28), "  ** DELAY PERIOD EXPIRED **") << "no echo: at row 2";
  EXPECT_EQ(rig.screen.cell_at(2, 5).fg, rig.s.settings.hi_color);
  const auto pass = rig.world.now() - start;
  // Twenty cycles of about a second, with up to three more seconds for the dialing around them.
  EXPECT_GT(pass, 20s);
  EXPECT_LT(pass, 23s);

  // Stops as the second pass begins, when the recycle is complete and nothing has yet expired
  // again.
  ASSERT_EQ(rig.run(Until::row_shows(22, "THIS IS TRY #:  2   ELAPSED TIME THIS PASS  0 ")), std::nullopt);
  EXPECT_EQ(count_of(rig.serial_log.written(), "A\r"), 1);
  EXPECT_EQ(rig.line_events("close"), 1) << "the recycle drops the line";
  EXPECT_EQ(rig.line_events("dtr 0"), 1);
  EXPECT_EQ(rig.line_events("open"), 1);
  EXPECT_EQ(count_of(rig.serial_log.written(), dial_line), 2);
  EXPECT_EQ(rig.cols(2, 1, 40), std::string(40, ' ')) << "the pass area is cleared";

  rig.keyboard.type(" ");
  ASSERT_EQ(rig.run(), std::nullopt);
}

// A user who types ahead: the keys that mean nothing here are dropped at once,
// not one a cycle of a second, so the space bar behind them acts at the next look.
TEST(Redial, KeysTypedAheadDoNotHoldBackTheOneThatActs) {
  RedialRig rig;
  rig.serial.expect(dial_line).reply(dial_line);
  const auto start = rig.world.now();
  ASSERT_EQ(rig.redial(Until::top_of_loop(), std::string(20, 'x') + " "), std::nullopt);
  // Taken one a cycle, the 20 dropped keys alone would need about 20 s.
  EXPECT_LT(rig.world.now() - start, 10s);
  EXPECT_EQ(rig.row_t(1), "===REDIAL TERMINATED...Back in Terminal Mode ===");
}

struct KeyCase {
  const char* name;
  std::string keys;  // typed as the redial starts, taken one a cycle
  int recycles;
  int pass_delay;  // after the keys
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class RedialKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(RedialKeys, ActAtTheNextCycle) {
  const KeyCase& c = GetParam();
  RedialRig rig;
  // The table needs two dials at most, one plus a single recycle; the third echo is a spare.
  for (int pass = 0; pass < 3; ++pass) rig.serial.expect(dial_line).reply(dial_line);  // a modem that echoes
  // Late enough for the keys under test to have acted, and early enough that even the shortest
  // delay, 10, has not expired and added a recycle of its own.
  rig.keyboard.press_at(rig.world.now() + 6s, typed(' '));
  ASSERT_EQ(rig.redial(Until::top_of_loop(), c.keys), std::nullopt);
  // The carriage return tells a recycle from the space bar's bare A, which would otherwise be
  // counted too.
  EXPECT_EQ(count_of(rig.serial_log.written(), "A\r"), c.recycles);
  EXPECT_EQ(rig.line_events("close"), c.recycles);
  EXPECT_EQ(count_of(rig.serial_log.written(), dial_line), 1 + c.recycles);
  EXPECT_EQ(rig.s.dial.pass_delay, c.pass_delay);
  EXPECT_EQ(rig.serial_log.written().substr(rig.serial_log.written().size() - 2), "\rA")
      << "the space bar's A has no line end";
  EXPECT_EQ(rig.row_t(1), "===REDIAL TERMINATED...Back in Terminal Mode ===");
  EXPECT_EQ(rig.row_t(2), "===Proceed ...");
  EXPECT_EQ(rig.cols(25, 2, 7), "^PrtSc");
  EXPECT_TRUE(rig.screen.cursor_visible());
}

// Cases about the default first set 50, since a delay that had never left 20 would prove nothing.
// Entries below 10 are raised to 10, and 99999 is held to 32767, the largest signed 16-bit value.
INSTANTIATE_TEST_SUITE_P(Keys, RedialKeys,
                         ::testing::Values(KeyCase{"LowerR", "r", 1, 20}, KeyCase{"UpperR", "R", 1, 20},
                                           KeyCase{"OtherKeyIgnored", "x", 0, 20}, KeyCase{"NewDelay", "]42\r", 0, 42},
                                           KeyCase{"BelowTheMinimum", "]5\r", 0, 10},
                                           KeyCase{"EnterRestoresTheDefault", "]50\r]\r", 0, 20},
                                           KeyCase{"NotANumberIsTheDefault", "]50\r]abc\r", 0, 20},
                                           KeyCase{"HeldToTheLargestCount", "]99999\r", 0, 32767},
                                           KeyCase{"RecycleKeepsTheNewDelay", "]30\rr", 1, 30}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Redial, TheDelayPromptOnRow13AndTheBlockShowsTheNewDelay) {
  RedialRig rig;
  // The parameter block is drawn after the echo, so a late echo makes it show the changed delay: 5
  // typed, 10 shown.
  rig.serial.expect(dial_line).reply(dial_line, 30);  // the echo comes after the new delay
  ASSERT_EQ(rig.redial(Until::screen_shows("DISCONNECT DELAY PERIOD IS:"), "]5\r"), std::nullopt);
  EXPECT_EQ(rig.row_t(4), "  ** DISCONNECT DELAY PERIOD IS:  10");
  EXPECT_EQ(rig.row_t(13), "") << "the prompt's row is blanked";
  rig.keyboard.type(" ");
  ASSERT_EQ(rig.run(), std::nullopt);
}

TEST(Redial, ADelayLoweredBelowTheCountNeverExpires) {
  RedialRig rig;
  rig.serial.expect(dial_line).reply("NO CARRIER\r\n", 30 * 20);  // after 30 counts
  rig.keyboard.press_at(rig.world.now() + 16s, typed(']'));       // at about count 15
  // By now the count is past 12. A count already above the new delay does not end the pass, which
  // goes on until NO CARRIER arrives at about 30.
  rig.keyboard.type_at(rig.world.now() + 17s, "12\r");
  ASSERT_EQ(rig.redial(Until::row_shows(22, "THIS IS TRY #:  2 ")), std::nullopt);
  EXPECT_EQ(rig.s.dial.pass_delay, 12);
  EXPECT_EQ(count_of(rig.serial_log.written(), "A\r"), 0) << "the pass ended on the modem's answer, not by time";
  EXPECT_FALSE(rig.screen.shows("DELAY PERIOD EXPIRED"));
  rig.keyboard.type(" ");
  ASSERT_EQ(rig.run(), std::nullopt);
}

TEST(Redial, FindsTheConnectBehindTenKilobytes) {
  RedialRig rig;
  // At 2400 baud and 10 bits a character, 240 arrive a second, so the 10000 dots take about 42 s.
  // The usual delay of 20 would expire first.
  rig.s.settings.redial_delay = 60;
  rig.serial.expect(dial_line).reply(std::string(10000, '.') + "\r\nCONNECT 2400\r\n", 10);
  rig.keyboard.press_at(rig.world.now() + 60s, typed('x'));
  ASSERT_EQ(rig.redial(), std::nullopt);
  EXPECT_EQ(count_of(rig.serial_log.written(), "A\r"), 0);
  // Ten times this much came in, so old text must be dropped while the newest, with the CONNECT in
  // it, is kept.
  EXPECT_LE(rig.s.dial.modem_reply.size(), 1024u);
  EXPECT_NE(rig.s.dial.connect_time, "--");
  EXPECT_EQ(rig.row_t(1), "") << "the connect line itself is not shown";
}

TEST(Redial, AnErrorThatLeavesTheRedialRedrawsRow25) {
  RedialRig rig;
  rig.serial.expect(dial_line).reply("ATDT", 5);
  rig.serial.link().inject_fault();  // 57 as the redial reads the echo
  ASSERT_EQ(rig.redial(), std::nullopt);
  EXPECT_TRUE(rig.screen.shows("<<>>"));
  // Leaving through an error has to restore the same things as a normal end: the terminal's own
  // bottom row and a visible cursor.
  EXPECT_EQ(rig.row(25).find("Redialing..."), std::string::npos);
  EXPECT_EQ(rig.cols(25, 2, 7), "^PrtSc");
  EXPECT_TRUE(rig.screen.cursor_visible());
}

TEST(ElapsedMinutes, CountFromTheConnectTime) {
  EXPECT_EQ(elapsed_minutes("--", "12:00:00"), 0);
  EXPECT_EQ(elapsed_minutes("12:00:59", "12:01:00"), 1) << "seconds are ignored";
  // Across midnight the difference is 10 - 1430 = -1420 minutes, and adding a day's 1440 gives 20.
  EXPECT_EQ(elapsed_minutes("23:50:00", "00:10:00"), 20);
  EXPECT_EQ(elapsed_minutes("00:00:00", "23:59:00"), 1439);
  EXPECT_EQ(elapsed_minutes("12:00:00", "12:00:30"), 0);
}

TEST(ElapsedBox, BeforeAndAfterACall) {
  RedialRig rig;
  rig.screen.locate(7, 9);
  rig.keyboard.press_extended(scan::alt_z);
  ASSERT_EQ(rig.run(), std::nullopt);
  const std::string bar(1, '\xb3');
  // The box is 40 columns wide, 39 to 78: two corners and 38 characters between them.
  EXPECT_EQ(rig.cols(1, 39, 78), "\xd5" + std::string(38, '\xcd') + "\xb8");
  EXPECT_EQ(rig.cols(2, 39, 78), bar + "  Elapsed time this call =  0  min    " + bar);
  EXPECT_EQ(rig.cols(3, 39, 78), "\xc0" + std::string(38, '\xcd') + "\xd9");
  // Column 67 is the blank ahead of the number, already in the highlight colour; the digits start
  // at 68. The right border at 78 is back in the normal colour.
  EXPECT_EQ(rig.screen.cell_at(2, 67).fg, rig.s.settings.hi_color);
  EXPECT_EQ(rig.screen.cell_at(2, 78).fg, rig.s.settings.fg_color);
  // Drawing the box moves the cursor, so it must return to where it was or the terminal's next
  // text would land in the wrong place.
  EXPECT_EQ(rig.screen.cursor_row(), 7);
  EXPECT_EQ(rig.screen.cursor_col(), 9);

  rig.serial.expect(dial_line).reply("CONNECT 2400\r\n", 20);
  rig.keyboard.press_at(rig.world.now() + 5s, typed('x'));
  ASSERT_EQ(rig.redial(), std::nullopt);
  rig.keyboard.press_at(rig.world.now() + 10min, Key::extended(scan::alt_z));
  ASSERT_EQ(rig.run(), std::nullopt);
  // The second digit uses up one of the blanks after "min", so the border stays in column 78.
  EXPECT_EQ(rig.cols(2, 39, 78), bar + "  Elapsed time this call =  10  min   " + bar);
}

TEST(ElapsedBox, ALongCallStopsAtColumn79) {
  RedialRig rig;
  // Filling the rows with z makes any cell the box overwrites show up.
  for (int r = 1; r <= 4; ++r) {
    rig.screen.locate(r, 1);
    rig.screen.write(std::string(r == 4 ? 79 : 80, 'z'));
  }
  // 720 - 900 = -180, and 1440 more gives 1260. Four digits are the widest the count can get, as
  // it ends at 1439.
  rig.s.dial.connect_time = "15:00:00";  // 21 hours before noon the next day: 1260 minutes
  rig.s.screen.cur_row = 5;
  rig.s.screen.cur_col = 1;
  rig.keyboard.press_extended(scan::alt_z);
  ASSERT_EQ(rig.run(), std::nullopt);
  // With four digits one blank is left before the border at 78, and the text's last blank falls on
  // 79.
  EXPECT_EQ(rig.cols(2, 67, 79), " 1260  min " + std::string(1, '\xb3') + " ");
  EXPECT_EQ(rig.cols(2, 80, 80), "z");
  EXPECT_EQ(rig.cols(4, 1, 10), std::string(10, 'z')) << "nothing wrapped onto the next rows";
  EXPECT_EQ(rig.cols(3, 1, 38), std::string(38, 'z'));
}

}  // namespace
}  // namespace ferrule::fake

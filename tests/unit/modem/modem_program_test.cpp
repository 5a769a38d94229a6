// The whole program with the built-in modem on its port: what the user types
// in terminal mode drives the real modem core, whose calls go to a scripted
// network, all on virtual time.
#include <gtest/gtest.h>

#include <string>

#include "support/program_rig.hpp"

namespace ferrule::fake {
namespace {

using namespace std::chrono_literals;
using Outcome = FakeNetwork::Outcome;
using ModemState = HayesModem::State;

// The keys carry dashes, yet the tests dial 5551212 as well as 555-0000, so a lookup has to match
// on the digits and not on the punctuation.
const Phonebook kBook = {
    {"555-1212", {"bbs.test", 23, DialMode::telnet}},
    {"555-0000", {"far.test", 2323, DialMode::telnet}},
};

// Rows 1-24 that begin with `text` and a blank (the start-up box may fill the right half).
int rows_reading(const ProgramRig& rig, const std::string& text) {
  // The blank after the text makes this a match on a whole word: "OK" counts a row that starts "OK
  // " but not one that starts "OKAY". Row 25 stays out of the count because the status messages
  // are shown there.
  int n = 0;
  for (int r = 1; r <= 24; ++r) n += rig.row(r).starts_with(text + " ") ? 1 : 0;
  return n;
}

// The count is of all matching rows on the screen at once, not of new ones, so a second OK is
// awaited with 2 while the first is still in view. The lambda holds its own copy of the text
// because the condition is used after this function has returned.
Until rows_read(std::string text, int count) {
  return {std::to_string(count) + " rows reading \"" + text + "\"",
          [text, count](const ProgramRig& rig, Wait) { return rows_reading(rig, text) >= count; }};
}

// Started with the built-in defaults (COM1 at 300 baud, 7E1), the modem on COM1.
struct ModemProgram : ::testing::Test {
  void SetUp() override {
    rig.modem.link().set_phonebook(kBook);
    // An empty optional stands for success from start and run alike, here and in the tests below.
    ASSERT_EQ(rig.start(), std::nullopt);
    ASSERT_TRUE(rig.modem.link().dtr()) << "opening the port raises DTR";
  }
  FakeNetwork& net() { return rig.modem.network(); }
  // This dereferences the latest call, so it may be used only once something has been dialed.
  const FakeNetwork::Call& call() { return *net().last_call(); }
  bool carrier() { return rig.modem.link().modem_signals().cd; }
  ModemState state() { return rig.modem.link().modem().state(); }

  // Types a dial line and waits for the board's greeting.
  void dial_the_board() {
    // The host is scripted before the dial line is typed, since its CR is what sets off the call.
    net().host("bbs.test", 23).answer(Outcome::connected, 300ms).sends_after(500ms, "Welcome to the board\r\n");
    rig.keyboard.type("ATDT5551212\r");
    // The 300 is the rate of the COM1 default, so this line also shows that the modem took its
    // speed from the opened port.
    ASSERT_EQ(rig.run(Until::screen_shows("CONNECT 300")), std::nullopt);
    ASSERT_EQ(rig.run(Until::screen_shows("Welcome to the board")), std::nullopt);
  }

  ProgramRig rig{RigPort::fake_modem};
};

TEST_F(ModemProgram, DialsAPhonebookNumberAndTalksToTheBoard) {
  dial_the_board();
  EXPECT_TRUE(rig.screen.shows("ATDT5551212")) << "the modem echoes the dial line";
  ASSERT_EQ(net().calls().size(), 1u);
  EXPECT_EQ(call().host, "bbs.test");
  EXPECT_EQ(call().port, 23);
  EXPECT_TRUE(call().up());
  EXPECT_TRUE(carrier());

  // The x after the CR matters: it shows that the CR is passed on with more data behind it and
  // where the added NUL lands.
  rig.keyboard.type("hello\rx");
  ASSERT_EQ(rig.run({"the board reads the line",
                     [this](const ProgramRig&, Wait) { return call().received_text() == "hello\rx"; }}),
            std::nullopt);
  // The last 8 bytes are the five letters, CR, NUL and x. The length is given to the string
  // because a plain literal would end at the NUL.
  EXPECT_EQ(call().received.substr(call().received.size() - 8), std::string("hello\r\0x", 8))
      << "NVT: a CR goes out as CR NUL while the board has not agreed to binary";
  EXPECT_EQ(rig.modem.sent(), "ATDT5551212\rhello\rx") << "the typing alone: an empty modem init sends nothing";
}

// The board asks for a line ("\e[|") and hangs up before it comes: the
// entry ends, and nothing typed for it goes to the modem.
TEST_F(ModemProgram, ALineTheBoardAskedForEndsWhenTheBoardHangsUp) {
  dial_the_board();
  net().remote_send("\x1b[|");
  // The question mark is the sign that the program has entered line entry; keys typed before it
  // would go to the modem as terminal input.
  ASSERT_EQ(rig.run(Until::screen_shows("? ")), std::nullopt);
  // No CR follows, so the entry cannot end by itself and only the hang-up can finish it.
  rig.keyboard.type("half");
  net().remote_close();
  // The mark is taken before the program runs on, so if any of "half" were sent to the modem it
  // would stand in front of "AT" in the last check.
  const std::size_t sent = rig.modem.sent().size();
  ASSERT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
  EXPECT_NE(rig.row(25).find("***Carrier lost"), std::string::npos) << rig.row(25);
  rig.keyboard.type("AT\r");
  ASSERT_EQ(rig.run(rows_read("OK", 1)), std::nullopt) << "the terminal takes the keys again";
  EXPECT_EQ(rig.modem.sent().substr(sent), "AT\r");
}

TEST_F(ModemProgram, GuardedEscapeThenHangUpDropsTheCall) {
  dial_the_board();
  // The 1500 ms pause is the silence the escape needs before it. The silence after it comes from
  // typing nothing more until OK is shown.
  rig.keyboard.type_at(rig.world.now() + 1500ms, "+++");
  ASSERT_EQ(rig.run(rows_read("OK", 1)), std::nullopt);
  EXPECT_EQ(state(), ModemState::online_command);
  EXPECT_TRUE(call().up()) << "the escape keeps the call";
  EXPECT_EQ(call().received_text(), "+++") << "the escape characters still reach the board";

  rig.keyboard.type("ATH0\r");
  // Two rows are wanted because the OK of the escape is still on the screen; waiting for one would
  // succeed at once.
  ASSERT_EQ(rig.run(rows_read("OK", 2)), std::nullopt);
  EXPECT_TRUE(rig.screen.shows("ATH0"));
  EXPECT_EQ(state(), ModemState::command);
  EXPECT_FALSE(carrier());
  // An end time without the remote flag means that the call was ended from this side.
  ASSERT_TRUE(call().ended_at);
  EXPECT_FALSE(call().closed_by_remote);
}

TEST_F(ModemProgram, PlusesWithoutTheGuardTimeStayData) {
  dial_the_board();
  // The a directly before the pluses breaks the silence in front of them. The b comes 2.5 s later,
  // so the silence behind them is long enough and the missing one in front is what keeps them
  // data.
  rig.keyboard.type_at(rig.world.now() + 1500ms, "a+++");
  rig.keyboard.type_at(rig.world.now() + 4s, "b");
  ASSERT_EQ(
      rig.run({"the board reads the b", [this](const ProgramRig&, Wait) { return call().received_text() == "a+++b"; }}),
      std::nullopt);
  EXPECT_EQ(state(), ModemState::online);
  EXPECT_EQ(rows_reading(rig, "OK"), 0);
}

TEST(ModemProgramDial, OutcomesShowTheirResultCode) {
  struct Case {
    Outcome outcome;
    std::string shown;
    std::chrono::milliseconds ends_after;  // from the dial line's CR
  };
  // The network gives its outcome 300 ms after the call starts, and the call ends then. The host
  // that never answers gives none, so there the modem's own wait ends the call: S7=2 makes that 2
  // s.
  const Case cases[] = {
      {Outcome::refused, "BUSY", 300ms},
      {Outcome::unreachable, "NO CARRIER", 300ms},
      {Outcome::network_down, "NO DIALTONE", 300ms},
      {Outcome::no_such_host, "NO CARRIER", 300ms},
      {Outcome::never_answers, "NO CARRIER", 2000ms},  // S7=2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown + " after " + std::to_string(c.ends_after.count()) + " ms");
    // Each case gets a rig of its own. On a shared screen the OK or NO CARRIER of an earlier case
    // would satisfy the waits below.
    ProgramRig rig(RigPort::fake_modem);
    rig.modem.link().set_phonebook(kBook);
    rig.modem.network().host("far.test", 2323).answer(c.outcome, 300ms);
    ASSERT_EQ(rig.start(), std::nullopt);
    rig.keyboard.type("ATS7=2\r");
    ASSERT_EQ(rig.run(rows_read("OK", 1)), std::nullopt);
    rig.keyboard.type("ATDT555-0000\r");
    ASSERT_EQ(rig.run(Until::screen_shows(c.shown)), std::nullopt);

    const FakeNetwork::Call& call = *rig.modem.network().last_call();
    EXPECT_EQ(call.host, "far.test");
    EXPECT_FALSE(call.connected_at);
    ASSERT_TRUE(call.ended_at);
    const auto took = *call.ended_at - call.dialed;
    // The end may fall less than 1 ms early but not late: for 300 ms, more than 299 and at most
    // 300 pass.
    EXPECT_GT(took, c.ends_after - 1ms);
    EXPECT_LE(took, c.ends_after);
    EXPECT_GE(rig.world.now() - call.dialed, c.ends_after) << "no result before the outcome";
    EXPECT_FALSE(rig.modem.link().modem_signals().cd);
    EXPECT_EQ(rig.modem.link().modem().state(), ModemState::command);
  }
}

// The board hangs up soon after its text. The 31 characters and the line end make 33, which at 300
// baud and 10 bits each need 1.1 s on the line, so the close comes while they are still on their
// way. NO CARRIER has to wait behind them.
TEST_F(ModemProgram, BoardHangingUpShowsNoCarrierAfterItsLastWords) {
  const std::string last_words = "Thank you for calling, goodbye.";
  net()
      .host("bbs.test", 23)
      .answer(Outcome::connected, 300ms)
      .sends_after(500ms, last_words + "\r\n")
      .closes_after(600ms);
  rig.keyboard.type("ATDT5551212\r");
  ASSERT_EQ(rig.run(Until::screen_shows("NO CARRIER")), std::nullopt);
  // Zero stands for not found, as rows count from 1. The order of the two rows on the screen shows
  // the order in which the texts came.
  int words_row = 0, no_carrier_row = 0;
  for (int r = 1; r <= 24; ++r) {
    if (rig.row(r).find(last_words) != std::string::npos) words_row = r;
    if (rig.row(r).find("NO CARRIER") != std::string::npos) no_carrier_row = r;
  }
  EXPECT_GT(words_row, 0) << "the board's last line arrives whole";
  EXPECT_GT(no_carrier_row, words_row);
  EXPECT_TRUE(call().closed_by_remote);
  EXPECT_FALSE(carrier());
  EXPECT_EQ(state(), ModemState::command);

  rig.keyboard.type("AT\r");
  ASSERT_EQ(rig.run(rows_read("OK", 1)), std::nullopt) << "the modem takes commands again";
}

// The modem is a box of its own: closing the port drops DTR, which ends the
// call, but its settings stay for the next open.
TEST(FakeModemPort, OutlivesTheClosedPortButTheCallDoesNot) {
  // No program runs here: the test itself opens, writes and reads the port. The world comes first
  // because the clock and the port are built on it.
  VirtualWorld world;
  FakeClock clock{world};
  FakeModemPort port(world, clock);
  port.link().set_phonebook(kBook);
  port.network().host("bbs.test", 23).answer(Outcome::connected, 100ms);
  // Time moves before the read, so the read picks up whatever fell due within that span.
  const auto read_for = [&](Time how_long) {
    world.advance_by(how_long);
    return port.read(4096);
  };

  port.open("COM1:1200,N,8,1");
  port.write("ATE0S7=2\r");
  EXPECT_EQ(read_for(1s), "ATE0S7=2\r\r\nOK\r\n") << "echoed before E0 took effect";
  // With echo off by now, nothing of the dial line comes back and the reply starts with the
  // modem's own line end.
  port.write("ATDT5551212\r");
  EXPECT_EQ(read_for(1s), "\r\nCONNECT 1200\r\n") << "the rate of the open string";
  EXPECT_TRUE(port.link().modem_signals().cd);

  port.close();
  // The call is looked up after the close, and its record is still there to show how it ended.
  const FakeNetwork::Call& call = *port.network().last_call();
  ASSERT_TRUE(call.ended_at);
  EXPECT_FALSE(call.closed_by_remote);
  EXPECT_FALSE(port.link().dtr());
  EXPECT_FALSE(port.link().modem_signals().cd);

  // The port is opened with the same string and no settings are sent again, so the missing echo
  // and the value 002 can only come from what the modem kept.
  port.open("COM1:1200,N,8,1");
  port.write("ATS7?\r");
  EXPECT_EQ(read_for(1s), "\r\n002\r\n\r\nOK\r\n") << "E0 and S7 kept";
}

}  // namespace
}  // namespace ferrule::fake

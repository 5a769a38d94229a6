// The directory, redial and hang-up against the built-in modem on virtual
// time: the program's own modem logic meets the real modem core, which calls a
// scripted network.
#include <gtest/gtest.h>

#include "support/program_rig.hpp"
#include "unit/dialing/directory_image.hpp"

namespace ferrule::fake {
namespace {

using namespace std::chrono_literals;
using Outcome = FakeNetwork::Outcome;

// Hang-up ends with "===Proceed ..." on a row of its own.
Until proceed_rows(int n) {
  return {std::to_string(n) + " rows of ===Proceed ...", [n](const ProgramRig& rig, Wait w) {
            int rows = 0;
            for (int r = 1; r <= 24; ++r) rows += rig.row(r).starts_with("===Proceed ...");
            return rows >= n && w == Wait::idle;
          }};
}

struct WithModem : ::testing::Test {
  void SetUp() override {
    rig.modem.link().set_phonebook({{"5551212", {"bbs.test", 23, DialMode::telnet}}});
    rig.files.put("ferrule.dir", with_entry(fresh_directory(), 7, entry_rec("THE BOARD", "(555) 121-2")));
    rig.set_up_terminal();
  }
  FakeNetwork& net() { return rig.modem.network(); }
  FakeNetwork::Host& board() { return net().host("bbs.test", 23); }
  bool carrier() { return rig.modem.link().modem_signals().cd; }
  // Dials entry 7 from the directory.
  void dial_entry_7() {
    rig.keyboard.press_extended(scan::alt_d);
    rig.keyboard.type("7\r");
  }
  // A key after `quiet` of silence on the line, as a user would press it.
  void press_after(Time quiet, int scan_code) {
    rig.keyboard.press_at(rig.world.now() + quiet, Key::extended(scan_code));
  }

  ProgramRig rig{RigPort::fake_modem};
};

TEST_F(WithModem, ADirectoryEntryReachesItsHostThroughThePhonebook) {
  board().answer(Outcome::connected, 300ms).sends_after(200ms, "Welcome to the board\r\n");
  dial_entry_7();
  ASSERT_EQ(rig.run(Until::screen_shows("Welcome to the board")), std::nullopt);
  EXPECT_TRUE(rig.screen.shows("===DIALING THE BOARD  -  (555) 121-2"));
  EXPECT_TRUE(rig.screen.shows("CONNECT 300"));
  EXPECT_TRUE(carrier());
  EXPECT_EQ(net().last_call()->host, "bbs.test") << "the digits alone reach the phonebook";
  EXPECT_EQ(rig.s.dial.last_number, "5551212");
}

TEST_F(WithModem, RedialRetriesABusyBoardUntilItAnswers) {
  board()
      .answer(Outcome::refused, 100ms)
      .answer(Outcome::refused, 100ms)
      .answer(Outcome::refused, 100ms)
      .answer(Outcome::connected, 300ms)
      .sends_after(200ms, "Welcome back\r\n");
  dial_entry_7();
  ASSERT_EQ(rig.run(Until::screen_shows("BUSY")), std::nullopt);
  press_after(2s, scan::alt_q);
  ASSERT_EQ(rig.run(Until::screen_shows("CONNECTED WITH")), std::nullopt);
  EXPECT_EQ(net().calls().size(), 4u) << "the dial, two busy passes, then the answer";
  EXPECT_TRUE(carrier());
  rig.keyboard.type(" ");  // ends the alarm
  EXPECT_EQ(rig.run(Until::screen_shows("Welcome back")), std::nullopt);
}

TEST_F(WithModem, ABoardThatHangsUpDuringTheAlarmEndsIt) {
  board().answer(Outcome::refused, 100ms).answer(Outcome::connected, 300ms).closes_after(3s);
  dial_entry_7();
  ASSERT_EQ(rig.run(Until::screen_shows("BUSY")), std::nullopt);
  press_after(2s, scan::alt_q);
  ASSERT_EQ(rig.run(Until::screen_shows("CONNECTED WITH")), std::nullopt);
  rig.world.set_budget(rig.world.now() + 10min);
  // No key: the alarm ends by itself once the call has.
  ASSERT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
  EXPECT_FALSE(rig.screen.shows("CONNECTED WITH"));
  EXPECT_NE(rig.row(25).find("***Carrier lost"), std::string::npos) << rig.row(25);
  EXPECT_TRUE(rig.screen.shows("NO CARRIER")) << "the modem's word for it reaches the terminal";
}

TEST_F(WithModem, HangUpSucceedsOnTheFirstTryOnlineAndOffline) {
  board().answer(Outcome::connected, 300ms);
  dial_entry_7();
  ASSERT_EQ(rig.run(Until::screen_shows("CONNECT 300")), std::nullopt);
  press_after(2s, scan::alt_h);
  ASSERT_EQ(rig.run(proceed_rows(1)), std::nullopt);
  EXPECT_FALSE(rig.screen.shows("Failed on")) << rig.screen.dump();
  EXPECT_FALSE(carrier());
  EXPECT_FALSE(net().last_call()->closed_by_remote) << "we hung up";
  EXPECT_FALSE(net().last_call()->up());

  // With no call the modem answers the guarded escape in command state too.
  press_after(2s, scan::alt_h);
  ASSERT_EQ(rig.run(proceed_rows(2)), std::nullopt);
  EXPECT_FALSE(rig.screen.shows("Failed on")) << rig.screen.dump();
}

}  // namespace
}  // namespace ferrule::fake

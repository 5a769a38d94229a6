// Transfers over a call that ends under them: the built-in modem's carrier
// falls when the board hangs up, and a tty's when it is watched. Nothing of a
// transfer may then reach the modem's command interpreter.
#include <gtest/gtest.h>

#include <string>

#include "platform/keyboard.hpp"
#include "support/fake_transfer_program.hpp"
#include "support/program_rig.hpp"
#include "transfer/xmodem_block.hpp"

namespace ferrule::fake {
namespace {

using namespace std::chrono_literals;
using Outcome = FakeNetwork::Outcome;
namespace xm = xmodem;

const std::string nak(1, xm::nak), ack(1, xm::ack), eot(1, xm::eot), can(1, xm::can);

// Numbered lines with a dial line now and then: sent into a modem that has
// lost its call, each would dial again.
std::string lines_with_dials(std::size_t size) {
  std::string text;
  for (int n = 1; text.size() < size; ++n)
    text += n % 40 == 0 ? "ATDT5550000\r\n" : "line " + std::to_string(n) + "\r\n";
  return text;
}

// Blocks full of ACKs: echoed by a modem in command state, each would read
// as the receiver's answer.
std::string acks_everywhere(std::size_t size) { return std::string(size, xm::ack); }

Until received_at_least(const FakeNetwork& net, std::size_t n) {
  return {std::to_string(n) + " bytes at the board",
          [&net, n](const ProgramRig&, Wait) { return net.last_call() && net.last_call()->received.size() >= n; }};
}

// The board has the end marker: what it got last (an unanswered block may have gone twice before it).
Until received_end_marker(const FakeNetwork& net) {
  return {"the end marker at the board", [&net](const ProgramRig&, Wait) {
            return net.last_call() && net.last_call()->received.ends_with(std::string(1, xmodem::eot));
          }};
}

struct CallLoss : ::testing::Test {
  void SetUp() override {
    rig.modem.link().set_phonebook(
        {{"5551212", {"bbs.test", 23, DialMode::raw}}, {"5550000", {"other.test", 23, DialMode::raw}}});
    ASSERT_EQ(rig.start(), std::nullopt);
    rig.world.set_budget(rig.world.now() + 30min);
    net().host("bbs.test", 23).answer(Outcome::connected, 300ms);
    net().host("other.test", 23).answer(Outcome::connected, 300ms);
    rig.keyboard.type("ATDT5551212\r");
    ASSERT_EQ(rig.run(Until::screen_shows("CONNECT 300")), std::nullopt);
    ASSERT_EQ(rig.run(), std::nullopt);
  }
  FakeNetwork& net() { return rig.modem.network(); }
  const FakeNetwork::Call& call() { return net().calls().front(); }
  void command(int scan_code, const std::string& reply) {
    rig.keyboard.press_extended(scan_code);
    rig.keyboard.type(reply);
  }
  // The board hangs up; what the program writes to the modem from then on.
  void hang_up() {
    net().remote_close();
    sent_at_hang_up = rig.modem.sent().size();
  }
  std::string sent_since_hang_up() const { return rig.modem.sent().substr(sent_at_hang_up); }
  bool carrier_lost_on_row25() const { return rig.row(25).find("***Carrier lost") != std::string::npos; }

  ProgramRig rig{RigPort::fake_modem};
  std::size_t sent_at_hang_up = 0;
};

TEST_F(CallLoss, ATextTransmissionEndsAndNothingOfItReachesTheModem) {
  rig.s.settings.messages_on = true;
  rig.files.put("UP.TXT", lines_with_dials(20000));
  command(scan::alt_t, "UP.TXT\r");
  ASSERT_EQ(rig.run(received_at_least(net(), 1000)), std::nullopt);
  hang_up();
  ASSERT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
  EXPECT_TRUE(rig.screen.shows("===TRANSMISSION OF FILE A:UP.TXT TERMINATED===")) << rig.screen.dump();
  EXPECT_FALSE(rig.screen.shows("===END OF FILE"));
  EXPECT_TRUE(carrier_lost_on_row25()) << rig.row(25);
  EXPECT_FALSE(rig.s.modes.transmit_active);
  EXPECT_EQ(net().calls().size(), 1u) << "no line of the file dialled";
  EXPECT_EQ(sent_since_hang_up(), "") << "what was queued went with the call; nobody is there to tell";
}

TEST_F(CallLoss, APacedTransmissionEndsDuringItsPause) {
  rig.files.put("UP.TXT", lines_with_dials(20000));
  command(scan::alt_t, "UP.TXT=Pok\r");  // waits for "ok" after every line
  ASSERT_EQ(rig.run(received_at_least(net(), 7)), std::nullopt);
  hang_up();
  ASSERT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
  EXPECT_TRUE(rig.screen.shows("===TRANSMISSION OF FILE A:UP.TXT TERMINATED===")) << rig.screen.dump();
  EXPECT_TRUE(carrier_lost_on_row25()) << rig.row(25);
  EXPECT_EQ(sent_since_hang_up(), "") << "the rest of the record stays unsent";
}

TEST_F(CallLoss, AnXmodemUploadEndsInsteadOfTakingTheModemsEchoForAnswers) {
  rig.s.settings.messages_on = true;
  rig.files.put("UP.BIN", acks_everywhere(20 * 128));
  command(scan::alt_t, "UP.BIN=X\r");
  ASSERT_EQ(rig.run(Until::screen_shows("***Holding for Start...")), std::nullopt);
  net().remote_send(nak);
  ASSERT_EQ(rig.run(received_at_least(net(), xm::block_size)), std::nullopt);
  net().remote_send(ack);
  ASSERT_EQ(rig.run(received_at_least(net(), 2 * xm::block_size)), std::nullopt);
  hang_up();  // block 2 unanswered
  ASSERT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
  EXPECT_TRUE(rig.screen.shows("***Carrier lost")) << rig.screen.dump();
  EXPECT_TRUE(rig.screen.shows("===TRANSMISSION OF FILE A:UP.BIN TERMINATED==="));
  EXPECT_FALSE(rig.screen.shows("===END OF FILE"));
  EXPECT_FALSE(rig.screen.shows("Sending Block # 4 ")) << "the echo of block 3 acknowledged nothing";
  EXPECT_TRUE(carrier_lost_on_row25()) << rig.row(25);
  EXPECT_EQ(sent_since_hang_up(), "") << "no block, no cancel into the modem";
}

// The receiver answers and hangs up at once: the answer is read, and the
// block it asks for has nobody to go to.
TEST_F(CallLoss, AnAnswerJustBeforeTheHangUpSendsNoFurtherBlock) {
  rig.files.put("UP.BIN", acks_everywhere(20 * 128));
  command(scan::alt_t, "UP.BIN=X\r");
  ASSERT_EQ(rig.run(Until::screen_shows("***Holding for Start...")), std::nullopt);
  net().remote_send(nak);
  ASSERT_EQ(rig.run(received_at_least(net(), xm::block_size)), std::nullopt);
  net().remote_send(ack);
  hang_up();
  ASSERT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
  EXPECT_TRUE(rig.screen.shows("- verified")) << "the answer counted";
  EXPECT_TRUE(rig.screen.shows("***Carrier lost")) << rig.screen.dump();
  EXPECT_EQ(sent_since_hang_up(), "") << "block 2 went into the modem";
}

TEST_F(CallLoss, TheReceiversLastAckBeforeItHangsUpStillCounts) {
  rig.files.put("UP.BIN", acks_everywhere(128));
  command(scan::alt_t, "UP.BIN=X\r");
  ASSERT_EQ(rig.run(Until::screen_shows("***Holding for Start...")), std::nullopt);
  net().remote_send(nak);
  ASSERT_EQ(rig.run(received_at_least(net(), xm::block_size)), std::nullopt);
  net().remote_send(ack);
  ASSERT_EQ(rig.run(received_end_marker(net())), std::nullopt);
  net().remote_send(ack);
  net().remote_close();  // the answer and the end of the call arrive together
  ASSERT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
  EXPECT_TRUE(rig.screen.shows("===END OF FILE A:UP.BIN===")) << rig.screen.dump();
}

// lrzsz's programs would go on talking to the modem's command interpreter:
// the fall ends them, whichever way the file goes.
struct ProgramCallLoss : CallLoss {
  void run_until_the_fall(int key, const std::string& reply, const std::string& ended) {
    rig.s.settings.messages_on = true;
    rig.files.put("UP.BIN", std::string(5000, 'u'));
    rig.transfer_program.on_start = [](FakeTransferProgram& t) {
      t.emit(
          "**\x18"
          "B0100000023be50\r\x8a\x11");
    };
    // It keeps talking until it is stopped.
    rig.transfer_program.on_input = [](FakeTransferProgram& t, const std::string&) { t.emit("zz", 1s); };
    command(key, reply);
    const std::size_t header = 21;
    ASSERT_EQ(rig.run(received_at_least(net(), header)), std::nullopt) << rig.screen.dump();
    net().remote_send("answer");
    ASSERT_EQ(rig.run(received_at_least(net(), header + 2)), std::nullopt) << rig.screen.dump();
    hang_up();
    ASSERT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
    EXPECT_TRUE(rig.transfer_program.stopped());
    EXPECT_TRUE(rig.screen.shows(ended)) << rig.screen.dump();
    EXPECT_TRUE(carrier_lost_on_row25()) << rig.row(25);
    EXPECT_EQ(sent_since_hang_up(), "") << "nothing of the program reached the modem";
  }
};

TEST_F(ProgramCallLoss, AZmodemSendEndsItsProgram) {
  run_until_the_fall(scan::alt_t, "UP.BIN=Z\r", "===TRANSMISSION OF FILE A:UP.BIN TERMINATED===");
  EXPECT_FALSE(rig.screen.shows("===END OF FILE"));
}

TEST_F(ProgramCallLoss, AZmodemReceiveEndsItsProgram) { run_until_the_fall(scan::alt_r, "=Z\r", "TERMINATED==="); }

TEST_F(CallLoss, AnXmodemReceiveEndsAtOnceWithoutAnswering) {
  command(scan::alt_r, "GET.BIN=X\r");
  ASSERT_EQ(rig.run(received_at_least(net(), 1)), std::nullopt);  // the first NAK
  net().remote_send(xm::frame_block(1, std::string(128, 'a')));
  ASSERT_EQ(rig.run(received_at_least(net(), 2)), std::nullopt);  // its ACK
  const Time hung_up = rig.world.now();
  hang_up();
  ASSERT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
  EXPECT_LT(rig.world.now() - hung_up, 2s) << "not a hundred seconds of NAKs";
  EXPECT_TRUE(rig.screen.shows("***Carrier lost")) << rig.screen.dump();
  EXPECT_TRUE(rig.screen.shows("===RECEIPT OF FILE A:GET.BIN TERMINATED==="));
  EXPECT_TRUE(carrier_lost_on_row25()) << rig.row(25);
  EXPECT_EQ(sent_since_hang_up(), "");
  EXPECT_EQ(rig.files.contents("GET.BIN"), std::string(128, 'a')) << "the block received stays";
}

TEST_F(CallLoss, AnEndMarkerBeforeTheHangUpCompletesTheReceive) {
  command(scan::alt_r, "GET.BIN=X\r");
  ASSERT_EQ(rig.run(received_at_least(net(), 1)), std::nullopt);
  net().remote_send(xm::frame_block(1, std::string(128, 'b')));
  ASSERT_EQ(rig.run(received_at_least(net(), 2)), std::nullopt);
  net().remote_send(eot);
  hang_up();
  ASSERT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
  EXPECT_TRUE(rig.screen.shows("*** End of File - verified")) << rig.screen.dump();
  EXPECT_EQ(rig.files.contents("GET.BIN"), std::string(128, 'b'));
  EXPECT_EQ(sent_since_hang_up(), "") << "the end marker's ACK has nobody to reach";
}

// On a tty the carrier counts only where the open string names CD; a line
// whose CD is not watched keeps going as it always did.
struct TtyCase {
  const char* name;
  const char* open_string;
  bool ends;
};
void PrintTo(const TtyCase& c, std::ostream* os) { *os << c.name; }

class TtyCarrier : public ::testing::TestWithParam<TtyCase> {};

TEST_P(TtyCarrier, ATransmissionEndsWithTheCarrierOnlyWhereItIsWatched) {
  const TtyCase& c = GetParam();
  ProgramRig rig;
  rig.set_up_terminal();
  rig.serial.close();
  rig.serial.open(c.open_string);
  const std::string file = lines_with_dials(4000);
  rig.files.put("UP.TXT", file);
  rig.serial.link().set_signals_at(rig.world.now() + 1s, {true, true, false});
  rig.keyboard.press_extended(scan::alt_t);
  rig.keyboard.type("UP.TXT\r");
  ASSERT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
  EXPECT_EQ(rig.screen.shows("===TRANSMISSION OF FILE A:UP.TXT TERMINATED==="), c.ends) << rig.screen.dump();
  EXPECT_EQ(rig.screen.shows("===END OF FILE A:UP.TXT==="), !c.ends);
  EXPECT_EQ(rig.serial.sent() == file, !c.ends);
}

INSTANTIATE_TEST_SUITE_P(Lines, TtyCarrier,
                         ::testing::Values(TtyCase{"NotWatched", "COM1:19200,N,8,1,CS,DS", false},
                                           TtyCase{"WatchedByCd", "COM1:19200,N,8,1,CS,DS,CD", true}),
                         [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace
}  // namespace ferrule::fake

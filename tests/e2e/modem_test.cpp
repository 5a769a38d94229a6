// The built-in modem on COM1 against real sockets on 127.0.0.1: dialing a
// telnet host and a phonebook number, BUSY, the escape and hang-up, the remote
// hanging up, and two programs calling each other through the answer mode.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/e2e/net_peers.hpp"
#include "support/e2e/session.hpp"
#include "support/e2e/start.hpp"

namespace ferrule::e2e {
namespace {

using namespace std::chrono_literals;
using Files = std::vector<std::pair<std::string, std::string>>;

const std::string nbsp = "\u00a0";  // the glyph of code 255, and how a terminal types it

SessionOptions modem_session(const std::string& com1 = "modem", Files files = {}) {
  return SessionOptions{{"--com1", com1, "--phonebook", "ferrule.phn"}, false, {}, std::move(files)};
}

// Rows that begin with `text` as a word (the title box may stand to the right of it).
int rows_with(Session& s, const std::string& text) {
  int n = 0;
  for (int r = 2; r <= 24; ++r) {
    const std::string row = s.row_text(r);
    if (row.starts_with(text) && (row.size() == text.size() || row[text.size()] == ' ')) ++n;
  }
  return n;
}

// Types `keys` and waits for one more row beginning with `result`.
::testing::AssertionResult type_for(Session& s, const std::string& keys, const std::string& result,
                                    std::chrono::milliseconds timeout = default_timeout) {
  const int before = rows_with(s, result);
  s.send(keys);
  if (s.wait_until([&] { return rows_with(s, result) > before; }, timeout)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no new \"" << result << "\" after typing " << ::testing::PrintToString(keys)
                                       << "\n"
                                       << s.screen_dump();
}

// Terminal mode, with the modem answering commands.
void start_modem(Session& s) {
  ASSERT_TRUE(s.wait_for_text("(Press Enter to continue.)")) << s.screen_dump();
  s.send("\r");
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(1).starts_with(proceed); })) << s.screen_dump();
  ASSERT_TRUE(type_for(s, "AT\r", "OK"));
}

int row_of(Session& s, std::string_view text) {
  for (int r = 1; r <= Session::rows; ++r)
    if (s.row_text(r).find(text) != std::string::npos) return r;
  return 0;
}

// Alt-P 2: 300,N,8,1, so that code 255 passes the line whole.
void eight_bit_line(Session& s) {
  s.send("\x1bp");
  ASSERT_TRUE(s.wait_until([&] { return row_of(s, "Choose:") > 0 && row_of(s, proceed) == 0; })) << s.screen_dump();
  s.send("2");
  ASSERT_TRUE(s.wait_until([&] { return row_of(s, proceed) > row_of(s, "Choose:"); })) << s.screen_dump();
  ASSERT_TRUE(type_for(s, "AT\r", "OK"));
}

std::string dial(int port) { return "ATDT127.0.0.1:" + std::to_string(port) + "\r"; }

// Nothing reaches the peer for a while: the guard time before an escape.
bool quiet_for(Session& s, const NetPeer& peer, std::chrono::milliseconds quiet) {
  const std::size_t had = peer.wire().size();
  return !s.wait_until([&] { return peer.wire().size() != had; }, quiet);
}

std::string bytes(std::initializer_list<int> codes) {
  std::string out;
  for (int c : codes) out += static_cast<char>(c);
  return out;
}

bool has_command(const NetPeer& peer, unsigned char verb, unsigned char option) {
  for (const TelnetCommand& c : peer.commands())
    if (c == TelnetCommand{verb, option}) return true;
  return false;
}

int count_command(const NetPeer& peer, unsigned char verb, unsigned char option) {
  int n = 0;
  for (const TelnetCommand& c : peer.commands()) n += c == TelnetCommand{verb, option};
  return n;
}

// ---- the default port ----

TEST(ModemDefaultTest, WithoutComOneTheModemAnswersInTerminalMode) {
  Session s(SessionOptions{{}, false});
  ASSERT_TRUE(s.wait_for_text("(Press Enter to continue.)")) << s.screen_dump();
  s.send("\r");
  ASSERT_TRUE(s.wait_for_text("MAKE SURE THAT YOUR MODEM IS ON")) << s.screen_dump();
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(1).starts_with(proceed); })) << s.screen_dump();
  ASSERT_TRUE(type_for(s, "AT\r", "OK"));
  EXPECT_TRUE(s.running()) << s.screen_dump();
  EXPECT_EQ(s.screen_dump().find("***"), std::string::npos) << s.screen_dump();
}

// ---- telnet ----

struct TelnetCase {
  std::string what;
  bool agree_binary;
  std::string line_end;  // how a typed CR reaches the server
};
void PrintTo(const TelnetCase& c, std::ostream* os) { *os << c.what; }

class TelnetDialTest : public ::testing::TestWithParam<TelnetCase> {};

TEST_P(TelnetDialTest, NegotiatesAndCarriesTextBothWays) {
  NetPeer peer(PeerOptions{true, GetParam().agree_binary});
  Session s(modem_session());
  ASSERT_NO_FATAL_FAILURE(start_modem(s));
  ASSERT_NO_FATAL_FAILURE(eight_bit_line(s));
  ASSERT_TRUE(type_for(s, dial(peer.port()), "CONNECT 300"));

  using namespace telnet;
  ASSERT_TRUE(s.wait_until([&] {
    return peer.has_subnegotiation(bytes({ttype, 0, 'A', 'N', 'S', 'I'}));
  })) << ::testing::PrintToString(peer.subnegotiations());
  ASSERT_TRUE(s.wait_until([&] {
    return peer.has_subnegotiation(bytes({naws, 0, 80, 0, 24}));
  })) << ::testing::PrintToString(peer.subnegotiations());
  EXPECT_TRUE(has_command(peer, will, binary));
  EXPECT_TRUE(has_command(peer, do_, binary));
  EXPECT_TRUE(has_command(peer, do_, sga));
  EXPECT_TRUE(has_command(peer, will, ttype));
  EXPECT_TRUE(has_command(peer, will, naws));
  EXPECT_TRUE(has_command(peer, do_, echo));
  // A refusal is taken, not argued over.
  EXPECT_EQ(count_command(peer, will, binary), 1);
  EXPECT_EQ(count_command(peer, do_, binary), 1);

  // Anything else is refused: NEW-ENVIRON would carry the environment out.
  const int new_environ = 39, compress2 = 86;
  peer.send_wire(bytes({iac, do_, new_environ, iac, will, compress2}));
  EXPECT_TRUE(s.wait_until([&] { return has_command(peer, wont, new_environ) && has_command(peer, dont, compress2); }))
      << ::testing::PrintToString(peer.commands());

  peer.send(
      "Welcome\r\nA\xff"
      "B to the peer\r\n");
  ASSERT_TRUE(s.wait_for_text("Welcome")) << s.screen_dump();
  // One glyph for the doubled byte, and nothing of the commands on the screen.
  EXPECT_TRUE(s.wait_until([&] { return rows_with(s, "A" + nbsp + "B to the peer") == 1; })) << s.screen_dump();
  EXPECT_EQ(rows_with(s, "Welcome"), 1) << s.screen_dump();

  // The terminal types code 255 as its glyph; it reaches the server doubled.
  // The line end goes at once; in NVT its NUL goes with the next byte.
  s.send("hello " + nbsp + "!\r");
  EXPECT_TRUE(s.wait_until([&] { return peer.data().starts_with("hello \xff!\r"); }))
      << ::testing::PrintToString(peer.data());
  s.send("x");
  const std::string want = "hello \xff!" + GetParam().line_end + "x";
  EXPECT_TRUE(s.wait_until([&] { return peer.data() == want; }))
      << ::testing::PrintToString(peer.data()) << " wanted " << ::testing::PrintToString(want);
  EXPECT_NE(peer.wire().find("hello \xff\xff!"), std::string::npos) << ::testing::PrintToString(peer.wire());
}

INSTANTIATE_TEST_SUITE_P(Servers, TelnetDialTest,
                         ::testing::Values(TelnetCase{"BinaryAgreed", true, "\r"},
                                           TelnetCase{"BinaryRefused", false, std::string("\r\0", 2)}),
                         [](const auto& i) { return i.param.what; });

TEST(TelnetCallTest, EscapeThenHangUpEndsTheCall) {
  NetPeer peer;
  Session s(modem_session());
  ASSERT_NO_FATAL_FAILURE(start_modem(s));
  ASSERT_TRUE(type_for(s, dial(peer.port()), "CONNECT 300"));
  ASSERT_TRUE(s.wait_until([&] { return peer.has_subnegotiation(bytes({telnet::naws, 0, 80, 0, 24})); }));
  s.send("hi\r");
  ASSERT_TRUE(s.wait_until([&] { return peer.data_has("hi\r"); })) << ::testing::PrintToString(peer.data());
  ASSERT_TRUE(quiet_for(s, peer, 1100ms)) << ::testing::PrintToString(peer.wire());

  ASSERT_TRUE(type_for(s, "+++", "OK", 3000ms));
  // The escape's characters went to the remote as data.
  EXPECT_TRUE(peer.data_has("hi\r+++")) << ::testing::PrintToString(peer.data());
  EXPECT_TRUE(peer.connected() && !peer.hung_up());

  ASSERT_TRUE(type_for(s, "ATH0\r", "OK"));
  EXPECT_TRUE(s.wait_until([&] { return peer.hung_up(); })) << s.screen_dump();
  EXPECT_EQ(peer.data(), "hi\r+++") << "nothing of the commands reaches the remote";
}

// The line's parameters change on the open line: the modem never sees DTR
// fall, so the call goes on (only Alt-H drops DTR to hang up).
TEST(TelnetCallTest, ChangingTheLineParametersDuringACallKeepsTheCall) {
  NetPeer peer;
  Session s(modem_session());
  ASSERT_NO_FATAL_FAILURE(start_modem(s));
  ASSERT_TRUE(type_for(s, dial(peer.port()), "CONNECT 300"));
  ASSERT_TRUE(s.wait_until([&] { return peer.has_subnegotiation(bytes({telnet::naws, 0, 80, 0, 24})); }));

  s.send("\x1bp");
  ASSERT_TRUE(s.wait_until([&] { return row_of(s, "Choose:") > 0 && row_of(s, proceed) == 0; })) << s.screen_dump();
  s.send("2");  // 300,N,8,1
  ASSERT_TRUE(s.wait_until([&] { return row_of(s, proceed) > row_of(s, "Choose:"); })) << s.screen_dump();
  EXPECT_TRUE(s.wait_for_text("New parameters are: 300,N,8,1,")) << s.screen_dump();
  EXPECT_FALSE(s.wait_until([&] { return peer.hung_up(); }, 500ms)) << "the call was dropped";
  EXPECT_EQ(rows_with(s, "NO CARRIER"), 0) << s.screen_dump();

  s.send("still on\r");
  EXPECT_TRUE(s.wait_until([&] { return peer.data_has("still on\r"); })) << ::testing::PrintToString(peer.data());
  peer.send("so am I\r\n");
  EXPECT_TRUE(s.wait_for_text("so am I")) << s.screen_dump();
  EXPECT_TRUE(peer.connected() && !peer.hung_up());
}

TEST(TelnetCallTest, RemoteHangingUpGivesNoCarrier) {
  NetPeer peer;
  Session s(modem_session());
  ASSERT_NO_FATAL_FAILURE(start_modem(s));
  ASSERT_TRUE(type_for(s, dial(peer.port()), "CONNECT 300"));
  peer.send("bye\r\n");
  ASSERT_TRUE(s.wait_for_text("bye")) << s.screen_dump();
  peer.close();
  ASSERT_TRUE(s.wait_until([&] { return rows_with(s, "NO CARRIER") == 1; })) << s.screen_dump();
  // Back in command state.
  EXPECT_TRUE(type_for(s, "AT\r", "OK"));
}

TEST(ModemDialTest, RefusedPortIsBusy) {
  Session s(modem_session());
  ASSERT_NO_FATAL_FAILURE(start_modem(s));
  EXPECT_TRUE(type_for(s, dial(free_port()), "BUSY"));
}

TEST(ModemDialTest, APortOutOfRangeIsABadDialString) {
  Session s(modem_session());
  ASSERT_NO_FATAL_FAILURE(start_modem(s));
  EXPECT_TRUE(type_for(s, "ATDT127.0.0.1:99999\r", "ERROR"));
  EXPECT_EQ(rows_with(s, "NO CARRIER"), 0) << s.screen_dump();
  EXPECT_TRUE(type_for(s, "AT\r", "OK"));
}

// ---- flow control ----

// The burst outruns the screen, so the program asks for a pause (XOFF) and
// ends it (XON); the built-in modem takes both as its own, as a modem with
// software flow control does. Ctrl-S and Ctrl-Q typed by the user still reach the host.
TEST(ModemFlowTest, TheProgramsXoffAndXonStayInTheModemAndTypedOnesReachTheHost) {
  NetPeer peer(PeerOptions{false});
  Session s(modem_session());
  ASSERT_NO_FATAL_FAILURE(start_modem(s));
  ASSERT_TRUE(type_for(s, "ATDTtcp://127.0.0.1:" + std::to_string(peer.port()) + "\r", "CONNECT 300"));
  std::string burst;
  for (int i = 0; burst.size() < (1u << 20); ++i) burst += "line " + std::to_string(i) + " of the burst\r\n";
  peer.send(burst + "END OF BURST\r\n");
  ASSERT_TRUE(s.wait_for_text("END OF BURST", 60s)) << s.screen_dump();
  const std::string at_host = peer.wire();
  const auto xoffs = std::count(at_host.begin(), at_host.end(), '\x13');
  const auto xons = std::count(at_host.begin(), at_host.end(), '\x11');
  std::printf("after a burst of %zu bytes the host got %td XOFF and %td XON\n", burst.size(), xoffs, xons);
  EXPECT_EQ(at_host, "") << "the host got " << xoffs << " XOFF and " << xons << " XON";

  s.send(
      "\x13\x11"
      "typed");
  EXPECT_TRUE(s.wait_until([&] {
    return peer.data() ==
           "\x13\x11"
           "typed";
  })) << ::testing::PrintToString(peer.data());
  EXPECT_EQ(rows_with(s, "NO CARRIER"), 0) << s.screen_dump();
}

// ---- phonebook ----

TEST(ModemDialTest, PhonebookNumberReachesItsRawHost) {
  NetPeer peer(PeerOptions{false});
  const std::string book =
      "# number  destination  mode\n555-1212  127.0.0.1:" + std::to_string(peer.port()) + "  raw\n";
  Session s(modem_session("modem", {{"ferrule.phn", book}}));
  ASSERT_NO_FATAL_FAILURE(start_modem(s));
  ASSERT_TRUE(type_for(s, "ATDT5551212\r", "CONNECT 300"));
  // Raw: no negotiation, a CR goes alone.
  s.send("abc\r");
  ASSERT_TRUE(s.wait_until([&] { return peer.data() == "abc\r"; })) << ::testing::PrintToString(peer.data());
  peer.send("from the raw host\r\n");
  EXPECT_TRUE(s.wait_for_text("from the raw host")) << s.screen_dump();
}

TEST(ModemDialTest, UnreadablePhonebookLineIsNamedBeforeAnythingIsDrawn) {
  Session s(modem_session("modem", {{"ferrule.phn", "4000  127.0.0.1:4000  raw\n5551212\n"}}));
  EXPECT_EQ(s.wait_exit(), 2) << s.screen_dump();
  EXPECT_TRUE(s.wait_for_output("ferrule: ferrule.phn line 2: ")) << s.output();
  EXPECT_EQ(s.output().find("Press Enter"), std::string::npos) << s.output();
}

// ---- answer mode ----

TEST(ModemAnswerTest, TwoProgramsCallEachOther) {
  const int port = free_port();
  Session answering(modem_session("modem,listen=127.0.0.1:" + std::to_string(port)));
  Session calling(modem_session());
  ASSERT_NO_FATAL_FAILURE(start_modem(answering));
  ASSERT_NO_FATAL_FAILURE(start_modem(calling));

  calling.send(dial(port));
  ASSERT_TRUE(answering.wait_until([&] {
    calling.output();  // keep the other program's terminal drained
    return rows_with(answering, "RING") > 0;
  })) << answering.screen_dump();
  ASSERT_TRUE(type_for(answering, "ATA\r", "CONNECT 300"));
  ASSERT_TRUE(calling.wait_until([&] { return rows_with(calling, "CONNECT 300") > 0; })) << calling.screen_dump();

  answering.send("from the answering side\r");
  EXPECT_TRUE(calling.wait_for_text("from the answering side")) << calling.screen_dump();
  calling.send("from the calling side\r");
  EXPECT_TRUE(answering.wait_for_text("from the calling side")) << answering.screen_dump();
}

// A caller that types into the line before it is answered: a bare TCP client.
TEST(ModemAnswerTest, WhatACallerSendsBeforeTheAnswerNeverShows) {
  const int port = free_port();
  Session answering(modem_session("modem,listen=127.0.0.1:" + std::to_string(port)));
  ASSERT_NO_FATAL_FAILURE(start_modem(answering));
  const int caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(caller, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(caller, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  auto send_all = [&](const std::string& bytes) {
    return ::send(caller, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  };
  ASSERT_TRUE(answering.wait_until([&] { return rows_with(answering, "RING") > 0; })) << answering.screen_dump();
  ASSERT_TRUE(send_all(std::string(4000, 'e') + "\r\n+++ATH\r\n"));
  const std::size_t before_answer = answering.output().size();
  answering.send("ATA\r");
  ASSERT_TRUE(answering.wait_for_output("CONNECT 300", before_answer)) << answering.screen_dump();
  ASSERT_TRUE(send_all("after the answer\r\n"));
  EXPECT_TRUE(answering.wait_for_text("after the answer")) << answering.screen_dump();
  const std::string screen = answering.screen_dump();
  EXPECT_EQ(screen.find("eeee"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("+++ATH"), std::string::npos) << screen;
  ::close(caller);
}

// ---- a call that ends under a transfer ----

// Terminal mode with a call up to `peer`; `dial_string` as typed after ATDT.
void call_up(Session& s, const std::string& dial_string) {
  ASSERT_NO_FATAL_FAILURE(start_modem(s));
  ASSERT_TRUE(type_for(s, "ATDT" + dial_string + "\r", "CONNECT 300"));
}

bool carrier_lost_on_row25(Session& s) {
  return s.wait_until([&] { return s.row_text(25).find("***Carrier lost") != std::string::npos; }, 10000ms);
}

TEST(CallLossTest, ATextTransmissionEndsWhenTheBoardHangsUpAndDialsNothing) {
  NetPeer board, other;
  // A dial line now and then: in a modem that lost its call each would dial.
  std::string file;
  for (int n = 1; file.size() < 300 * 1024; ++n)
    file +=
        n % 50 == 0 ? "ATDT127.0.0.1:" + std::to_string(other.port()) + "\r\n" : "line " + std::to_string(n) + "\r\n";
  Session s(modem_session("modem", {{"UP.TXT", file}}));
  ASSERT_NO_FATAL_FAILURE(call_up(s, "127.0.0.1:" + std::to_string(board.port())));
  ASSERT_NO_FATAL_FAILURE(start_transmit(s, "up.txt"));
  ASSERT_TRUE(s.wait_until([&] { return board.data().size() > 4000; }, 30000ms)) << s.screen_dump();
  board.close();
  ASSERT_TRUE(carrier_lost_on_row25(s)) << s.screen_dump();
  EXPECT_TRUE(s.wait_for_text("===TRANSMISSION OF FILE A:UP.TXT TERMINATED===")) << s.screen_dump();
  EXPECT_FALSE(s.wait_until([&] { return other.connected(); }, 1500ms)) << "a line of the file dialled";
  EXPECT_EQ(s.screen_dump().find("===END OF FILE"), std::string::npos) << s.screen_dump();
  EXPECT_TRUE(type_for(s, "AT\r", "OK")) << "the modem takes commands again";
}

TEST(CallLossTest, AnXmodemUploadEndsWhenTheReceiverHangsUp) {
  NetPeer receiver(PeerOptions{false});
  // Every byte an ACK: the modem's echo of a block would read as an answer.
  Session s(modem_session("modem", {{"UP.BIN", std::string(64 * 128, '\x06')}}));
  ASSERT_NO_FATAL_FAILURE(call_up(s, "tcp://127.0.0.1:" + std::to_string(receiver.port())));
  ASSERT_NO_FATAL_FAILURE(start_transmit(s, "up.bin=x"));
  ASSERT_TRUE(s.wait_for_text("***Holding for Start...")) << s.screen_dump();
  receiver.send("\x15");
  ASSERT_TRUE(s.wait_until([&] { return receiver.data().size() >= 132; })) << s.screen_dump();
  receiver.send("\x06");
  ASSERT_TRUE(s.wait_until([&] { return receiver.data().size() >= 2 * 132; })) << s.screen_dump();
  receiver.close();  // block 2 unanswered
  ASSERT_TRUE(carrier_lost_on_row25(s)) << s.screen_dump();
  EXPECT_TRUE(s.wait_for_text("===TRANSMISSION OF FILE A:UP.BIN TERMINATED===")) << s.screen_dump();
  EXPECT_FALSE(s.wait_for_text("===END OF FILE", 1500ms)) << s.screen_dump();
  EXPECT_EQ(s.screen_dump().find("Sending Block # 4 "), std::string::npos) << s.screen_dump();
}

}  // namespace
}  // namespace ferrule::e2e

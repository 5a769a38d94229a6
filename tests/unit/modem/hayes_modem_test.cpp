/*
 * Drives a software Hayes modem through command lines, the escape sequence, DTR, dialling, data
 * bits and answering, without a socket or a real clock. Tests feed it terminal bytes and link
 * events stamped in milliseconds, then drain two queues: text for the terminal and actions for the
 * link. What set-up leaves in a queue must be drained before the step under test, or it turns up
 * in the next comparison. Time moves just by the stamps passed in, so a timeout needs a tick() at
 * or past its deadline.
 */
#include "modem/hayes_modem.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ferrule {
namespace {

using Kind = ModemAction::Kind;
using State = HayesModem::State;

// The keys are numbers as they stand after the dial string is cleaned: "102885551212,,4711" is
// looked up as "1028855512124711", its commas gone.
const Phonebook kBook = {
    {"5551212", {"127.0.0.1", 2323, DialMode::telnet}},
    {"1028855512124711", {"bbs.example.org", 23, DialMode::telnet}},
    {"4000", {"127.0.0.1", 4000, DialMode::raw}},
};

// Wraps the modem so that typing and draining are one call. Link events, ticks and line settings
// go straight to the inner `m`, and their times do not move `now`.
class Modem {
 public:
  explicit Modem(Phonebook book = kBook) : m(std::move(book)) {}

  // Types at time `at`, returns what the terminal side receives.
  std::string type(std::string_view bytes, ModemTime at) {
    // Kept for the overload without a time, which types at the moment of the last timed call, even
    // if a later tick() has been given since.
    now = at;
    m.from_terminal(bytes, at);
    return m.take_to_terminal();
  }
  std::string type(std::string_view bytes) { return type(bytes, now); }
  std::string out() { return m.take_to_terminal(); }
  std::vector<ModemAction> actions() { return m.take_actions(); }
  // Bytes the link was asked to send, all actions joined.
  std::string sent() {
    std::string data;
    // Takes the whole queue and keeps the send data alone, so a dial or hang-up waiting in it is
    // dropped. Call actions() instead where those matter.
    for (const auto& a : m.take_actions()) {
      if (a.kind == Kind::send) data += a.data;
    }
    return data;
  }
  // Dials 127.0.0.1:2323 and connects, quietly; leaves the modem online.
  void go_online(ModemTime at = 0) {
    // Echo goes off first, so that later output holds results and remote data alone. The dial then
    // waits in its dialing state until link_connected() reports success, and the last two calls
    // drop the OK, the CONNECT and the dial action.
    type("ATE0\r", at);
    type("ATDT127.0.0.1:2323\r", at);
    m.link_connected(at);
    out();
    actions();
  }

  HayesModem m;
  ModemTime now = 0;
};

TEST(HayesModemFraming, ResultsAndEchoFollowEQVX) {
  struct Case {
    std::string setup;
    std::string line;
    std::string expected;
  };
  // The line that turns echo off is itself still echoed, but ATV0 already answers in the new
  // numeric form. A line without AT gets no answer, just its echo. Values out of range, such as X5
  // or S7=256, are errors. The backspace takes out the J, leaving ATE0. E without a digit counts
  // as E0, so the last two cases test length alone: 2 + 253 = 255 characters pass and 256 do not.
  const Case cases[] = {
      {"", "AT\r", "AT\r\r\nOK\r\n"},
      {"", "at\r", "at\r\r\nOK\r\n"},
      {"", "ATE0\r", "ATE0\r\r\nOK\r\n"},
      {"ATE0\r", "AT\r", "\r\nOK\r\n"},
      {"ATE0\r", "ATV0\r", "0\r"},
      {"ATE0V0\r", "AT\r", "0\r"},
      {"ATE0V0\r", "ATFOO\r", "4\r"},
      {"ATE0\r", "ATQ1\r", ""},
      {"ATE0Q1\r", "ATFOO\r", ""},
      {"ATE0\r", "ATFOO\r", "\r\nERROR\r\n"},
      {"ATE0\r", "ATX5\r", "\r\nERROR\r\n"},
      {"ATE0\r", "ATE0 X0 L2 M1 B0 &C1 &D2 &S0 &K3\r", "\r\nOK\r\n"},
      {"ATE0\r", "ATS7?\r", "\r\n050\r\n\r\nOK\r\n"},
      {"ATE0\r", "ATS7=30S7?S12?\r", "\r\n030\r\n\r\n050\r\n\r\nOK\r\n"},
      {"ATE0V0\r", "ATS2?\r", "043\r\n0\r"},
      {"ATE0\r", "ATS7=256\r", "\r\nERROR\r\n"},
      {"ATE0\r", "ATJ\bE0\r", "\r\nOK\r\n"},
      {"ATE0\r", "hello\r", ""},
      {"", "hello\r", "hello\r"},
      {"", "\r", "\r"},
      {"ATE0\r", "ATO\r", "\r\nERROR\r\n"},
      {"ATE0\r", "ATH0\r", "\r\nOK\r\n"},
      {"ATE0\r", "ATA\r", "\r\nNO CARRIER\r\n"},
      {"ATE0\r", "AT&V\r",
       "\r\nE0 Q0 V1 X4 &C1 &D2\r\n\r\nS00=000 S01=000 S02=043 S03=013 S04=010 S05=008 S07=050 S12=050\r\n"
       "\r\nOK\r\n"},
      {"ATE0\r", "AT" + std::string(253, 'E') + "\r", "\r\nOK\r\n"},
      {"ATE0\r", "AT" + std::string(254, 'E') + "\r", "\r\nERROR\r\n"},
  };
  for (const Case& c : cases) {
    Modem m;
    // What the set-up line answers is returned here and dropped, so it does not mix with the line
    // under test.
    m.type(c.setup);
    EXPECT_EQ(m.type(c.line), c.expected) << "setup " << c.setup << " line " << c.line;
  }
}

TEST(HayesModemFraming, SlashRepeatsTheLastLineAtOnce) {
  Modem m;
  m.type("ATE0\r");
  EXPECT_EQ(m.type("ATS7?\r"), "\r\n050\r\n\r\nOK\r\n");
  // No CR is typed: the slash itself runs the stored line again.
  EXPECT_EQ(m.type("A/"), "\r\n050\r\n\r\nOK\r\n");
}

TEST(HayesModemFraming, ZRestoresDefaultsAndHangsUp) {
  Modem m;
  m.go_online();
  m.type("+++", 5000);
  m.m.tick(6000);
  EXPECT_EQ(m.out(), "\r\nOK\r\n");
  // The three pluses reach the remote as ordinary data even though the escape succeeded, because
  // they are not held back while the modem waits for silence.
  EXPECT_EQ(m.sent(), "+++");
  EXPECT_EQ(m.type("ATV0S7=9X0\r", 6100), "0\r");
  // The call is still up in online command state, so the reset has a link to hang up. V is
  // restored before the answer is made, hence the verbose OK after the numeric one above.
  EXPECT_EQ(m.type("ATZ\r", 6200), "\r\nOK\r\n");
  EXPECT_EQ(m.actions(), std::vector<ModemAction>{{.kind = Kind::hang_up}});
  EXPECT_EQ(m.m.state(), State::command);
  EXPECT_EQ(m.m.reg(7), 50);
  // The echo in front shows that E is back to its default too, after go_online() had turned it
  // off.
  EXPECT_EQ(m.type("AT\r"), "AT\r\r\nOK\r\n");
}

// Escape: S12 (50 = 1 s) of silence before the first "+", the next two each
// within S12, then S12 of silence.
TEST(HayesModemEscape, GuardTimesBeforeAndAfter) {
  struct Step {
    ModemTime at;
    const char* bytes;
  };
  struct Case {
    const char* name;
    int s12;
    std::vector<Step> steps;
    ModemTime tick;
    bool escaped;
    std::string not_sent = "";  // typed after the escape completed, so a command
  };
  // One unit of S12 is 20 ms, so 50 is 1000 ms and 25 is 500 ms. The x at 10000 starts the
  // silence: pluses at 11000 are just late enough, at 10999 one too early. Between pluses the gap
  // must stay below S12, so 999 passes and 1000 does not. The silence afterwards counts from the
  // last plus: 12998 + 1000 = 13998.
  const Case cases[] = {
      {"guard before just long enough", 50, {{10000, "x"}, {11000, "+++"}}, 12000, true},
      {"guard before just too short", 50, {{10000, "x"}, {10999, "+++"}}, 12000, false},
      {"guard after just long enough", 50, {{10000, "x"}, {11000, "+++"}, {12000, "y"}}, 12000, true, "y"},
      {"guard after just too short", 50, {{10000, "x"}, {11000, "+++"}, {11999, "y"}}, 13000, false},
      {"no tick yet", 50, {{10000, "x"}, {11000, "+++"}}, 11999, false},
      {"a+++ in one write", 50, {{10000, "a+++"}}, 12000, false},
      {"separate pluses each within S12", 50, {{10000, "x"}, {11000, "+"}, {11999, "+"}, {12998, "+"}}, 13998, true},
      {"a gap of S12 between pluses", 50, {{10000, "x"}, {11000, "+"}, {12000, "+"}, {12100, "+"}}, 14000, false},
      {"four pluses", 50, {{10000, "x"}, {11000, "++++"}}, 13000, false},
      {"two pluses then silence", 50, {{10000, "x"}, {11000, "++"}}, 13000, false},
      {"shorter S12 long enough", 25, {{10000, "x"}, {10500, "+++"}}, 11000, true},
      {"shorter S12 too short", 25, {{10000, "x"}, {10499, "+++"}}, 11000, false},
      {"S2 above 127 disables", 50, {{10000, "x"}, {11000, "+++"}}, 13000, false},
  };
  for (const Case& c : cases) {
    Modem m;
    m.type("ATE0S12=" + std::to_string(c.s12) + "\r");
    // Chosen by the start of the case's name, so renaming that case would change what it tests.
    if (std::string(c.name).starts_with("S2")) m.type("ATS2=200\r");
    m.type("ATDT127.0.0.1:2323\r");
    m.m.link_connected(0);
    m.out();
    m.actions();
    std::string typed;
    std::string shown;
    for (const Step& s : c.steps) {
      shown += m.type(s.bytes, s.at);
      typed += s.bytes;
    }
    // Checked before the tick. In the case with y at 12000 the typing itself completes the escape,
    // as its time has reached the deadline, so y belongs to a command line and is not sent.
    EXPECT_EQ(m.sent() + c.not_sent, typed) << c.name << ": every byte goes to the remote";
    m.m.tick(c.tick);
    // The OK can come from typing or from the tick, so both outputs are joined before the
    // comparison. Echo is off, so typed bytes do not appear in it.
    shown += m.out();
    EXPECT_EQ(shown, c.escaped ? "\r\nOK\r\n" : "") << c.name;
    EXPECT_EQ(m.m.state(), c.escaped ? State::online_command : State::online) << c.name;
    EXPECT_TRUE(m.m.carrier()) << c.name;
  }
}

TEST(HayesModemEscape, DeadlineIsSetOnlyWhileAnEscapeIsPending) {
  Modem m;
  m.go_online(0);
  EXPECT_EQ(m.m.next_deadline(), std::nullopt);
  m.type("++", 2000);
  EXPECT_EQ(m.m.next_deadline(), std::nullopt);
  m.type("+", 2100);
  // The third plus arms the deadline: 2100 + 1000 = 3100. Two pluses leave none, since they cannot
  // complete an escape by waiting.
  EXPECT_EQ(m.m.next_deadline(), 3100);
  // The modem asks for no more remote data while it cannot yet tell whether the terminal will be
  // in command state.
  EXPECT_FALSE(m.m.wants_network_data());
  m.m.tick(3100);
  EXPECT_EQ(m.m.next_deadline(), std::nullopt);
}

TEST(HayesModemEscape, InCommandStateAGuardedEscapeAnswersOkAndTheNextLineWorks) {
  Modem m;
  m.type("ATE0\r", 0);
  m.type("+++", 2000);
  m.m.tick(3000);
  EXPECT_EQ(m.out(), "\r\nOK\r\n");
  EXPECT_EQ(m.m.state(), State::command);
  // The pluses must not stay in the command buffer, or this line would start with them instead of
  // AT and get no answer.
  EXPECT_EQ(m.type("ATH0\r", 3500), "\r\nOK\r\n");
}

TEST(HayesModemEscape, OnlineCommandResumesAndHangsUp) {
  Modem m;
  m.m.set_line_rate(1200);
  m.go_online(0);
  m.type("+++", 2000);
  m.m.tick(3000);
  m.out();
  // ATO returns to the call that is still up, so it answers with the line rate set above and needs
  // no action from the link.
  EXPECT_EQ(m.type("ATO\r", 3100), "\r\nCONNECT 1200\r\n");
  EXPECT_EQ(m.m.state(), State::online);
  m.type("+++", 5000);
  m.m.tick(6000);
  m.out();
  // Drops the send actions of both escapes, so that the hang-up stands alone in the comparison
  // below.
  m.sent();
  EXPECT_EQ(m.type("ATH0\r", 6100), "\r\nOK\r\n");
  EXPECT_EQ(m.actions(), std::vector<ModemAction>{{.kind = Kind::hang_up}});
  EXPECT_EQ(m.m.state(), State::command);
  EXPECT_FALSE(m.m.carrier());
}

TEST(HayesModemEscape, RemoteDataDuringAPendingEscapeIsHeldThenDelivered) {
  {  // no escape follows: delivered, in order, none lost
    Modem m;
    m.go_online(0);
    m.type("+++", 2000);
    m.m.from_network("held", 2500);
    EXPECT_EQ(m.out(), "");
    // The z breaks the pending escape 600 ms after the pluses. That releases the held text, which
    // this same call drains and returns.
    EXPECT_EQ(m.type("z", 2600), "held");
    m.m.from_network("more", 2700);
    EXPECT_EQ(m.out(), "more");
  }
  {  // the escape completes: OK comes first, the data after ATO
    Modem m;
    m.go_online(0);
    m.type("+++", 2000);
    m.m.from_network("held", 2500);
    m.m.tick(3000);
    EXPECT_EQ(m.out(), "\r\nOK\r\n");
    EXPECT_FALSE(m.m.wants_network_data());
    // The result code comes before the held text, so the terminal sees CONNECT first and then the
    // data in its order.
    EXPECT_EQ(m.type("ATO\r", 3100), "\r\nCONNECT 300\r\nheld");
    EXPECT_TRUE(m.m.wants_network_data());
  }
}

TEST(HayesModemDtr, DropFollowsAndD) {
  struct Case {
    const char* mode;
    State after;
    bool hung_up;
    int s7_after;
  };
  // &D0 ignores the drop, &D1 goes to command state with the call kept, &D2 hangs up, and &D3
  // hangs up and resets as well, which is why S7 is back at 50 instead of the 9 set below.
  const Case cases[] = {
      {"&D0", State::online, false, 9},
      {"&D1", State::online_command, false, 9},
      {"&D2", State::command, true, 9},
      {"&D3", State::command, true, 50},
  };
  for (const Case& c : cases) {
    Modem m;
    m.type(std::string("ATS7=9") + c.mode + "\r");
    m.go_online(0);
    m.m.set_dtr(false, 100);
    EXPECT_EQ(m.m.state(), c.after) << c.mode;
    EXPECT_EQ(m.actions(), c.hung_up ? std::vector<ModemAction>{{.kind = Kind::hang_up}} : std::vector<ModemAction>{})
        << c.mode;
    EXPECT_EQ(m.m.carrier(), !c.hung_up) << c.mode;
    EXPECT_EQ(m.m.reg(7), c.s7_after) << c.mode;
    m.m.set_dtr(true, 200);
  }
}

TEST(HayesModemDtr, DropAbortsADial) {
  Modem m;
  m.type("ATE0DT127.0.0.1:2323\r", 0);
  m.actions();
  m.m.set_dtr(false, 100);
  EXPECT_EQ(m.actions(), std::vector<ModemAction>{{.kind = Kind::hang_up}});
  EXPECT_EQ(m.m.state(), State::command);
  // Dialling runs against a deadline of its own, so aborting must clear it, or a later tick could
  // end a call that is no longer there.
  EXPECT_EQ(m.m.next_deadline(), std::nullopt);
}

TEST(HayesModemDial, DialStringsToDestinations) {
  using K = DialTarget::Kind;
  struct Case {
    const char* after_d;
    DialTarget target;
  };
  const Case cases[] = {
      {"T5551212", {K::number, "5551212"}},
      {"T(555) 555-1212", {K::number, "5555551212"}},
      {"T102885551212,,4711", {K::number, "1028855512124711"}},
      {"T5551212@", {K::number, "5551212", "", 23, DialMode::telnet, true}},
      {"T5551212;", {K::number, "5551212"}},
      {"P *70#", {K::number, "*70#"}},
      {"Tbbs.example.org", {K::host, "", "bbs.example.org", 23}},
      {"T127.0.0.1:2323", {K::host, "", "127.0.0.1", 2323}},
      {"  127.0.0.1:2323  ", {K::host, "", "127.0.0.1", 2323}},
      {"Ttcp://127.0.0.1:4000", {K::host, "", "127.0.0.1", 4000, DialMode::raw}},
      {"Ttelnet://bbs.example.org:2323", {K::host, "", "bbs.example.org", 2323}},
      {"T[::1]:2323", {K::host, "", "::1", 2323}},
      {"T[::1]", {K::host, "", "::1", 23}},
      {"Tatz.example.org", {K::host, "", "atz.example.org", 23}},
      {"T", {}},
      {"T   ", {}},
      {"T,,", {}},
      {"Ttcp://", {}},
      {"Thost:", {K::bad}},
      {"Thost:70000", {K::bad}},
      {"T127.0.0.1:99999", {K::bad}},
      {"Thost:0", {K::bad}},
      {"Thost:2x", {K::bad}},
      {"T[::1", {K::bad}},
      {"T[::1]x", {K::bad}},
      {"Tmy host", {K::bad}},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_dial_string(c.after_d), c.target) << c.after_d;
}

TEST(HayesModemDial, DialLinesToLinkActions) {
  struct Case {
    const char* line;
    std::optional<ModemAction> dial;  // nothing: `answer` at once
    const char* answer = "NO CARRIER";
  };
  // The dial command takes the rest of the line, so the h0 and z in a host name are not run as
  // commands. A number that is not in the phonebook fails at once, without troubling the link.
  const Case cases[] = {
      {"ATDT5551212\r", ModemAction{Kind::dial, "127.0.0.1", 2323, DialMode::telnet}},
      {"ATDT102885551212,,4711\r", ModemAction{Kind::dial, "bbs.example.org", 23, DialMode::telnet}},
      {"ATX4DT4000\r", ModemAction{Kind::dial, "127.0.0.1", 4000, DialMode::raw}},
      {"atdtbbs.example.org:2323\r", ModemAction{Kind::dial, "bbs.example.org", 2323, DialMode::telnet}},
      {"ATDTh0z.example.org\r", ModemAction{Kind::dial, "h0z.example.org", 23, DialMode::telnet}},
      {"ATDT5550000\r", std::nullopt},
      {"ATDT\r", std::nullopt},
      // A host that cannot be is a bad command, not a call that failed.
      {"ATDT127.0.0.1:99999\r", std::nullopt, "ERROR"},
      {"ATDTbbs.example.org:\r", std::nullopt, "ERROR"},
      {"ATDT[::1\r", std::nullopt, "ERROR"},
  };
  for (const Case& c : cases) {
    Modem m;
    m.type("ATE0\r");
    const std::string shown = m.type(c.line);
    const auto actions = m.actions();
    if (c.dial) {
      // Nothing is shown yet: the result code waits for the link to report how the dial went.
      EXPECT_EQ(shown, "") << c.line;
      EXPECT_EQ(actions, std::vector<ModemAction>{*c.dial}) << c.line;
      EXPECT_EQ(m.m.state(), State::dialing) << c.line;
    } else {
      EXPECT_EQ(shown, "\r\n" + std::string(c.answer) + "\r\n") << c.line;
      EXPECT_TRUE(actions.empty()) << c.line;
      EXPECT_EQ(m.m.state(), State::command) << c.line;
    }
  }
}

TEST(HayesModemDial, OutcomesToResultCodes) {
  enum class Event { connect, refused, unreachable, no_host, network_down, s7, s7_with_at, closed };
  struct Case {
    Event event;
    int x;
    const char* verbose;
    const char* numeric;
  };
  // X decides how much is told. CONNECT gets its rate from X1 on, BUSY needs X3, NO DIALTONE
  // appears at X2 and X4 but not X3, and NO ANSWER needs both X3 and the @ in the dial string.
  // Where a code is not enabled, the failure falls back to NO CARRIER.
  const Case cases[] = {
      {Event::connect, 0, "CONNECT", "1\r"},
      {Event::connect, 1, "CONNECT 1200", "5\r"},
      {Event::connect, 4, "CONNECT 1200", "5\r"},
      {Event::refused, 0, "NO CARRIER", "3\r"},
      {Event::refused, 2, "NO CARRIER", "3\r"},
      {Event::refused, 3, "BUSY", "7\r"},
      {Event::refused, 4, "BUSY", "7\r"},
      {Event::unreachable, 4, "NO CARRIER", "3\r"},
      {Event::no_host, 4, "NO CARRIER", "3\r"},
      {Event::network_down, 0, "NO CARRIER", "3\r"},
      {Event::network_down, 1, "NO CARRIER", "3\r"},
      {Event::network_down, 2, "NO DIALTONE", "6\r"},
      {Event::network_down, 3, "NO CARRIER", "3\r"},
      {Event::network_down, 4, "NO DIALTONE", "6\r"},
      {Event::s7, 4, "NO CARRIER", "3\r"},
      {Event::s7_with_at, 2, "NO CARRIER", "3\r"},
      {Event::s7_with_at, 3, "NO ANSWER", "8\r"},
      {Event::s7_with_at, 4, "NO ANSWER", "8\r"},
      {Event::closed, 4, "NO CARRIER", "3\r"},
  };
  for (const Case& c : cases) {
    for (bool verbose : {true, false}) {
      Modem m;
      m.m.set_line_rate(1200);
      // S7 counts seconds here: 2 gives the dial at 1000 a deadline of 1000 + 2000 = 3000, which
      // the two timeout events test from both sides.
      m.type("ATE0S7=2X" + std::to_string(c.x) + (verbose ? "V1" : "V0") + "\r", 0);
      m.out();
      m.type(c.event == Event::s7_with_at ? "ATDT5551212@\r" : "ATDT5551212\r", 1000);
      m.actions();
      std::vector<ModemAction> expected_actions;
      switch (c.event) {
        case Event::connect:
          m.m.link_connected(1500);
          break;
        case Event::refused:
          m.m.link_failed(LinkFailure::refused, "refused by 127.0.0.1:2323", 1500);
          break;
        case Event::unreachable:
          m.m.link_failed(LinkFailure::unreachable, "127.0.0.1 unreachable", 1500);
          break;
        case Event::no_host:
          m.m.link_failed(LinkFailure::no_such_host, "no such host", 1500);
          break;
        case Event::network_down:
          m.m.link_failed(LinkFailure::network_down, "network down", 1500);
          break;
        case Event::s7:
        case Event::s7_with_at:
          EXPECT_EQ(m.m.next_deadline(), 3000);
          m.m.tick(2999);
          EXPECT_EQ(m.out(), "");
          m.m.tick(3000);
          // Of these events, the timeout alone leaves a hang-up: the link is still trying and must
          // be told to stop. In the others it has connected, failed or closed by itself.
          expected_actions = {{.kind = Kind::hang_up}};
          break;
        case Event::closed:
          m.m.link_connected(1500);
          // Drops the CONNECT, so that the comparison below sees just what the closing produced.
          m.out();
          m.m.link_closed(1600);
          break;
      }
      const std::string text = verbose ? std::string("\r\n") + c.verbose + "\r\n" : c.numeric;
      EXPECT_EQ(m.out(), text) << c.verbose << " X" << c.x;
      EXPECT_EQ(m.actions(), expected_actions) << c.verbose << " X" << c.x;
      EXPECT_EQ(m.m.state(), c.event == Event::connect ? State::online : State::command) << c.verbose;
      EXPECT_EQ(m.m.carrier(), c.event == Event::connect) << c.verbose;
      if (c.event != Event::connect) {
        EXPECT_EQ(m.m.next_deadline(), std::nullopt) << c.verbose;
      }
    }
  }
}

TEST(HayesModemDial, DlRedialsTheLastDialString) {
  Modem m;
  m.type("ATE0DT5551212\r", 0);
  m.m.link_failed(LinkFailure::refused, "refused by 127.0.0.1:2323", 100);
  m.out();
  m.actions();
  EXPECT_EQ(m.type("ATDL\r", 200), "");
  const std::vector<ModemAction> redial = {{Kind::dial, "127.0.0.1", 2323, DialMode::telnet}};
  EXPECT_EQ(m.actions(), redial);
}

TEST(HayesModemDial, ABadDialStringIsAnErrorThatDlDoesNotRepeat) {
  Modem m;
  m.type("ATE0DT5551212\r", 0);
  m.m.link_failed(LinkFailure::refused, "refused by 127.0.0.1:2323", 100);
  m.out();
  m.actions();
  EXPECT_EQ(m.type("ATDT127.0.0.1:99999\r", 200), "\r\nERROR\r\n");
  EXPECT_TRUE(m.actions().empty());
  EXPECT_EQ(m.type("ATI1\r"), "\r\nbad dial string \"T127.0.0.1:99999\"\r\n\r\nOK\r\n");
  // The bad string did not replace the stored one, so this dials 5551212 again and stays silent
  // while the link works on it.
  EXPECT_EQ(m.type("ATDL\r", 300), "");
  const std::vector<ModemAction> redial = {{Kind::dial, "127.0.0.1", 2323, DialMode::telnet}};
  EXPECT_EQ(m.actions(), redial);
}

TEST(HayesModemDial, InfoTellsTheLastFailure) {
  Modem m;
  m.type("ATE0DT127.0.0.1:2323\r", 0);
  m.m.link_failed(LinkFailure::refused, "refused by 127.0.0.1:2323", 100);
  m.out();
  // ATI gives the product line and then the last failure; ATI1 gives the failure alone.
  EXPECT_EQ(m.type("ATI\r"), "\r\nFERRULE III built-in modem\r\n\r\nrefused by 127.0.0.1:2323\r\n\r\nOK\r\n");
  EXPECT_EQ(m.type("ATI1\r"), "\r\nrefused by 127.0.0.1:2323\r\n\r\nOK\r\n");
}

TEST(HayesModemDial, AnyByteAbortsADialButTheLineFeedOfItsLineEnd) {
  struct Case {
    const char* after;
    bool aborted;
  };
  // A terminal may end its line with CR LF, so one LF right after the dial is swallowed and a
  // second one aborts. In "A\r" the A has already aborted, and the CR must not bring a second
  // answer.
  const Case cases[] = {{"A", true}, {"A\r", true}, {"\n", false}, {"\n\n", true}, {" ", true}, {"\r", true}};
  for (const Case& c : cases) {
    Modem m;
    m.type("ATE0DT127.0.0.1:2323\r", 0);
    m.actions();
    const std::string shown = m.type(c.after, 500);
    EXPECT_EQ(shown, c.aborted ? "\r\nNO CARRIER\r\n" : "") << c.after;
    EXPECT_EQ(m.actions(), c.aborted ? std::vector<ModemAction>{{.kind = Kind::hang_up}} : std::vector<ModemAction>{})
        << c.after;
    EXPECT_EQ(m.m.state(), c.aborted ? State::command : State::dialing) << c.after;
    // A late connect from the link changes nothing once aborted.
    m.m.link_connected(600);
    EXPECT_EQ(m.m.state(), c.aborted ? State::command : State::online) << c.after;
  }
}

TEST(HayesModemLine, DataBitsMaskBothWays) {
  Modem m;
  m.m.set_data_bits(7);
  m.go_online(0);
  m.type("\xC1\xFF", 100);
  // Seven data bits clear the top bit: C1 becomes 41 and FF becomes 7F. The other way E8 becomes
  // 68, the h of "hi". Changing the setting takes effect in the middle of the call.
  EXPECT_EQ(m.sent(), "\x41\x7F");
  m.m.from_network("\xE8\x69", 200);
  EXPECT_EQ(m.out(), "hi");
  m.m.set_data_bits(8);
  m.type("\xFF", 300);
  EXPECT_EQ(m.sent(), "\xFF");
}

TEST(HayesModemAnswer, RingsEverySixSecondsAndAnswers) {
  Modem m;
  m.type("ATE0\r", 0);
  m.m.inbound_call(1000);
  EXPECT_EQ(m.out(), "\r\nRING\r\n");
  // The first ring comes at once and the next is due 6000 ms later, at 7000. Register 1 counts
  // them, so it holds 2 after the tick.
  EXPECT_EQ(m.m.next_deadline(), 7000);
  m.m.tick(7000);
  EXPECT_EQ(m.out(), "\r\nRING\r\n");
  EXPECT_EQ(m.m.reg(1), 2);
  // ATA gives the link an answer action and no text; the result code follows when the link reports
  // the connection.
  EXPECT_EQ(m.type("ATA\r", 8000), "");
  EXPECT_EQ(m.actions(), std::vector<ModemAction>{{.kind = Kind::answer}});
  m.m.link_connected(8100);
  EXPECT_EQ(m.out(), "\r\nCONNECT 300\r\n");
  EXPECT_EQ(m.m.state(), State::online);
}

TEST(HayesModemAnswer, S0AnswersAfterThatManyRings) {
  Modem m;
  m.type("ATE0S0=2\r", 0);
  m.m.inbound_call(0);
  EXPECT_TRUE(m.actions().empty());
  m.m.tick(6000);
  // Both rings are here because the first was not drained after the call came in at 0. The second,
  // at 6000, reaches the count in S0 and triggers the answer.
  EXPECT_EQ(m.out(), "\r\nRING\r\n\r\nRING\r\n");
  EXPECT_EQ(m.actions(), std::vector<ModemAction>{{.kind = Kind::answer}});
  // An answered call waits for the link in the same state as a dialled one.
  EXPECT_EQ(m.m.state(), State::dialing);
}

}  // namespace
}  // namespace ferrule

/*
 * Runs TelnetCodec on byte streams in both directions. What is received is split into data for the
 * terminal and answers for the network; what the terminal sends is encoded for the wire. The large
 * table feeds every stream to fresh codecs whole, cut in two at each position and byte by byte, so
 * a command or a CR pair that is broken across calls must be remembered in the codec. The other
 * tests cover the opening offers, sending, raw mode, a round trip through two codecs and a peer
 * that never agrees.
 */
#include "modem/telnet_codec.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace ferrule {
namespace {

using namespace std::string_literals;

const std::string IAC = "\xff", WILL = "\xfb", WONT = "\xfc", DO = "\xfd", DONT = "\xfe";
const std::string SB = "\xfa", SE = "\xf0";
// The s suffix keeps the zero byte: without it the literal would be read as an empty string and
// every BINARY command would lose its option.
const std::string BINARY = "\x00"s, ECHO_ = "\x01", SGA = "\x03", TTYPE = "\x18", NAWS = "\x1f";
const std::string NEW_ENVIRON = "\x27", LINEMODE = "\x22", COMPRESS2 = "\x56";

// The two outputs of one run. The defaulted comparison lets a cut stream be checked against the
// whole one in a single step.
struct Output {
  std::string terminal;
  std::string network;
  bool operator==(const Output&) const = default;
};

// `before` is fed first (its output kept apart), then `stream` in the given pieces.
Output feed(const std::string& before, const std::vector<std::string_view>& pieces) {
  TelnetCodec codec;
  std::string ignored_terminal, ignored_network;
  // The earlier negotiation goes through the same codec, so its option state carries over, but its
  // answers land in strings that nobody checks.
  codec.receive(before, ignored_terminal, ignored_network);
  Output out;
  // The codec appends to the strings it is given, so the output of all pieces adds up in one
  // Output.
  for (auto piece : pieces) codec.receive(piece, out.terminal, out.network);
  return out;
}

// Whole, split at every byte boundary, and one byte at a time: all the same.
Output receive_every_way(const std::string& stream, const std::string& before = "") {
  const Output whole = feed(before, {stream});
  // Both ends are included, so one piece is empty at the first and last cut; an empty receive must
  // change nothing.
  for (std::size_t at = 0; at <= stream.size(); ++at) {
    const std::string_view s(stream);
    EXPECT_EQ(feed(before, {s.substr(0, at), s.substr(at)}), whole) << "split at " << at;
  }
  std::vector<std::string_view> bytes;
  // The piece is cut from a view and not from the string. A substr of the string itself would be a
  // temporary, and the stored view would point at freed memory.
  for (std::size_t i = 0; i < stream.size(); ++i) bytes.push_back(std::string_view(stream).substr(i, 1));
  EXPECT_EQ(feed(before, bytes), whole) << "one byte at a time";
  return whole;
}

struct Case {
  const char* name;
  std::string before;  // negotiation already done, output not checked
  std::string stream;
  std::string terminal;
  std::string network;
};

// Binary is agreed separately for each direction: WILL covers what the server sends, DO what we
// send.
const std::string agreed_binary = IAC + WILL + BINARY + IAC + DO + BINARY;
// The size counts the option byte and the SEND byte along with the filler, so 64 gives 62 x's. It
// must be at least 2, or the subtraction wraps round.
std::string ttype_send_of(std::size_t size) {
  return IAC + SB + TTYPE + "\x01" + std::string(size - 2, 'x') + IAC + SE;
}
// The zero byte stands in a literal of its own. Written as one with the name, the A of ANSI would
// be read as a further hex digit of the escape.
const std::string ttype_is_ansi = IAC + SB + TTYPE + "\x00"s + "ANSI" + IAC + SE;

// A request for a state that already holds gets no answer, which is what keeps two peers from
// replying forever. The window size goes out as two bytes each, high byte first: 0x0050 is 80
// columns and 0x0018 is 24 rows. A sub-negotiation may hold 64 bytes; a longer one is dropped, yet
// its end is still found, so "ok" comes through. After a CR only one NUL is removed: CR NUL NUL
// leaves CR NUL. A 0xFF between CR and NUL breaks the pair, and the NUL stays.
const Case cases[] = {
    {"plain text", "", "hello", "hello", ""},
    {"server WILL BINARY", "", IAC + WILL + BINARY, "", IAC + DO + BINARY},
    {"server DO BINARY", "", IAC + DO + BINARY, "", IAC + WILL + BINARY},
    {"repeated DO BINARY answered once", "", IAC + DO + BINARY + IAC + DO + BINARY, "", IAC + WILL + BINARY},
    {"server WILL ECHO", "", IAC + WILL + ECHO_, "", IAC + DO + ECHO_},
    {"server DO ECHO: we do not echo", "", IAC + DO + ECHO_, "", IAC + WONT + ECHO_},
    {"server WILL SGA", "", IAC + WILL + SGA, "", IAC + DO + SGA},
    {"server DO SGA", "", IAC + DO + SGA, "", IAC + WILL + SGA},
    {"TTYPE: DO then SEND twice", "",
     IAC + DO + TTYPE + IAC + SB + TTYPE + "\x01" + IAC + SE + IAC + SB + TTYPE + "\x01" + IAC + SE, "",
     IAC + WILL + TTYPE + ttype_is_ansi + ttype_is_ansi},
    {"TTYPE SEND before DO is not answered", "", IAC + SB + TTYPE + "\x01" + IAC + SE, "", ""},
    {"NAWS: DO gives the size once", "", IAC + DO + NAWS + IAC + DO + NAWS, "",
     IAC + WILL + NAWS + IAC + SB + NAWS + "\x00\x50\x00\x18"s + IAC + SE},
    {"NEW-ENVIRON refused", "", IAC + DO + NEW_ENVIRON + IAC + WILL + NEW_ENVIRON, "",
     IAC + WONT + NEW_ENVIRON + IAC + DONT + NEW_ENVIRON},
    {"LINEMODE and COMPRESS2 refused", "", IAC + DO + LINEMODE + IAC + WILL + COMPRESS2, "",
     IAC + WONT + LINEMODE + IAC + DONT + COMPRESS2},
    {"WONT for an option never on: silence", "", IAC + WONT + ECHO_ + IAC + DONT + NAWS, "", ""},
    {"server turns ECHO off again", IAC + WILL + ECHO_, IAC + WONT + ECHO_, "", IAC + DONT + ECHO_},
    {"IAC IAC is one 0xFF", "", "a" + IAC + IAC + "b", "a" + IAC + "b", ""},
    {"commands dropped", "", "a" + IAC + "\xf1" + IAC + "\xf9" + IAC + "\xf2" + IAC + "\xf6" + IAC + "\xef" + "b", "ab",
     ""},
    {"sub-negotiation of 64 bytes kept", IAC + DO + TTYPE, ttype_send_of(64) + "ok", "ok", ttype_is_ansi},
    {"sub-negotiation of 65 bytes dropped", IAC + DO + TTYPE, ttype_send_of(65) + "ok", "ok", ""},
    {"sub-negotiation of 100 bytes dropped", IAC + DO + TTYPE, ttype_send_of(100) + "ok", "ok", ""},
    {"IAC IAC inside a sub-negotiation", IAC + DO + TTYPE, IAC + SB + TTYPE + IAC + IAC + IAC + SE + "ok", "ok", ""},
    {"broken sub-negotiation gives way to a command", "", IAC + SB + TTYPE + "x" + IAC + WILL + ECHO_ + "ok", "ok",
     IAC + DO + ECHO_},
    {"NVT: CR NUL is CR, CR LF stays", "", "a\r\0b\r\nc"s, "a\rb\r\nc", ""},
    {"NVT: CR NUL across a command", "", "a\r" + IAC + "\xf1" + "\0b"s, "a\rb", ""},
    {"NVT: CR CR LF, CR NUL NUL, CR at the end", "", "a\r\r\nb\r\0\0c\r"s, "a\r\r\nb\r\0c\r"s, ""},
    {"NVT: CR then IAC IAC keeps the 0xFF", "", "a\r" + IAC + IAC + "\0b"s, "a\r\xff\0b"s, ""},
    {"binary: CR NUL untouched", agreed_binary, "a\r\0b"s, "a\r\0b"s, ""},
    {"binary: 0xFF still doubled", agreed_binary, IAC + IAC + "\x00"s, "\xff\x00"s, ""},
};

TEST(TelnetCodec, StreamsGiveTheirDataAndAnswersHoweverSplit) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Output out = receive_every_way(c.stream, c.before);
    EXPECT_EQ(out.terminal, c.terminal);
    EXPECT_EQ(out.network, c.network);
  }
}

TEST(TelnetCodec, OpensWithOffersAndTakesTheirAnswersSilently) {
  TelnetCodec codec;
  std::string offers;
  codec.open(offers);
  EXPECT_EQ(offers, IAC + WILL + BINARY + IAC + DO + BINARY + IAC + DO + SGA);
  std::string terminal, network;
  // These commands agree to the three offers. An answer to an answer would start the exchange
  // over, so the network output must stay empty while the options take effect.
  codec.receive(IAC + DO + BINARY + IAC + WILL + BINARY + IAC + WILL + SGA, terminal, network);
  EXPECT_EQ(network, "");
  EXPECT_TRUE(codec.binary_out());
  EXPECT_TRUE(codec.binary_in());
}

TEST(TelnetCodec, RefusedOffersStayOffWithoutAnAnswer) {
  TelnetCodec codec;
  std::string offers, terminal, network;
  codec.open(offers);
  codec.receive(IAC + DONT + BINARY + IAC + WONT + BINARY + IAC + WONT + SGA, terminal, network);
  EXPECT_EQ(network, "");
  EXPECT_FALSE(codec.binary_out());
  EXPECT_FALSE(codec.binary_in());
  // With binary refused the NVT rule still holds, and the NUL after the CR is removed.
  codec.receive("x\r\0"s, terminal, network);
  EXPECT_EQ(terminal, "x\r");
}

struct SendCase {
  const char* name;
  bool binary;
  std::string terminal;
  std::string network;
};

// A CR at the end cannot wait to see whether a LF follows, so its NUL goes out in the same call.
// The literal with 0xFF is broken before the b because b is a hex digit and would become part of
// the escape.
const SendCase send_cases[] = {
    {"lone CR goes out as CR NUL", false, "ab\rc", "ab\r\0c"s},
    {"CR at the end goes out at once as CR NUL", false, "ab\r", "ab\r\0"s},
    {"CR LF stays", false, "a\r\nb", "a\r\nb"},
    {"0xFF doubled", false, "\xff", IAC + IAC},
    {"binary: CR untouched", true, "a\rb", "a\rb"},
    {"binary: 0xFF doubled", true,
     "a\xff"
     "b",
     "a" + IAC + IAC + "b"},
};

TEST(TelnetCodec, TerminalDataIsEncoded) {
  for (const SendCase& c : send_cases) {
    SCOPED_TRACE(c.name);
    TelnetCodec codec;
    std::string terminal, network;
    // The peer's DO is what switches our sending to binary. The codec's answer to it is of no
    // interest here.
    if (c.binary) codec.receive(IAC + DO + BINARY, terminal, network);
    ASSERT_EQ(codec.binary_out(), c.binary);
    std::string out;
    codec.send(c.terminal, out);
    EXPECT_EQ(out, c.network);
  }
}

TEST(TelnetCodec, EveryByteValueSurvivesTheWayThroughTwoCodecs) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // The tail adds the awkward neighbours. A data NUL after a CR survives because the CR brings a
  // NUL of its own: CR NUL NUL is on the wire, and the receiver takes away just the first.
  all += "\r\r\n\r\0\xff\xff\r"s;
  TelnetCodec sender, receiver;
  std::string wire, terminal, answers;
  sender.send(all, wire);
  receiver.receive(wire, terminal, answers);
  EXPECT_EQ(terminal, all);
  // A 0xFF that was not doubled would be taken for a command here and could draw an answer.
  EXPECT_EQ(answers, "");
}

TEST(TelnetCodec, BreakIsIacBrk) {
  std::string out;
  TelnetCodec(TelnetCodec::Mode::telnet).send_break(out);
  EXPECT_EQ(out, IAC + "\xf3");
  out.clear();
  // A raw connection has no commands within its data, so a break leaves no bytes at all.
  TelnetCodec(TelnetCodec::Mode::raw).send_break(out);
  EXPECT_EQ(out, "");
}

TEST(TelnetCodec, RawModeTouchesNothing) {
  TelnetCodec codec(TelnetCodec::Mode::raw);
  std::string offers, terminal, network, sent;
  codec.open(offers);
  EXPECT_EQ(offers, "");
  // The stream holds a command, a doubled 0xFF and a CR NUL, each of which telnet mode would
  // change.
  const std::string stream = IAC + DO + TTYPE + IAC + IAC + "a\r\0"s;
  codec.receive(stream, terminal, network);
  EXPECT_EQ(terminal, stream);
  EXPECT_EQ(network, "");
  codec.send("\xff\r", sent);
  EXPECT_EQ(sent, "\xff\r");
}

// The peer's answer to each of our negotiation commands is its opposite.
std::string contradict(std::string_view ours) {
  std::string back;
  // A command takes three bytes, so the last two positions cannot start one. Adding 2 to the
  // index, instead of taking 2 from the size, keeps an empty input from wrapping round.
  for (std::size_t i = 0; i + 2 < ours.size(); ++i) {
    if (static_cast<unsigned char>(ours[i]) != 0xff) continue;
    const auto verb = static_cast<unsigned char>(ours[i + 1]);
    const char option = ours[i + 2];
    if (verb == 0xfa) {  // skip a sub-negotiation
      const auto end = ours.find(IAC + SE, i);
      // The index is left on the SE, and the loop's own step moves past it. A sub-negotiation
      // without an end uses up the rest.
      i = end == std::string_view::npos ? ours.size() : end + 1;
      continue;
    }
    // WILL is met with DONT, WONT with DO, DO with WONT and DONT with WILL. Other verbs also get a
    // value here, but the test below keeps it from being used.
    const unsigned char opposite = verb == 0xfb ? 0xfe : verb == 0xfc ? 0xfd : verb == 0xfd ? 0xfc : 0xfb;
    if (verb >= 0xfb) {
      back += IAC + static_cast<char>(opposite) + option;
      i += 2;
    }
  }
  return back;
}

TEST(TelnetCodec, APeerThatContradictsEveryAnswerFallsSilent) {
  for (const std::string& start : {IAC + DO + NAWS, IAC + WILL + BINARY, IAC + WILL + NEW_ENVIRON, IAC + DO + ECHO_,
                                   IAC + DO + TTYPE + IAC + WILL + SGA}) {
    TelnetCodec codec;
    std::string ours;
    codec.open(ours);
    // The peer also rejects the opening offers, so the first input mixes its own request with
    // refusals of ours.
    std::string from_peer = start + contradict(ours);
    int rounds = 0;
    while (!from_peer.empty()) {
      // The limit turns an endless exchange into a failed test: the 64th round is not allowed to
      // start.
      ASSERT_LT(++rounds, 64);
      std::string terminal, network;
      codec.receive(from_peer, terminal, network);
      from_peer = contradict(network);
    }
  }
}

}  // namespace
}  // namespace ferrule

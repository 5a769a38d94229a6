/*
 * Feeds terminal bytes to KeyDecoder and compares the keys that come out with tables, then repeats
 * the main cases through TerminalKeyboard on a pseudo-terminal. Bytes go in with feed, finished
 * keys queue up and leave through take, and bytes that could still grow into a longer sequence
 * stay pending until more input or flush_pending settles them. The keyboard adds real reads and a
 * deadline that triggers that settling. Extended keys are compared by PC scan code, plain ones by
 * CP437 character.
 */
#include "formats/key_decoder.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/terminal/terminal_keyboard.hpp"
#include "platform/keyboard.hpp"
#include "support/pty_pair.hpp"
#include "support/test_helpers.hpp"

namespace ferrule::host {
namespace {

// A key as the tables spell it: a one-character string, or ext(scan code).
struct Spelled {
  Key key;
  Spelled(Key k) : key(k) {}  // NOLINT: tables mix both spellings
  // The key is built before the length check, which is harmless for "" because typed[0] is then
  // the terminator. A NUL key cannot be spelled this way: "\0" has length 0 and throws.
  Spelled(const char* typed) : key(Key::character(typed[0])) {
    if (std::strlen(typed) != 1) throw std::invalid_argument("one character per key");
  }
  friend bool operator==(const Spelled&, const Spelled&) = default;
};
// GoogleTest finds this overload through the namespace of Spelled, so a failed comparison prints
// keys in the form used for Key.
void PrintTo(const Spelled& s, std::ostream* os) { ferrule::PrintTo(s.key, os); }

using Keys = std::vector<Spelled>;

Key ext(int code) { return Key::extended(code); }

// Takes keys in queue order and does not flush, so bytes still pending yield nothing here.
Keys drain(KeyDecoder& d) {
  Keys out;
  while (d.has_key()) out.push_back(d.take());
  return out;
}

// Each call uses a new decoder, so no prefix or half sequence leaks from one table row to the
// next.
Keys decode(std::string_view bytes, bool flush = false) {
  KeyDecoder d;
  d.feed(bytes);
  if (flush) d.flush_pending();
  return drain(d);
}

// One row of input and expected keys, shared by the sequence, prefix and timeout tables.
struct Case {
  const char* what;
  std::string bytes;
  Keys keys;
};

class Sequences : public ::testing::TestWithParam<Case> {};

TEST_P(Sequences, DecodeWithoutWaitingForTheTimeout) {
  const Case& c = GetParam();
  KeyDecoder d;
  d.feed(c.bytes);
  // Checked before draining: the last byte of the row must settle the sequence by itself, or the
  // user would see the key only after the timeout.
  EXPECT_FALSE(d.has_pending()) << c.what;
  EXPECT_EQ(drain(d), c.keys) << c.what;
}

// The modifier parameter is one more than a bit mask of Shift 1, Alt 2, Ctrl 4 and Meta 8. In
// "\x1b[1;7P" the 7 gives 6, Alt and Ctrl, and the row expects 104, the code of Alt-F1. Some
// literals are split because a hex escape swallows the hex digits after it: "\x1b" followed
// directly by 1 would be read as one oversized escape. The refused symbols expect ext(255), while
// text with no glyph at all expects no key.
INSTANTIATE_TEST_SUITE_P(
    Terminals, Sequences,
    ::testing::Values(
        Case{"plain text", "aZ 9", {"a", "Z", " ", "9"}}, Case{"Enter", "\r", {"\r"}},
        Case{"DEL is Backspace", "\x7f", {"\b"}}, Case{"Ctrl-H", "\b", {"\b"}}, Case{"Tab", "\t", {"\t"}},
        Case{"Ctrl-2 sends NUL", std::string(1, '\0'), {ext(3)}}, Case{"Ctrl-C", "\x03", {"\x03"}},
        Case{"F1 SS3", "\x1bOP", {ext(59)}}, Case{"F4 SS3", "\x1bOS", {ext(62)}}, Case{"F5", "\x1b[15~", {ext(63)}},
        Case{"F6", "\x1b[17~", {ext(64)}}, Case{"F10", "\x1b[21~", {ext(68)}}, Case{"F11", "\x1b[23~", {ext(133)}},
        Case{"F12 Ctrl", "\x1b[24;5~", {ext(138)}}, Case{"Shift-F1 xterm", "\x1b[1;2P", {ext(84)}},
        Case{"Ctrl-F4 xterm", "\x1b[1;5S", {ext(97)}}, Case{"Alt-F2 xterm", "\x1b[1;3Q", {ext(105)}},
        Case{"Meta counts as Alt", "\x1b[1;9P", {ext(104)}}, Case{"Ctrl-Alt-F1: Alt wins", "\x1b[1;7P", {ext(104)}},
        Case{"Shift-F10 xterm", "\x1b[21;2~", {ext(93)}}, Case{"Ctrl-F10", "\x1b[21;5~", {ext(103)}},
        Case{"Alt-F10", "\x1b[21;3~", {ext(113)}}, Case{"old xterm Ctrl-F1", "\x1bO5P", {ext(94)}},
        Case{"Linux console F1", "\x1b[[A", {ext(59)}}, Case{"Linux console F5", "\x1b[[E", {ext(63)}},
        Case{"rxvt Shift-F3", "\x1b[25~", {ext(86)}}, Case{"rxvt Shift-F10", "\x1b[34~", {ext(93)}},
        Case{"rxvt Ctrl-F1", "\x1b[11^", {ext(94)}}, Case{"rxvt Ctrl-PgUp", "\x1b[5^", {ext(132)}},
        Case{"rxvt Ctrl-Home", "\x1b[7^", {ext(119)}}, Case{"rxvt Ctrl-End", "\x1b[8^", {ext(117)}},
        Case{"rxvt Shift-Ins", "\x1b[2$", {ext(82)}}, Case{"Up", "\x1b[A", {ext(72)}},
        Case{"Up application mode", "\x1bOA", {ext(72)}}, Case{"Down", "\x1b[B", {ext(80)}},
        Case{"Right", "\x1b[C", {ext(77)}}, Case{"Left", "\x1b[D", {ext(75)}}, Case{"Home", "\x1b[H", {ext(71)}},
        Case{"End", "\x1bOF", {ext(79)}}, Case{"Home tilde", "\x1b[1~", {ext(71)}},
        Case{"End tilde", "\x1b[4~", {ext(79)}}, Case{"Ins", "\x1b[2~", {ext(82)}}, Case{"Del", "\x1b[3~", {ext(83)}},
        Case{"PgUp", "\x1b[5~", {ext(73)}}, Case{"PgDn", "\x1b[6~", {ext(81)}},
        Case{"Ctrl-Home", "\x1b[1;5H", {ext(119)}}, Case{"Ctrl-End", "\x1b[1;5F", {ext(117)}},
        Case{"Ctrl-PgUp", "\x1b[5;5~", {ext(132)}}, Case{"Ctrl-PgDn", "\x1b[6;5~", {ext(118)}},
        Case{"Alt-PgUp", "\x1b[5;3~", {ext(153)}}, Case{"Ctrl-Left", "\x1b[1;5D", {ext(115)}},
        Case{"Ctrl-Right", "\x1b[1;5C", {ext(116)}}, Case{"Shift-Up is Up", "\x1b[1;2A", {ext(72)}},
        Case{"Alt-Del", "\x1b[3;3~", {ext(163)}}, Case{"rxvt Ctrl-Up", "\x1bOa", {ext(141)}},
        Case{"rxvt Alt-Up", "\x1b\x1b[A", {ext(152)}}, Case{"Shift-Tab", "\x1b[Z", {ext(15)}},
        Case{"keypad Enter", "\x1bOM", {"\r"}}, Case{"keypad 7", "\x1bOw", {"7"}}, Case{"Alt-x", "\x1bx", {ext(45)}},
        Case{"Alt-Shift-X", "\x1bX", {ext(45)}}, Case{"Alt-q and Alt-m", "\x1bq\x1bm", {ext(16), ext(50)}},
        Case{"Alt-1",
             "\x1b"
             "1",
             {ext(120)}},
        Case{"Alt-0",
             "\x1b"
             "0",
             {ext(129)}},
        Case{"modifyOtherKeys Alt-x", "\x1b[27;3;120~", {ext(45)}},
        Case{"modifyOtherKeys Ctrl-a", "\x1b[27;5;97~", {"\x01"}}, Case{"CSI u Alt-k", "\x1b[107;3u", {ext(37)}},
        Case{"CSI u Shift-Tab", "\x1b[9;2u", {ext(15)}}, Case{"CSI u plain e-acute", "\x1b[233u", {"\x82"}},
        Case{"ESC then Enter is two keys", "\x1b\r", {"\x1b", "\r"}},
        Case{"ESC then Ctrl-B", "\x1b\x02", {"\x1b", "\x02"}},
        Case{"Alt-Shift-O then Enter", "\x1bO\r", {ext(24), "\r"}}, Case{"mouse report is no key", "\x1b[<0;10;5M", {}},
        Case{"focus report is no key", "\x1b[I", {}}, Case{"unknown tilde code", "\x1b[99~", {}},
        Case{"keys back to back", "\x1b[A\x1bOPa", {ext(72), ext(59), "a"}},
        // Symbols whose CP437 glyph is a control code are refused, not sent as BEL, CR, BS, Ctrl-Z, DEL.
        Case{"bullet refused",
             "a\xe2\x80\xa2"
             "b",
             {"a", ext(255), "b"}},
        Case{"note refused", "\xe2\x99\xaa", {ext(255)}}, Case{"inverse bullet refused", "\xe2\x97\x98", {ext(255)}},
        Case{"right arrow refused", "\xe2\x86\x92", {ext(255)}}, Case{"house refused", "\xe2\x8c\x82", {ext(255)}},
        Case{"CSI-u bullet refused", "\x1b[8226u", {ext(255)}}, Case{"UTF-8 e-acute", "\xc3\xa9", {"\x82"}},
        Case{"UTF-8 box corner", "\xe2\x94\x8c", {"\xda"}},
        Case{"no CP437 glyph: dropped",
             "\xe4\xb8\xad"
             "a",
             {"a"}},
        Case{"overlong UTF-8 dropped",
             "\xe0\x80\xaf"
             "b",
             {"b"}},
        Case{"surrogate dropped",
             "\xed\xa0\x80"
             "c",
             {"c"}},
        Case{"stray continuation",
             "\x80\xbf"
             "d",
             {"d"}},
        Case{"lead cut short by ASCII",
             "\xc3"
             "e",
             {"e"}},
        Case{"ESC before UTF-8", "\x1b\xc3\xa9", {"\x1b", "\x82"}}),
    [](const ::testing::TestParamInfo<Case>& tpi) {
      // GoogleTest accepts just letters, digits and underscores in these names and needs them
      // unique, so two descriptions that differ in punctuation alone would clash. The cast keeps a
      // negative char out of isalnum, where it would be undefined.
      std::string n;
      for (char ch : std::string(tpi.param.what)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return n;
    });

// The command prefix key (Ctrl-A) then a key.
TEST(Prefix, TableOfCombinations) {
  // A digit after the prefix picks a function key, with 0 standing for the tenth. After + the row
  // starts at 84, after - at 94 and after = at 104, so "+3" is 84 + 2 = 86 and "-0" is 94 + 9 =
  // 103. The prefix also applies to a key that arrives as an escape sequence: PgDn, 81 by itself,
  // becomes Ctrl-PgDn, 118.
  const std::vector<Case> cases{
      {"letter", "\x01x", {ext(45)}},
      {"capital letter", "\x01H", {ext(35)}},
      {"digit 1 is F1",
       "\x01"
       "1",
       {ext(59)}},
      {"digit 0 is F10",
       "\x01"
       "0",
       {ext(68)}},
      {"! is Alt-1", "\x01!", {ext(120)}},
      {"@ is Alt-2", "\x01@", {ext(121)}},
      {") is Alt-0", "\x01)", {ext(129)}},
      {"+ then digit is Shift-F", "\x01+3", {ext(86)}},
      {"- then digit is Ctrl-F", "\x01-0", {ext(103)}},
      {"= then digit is Alt-F", "\x01=1", {ext(104)}},
      {"? is Home", "\x01?", {ext(71)}},
      {"< is Ctrl-Home", "\x01<", {ext(119)}},
      {"> is Ctrl-End", "\x01>", {ext(117)}},
      {"[ is Ctrl-PgUp", "\x01[", {ext(132)}},
      {"] is Ctrl-PgDn", "\x01]", {ext(118)}},
      {"Tab is Shift-Tab", "\x01\t", {ext(15)}},
      {"twice sends Ctrl-A", "\x01\x01", {"\x01"}},
      {"then an extended key adds Ctrl", "\x01\x1b[6~", {ext(118)}},
      {"then F2 gives Ctrl-F2", "\x01\x1bOQ", {ext(95)}},
      {"unknown key is dropped",
       "\x01\r"
       "a",
       {"a"}},
      {"non-digit after + dropped",
       "\x01+x"
       "b",
       {"b"}},
      {"only the next key", "\x01xx", {ext(45), "x"}},
      {"UTF-8 after prefix dropped",
       "\x01\xc3\xa9"
       "c",
       {"c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.what;
}

// With a prefix of 0, Ctrl-A is an ordinary character and the x after it stays a plain x.
TEST(Prefix, DisabledWithZero) {
  KeyDecoder d(0);
  d.feed("\x01x");
  EXPECT_EQ(drain(d), (Keys{"\x01", "x"}));
}

TEST(Prefix, LoneEscAfterPrefixCancelsIt) {
  KeyDecoder d;
  // ESC may start a sequence, so it waits with the prefix still in force. The flush settles it as
  // a lone ESC, which uses up the prefix and yields no key. If the prefix survived, the x would
  // come out as Alt-X, ext(45).
  d.feed("\x01\x1b");
  d.flush_pending();
  d.feed("x");
  EXPECT_EQ(drain(d), (Keys{"x"}));
}

// What waits for the timeout, and what the timeout makes of it.
TEST(Timeout, PendingBytesResolve) {
  // An unfinished escape sequence is handed back as the keys it spells, while an unfinished UTF-8
  // character is dropped. "\x1bO5" has to wait because the old xterm form "\x1bO5P" begins the
  // same way; once the time is up it reads as Alt-Shift-O, ext(24), and "5".
  const std::vector<Case> cases{
      {"lone ESC", "\x1b", {"\x1b"}},
      {"two ESCs", "\x1b\x1b", {"\x1b", "\x1b"}},
      {"ESC O is Alt-Shift-O", "\x1bO", {ext(24)}},
      {"ESC O and a digit", "\x1bO5", {ext(24), "5"}},
      {"ESC [ is ESC and [", "\x1b[", {"\x1b", "["}},
      {"unfinished CSI", "\x1b[1;5", {"\x1b", "[", "1", ";", "5"}},
      {"unfinished UTF-8", "\xe2\x94", {}},
      {"text before a lone ESC", "ab\x1b", {"a", "b", "\x1b"}},
  };
  for (const Case& c : cases) {
    KeyDecoder d;
    d.feed(c.bytes);
    // Without this check the row would also pass if the decoder settled the bytes too early,
    // before a later byte could complete the sequence.
    EXPECT_TRUE(d.has_pending()) << c.what;
    d.flush_pending();
    EXPECT_FALSE(d.has_pending()) << c.what;
    EXPECT_EQ(drain(d), c.keys) << c.what;
  }
}

TEST(Timeout, NothingPendingAfterACompleteKey) {
  KeyDecoder d;
  d.feed("\x1b[A");
  EXPECT_FALSE(d.has_pending());
  // A flush with nothing pending must neither add a key nor lose the one already queued.
  d.flush_pending();
  EXPECT_EQ(drain(d), (Keys{ext(72)}));
}

TEST(Classify, CompletePartialNotMine) {
  struct C {
    std::string bytes;
    Match match;
  };
  // Partial means more bytes could still complete a key, and not_mine means the bytes can no
  // longer form one sequence. Two ESCs stay partial because "\x1b\x1b[A" is rxvt's Alt-Up, but an
  // x after them rules that out.
  const std::vector<C> cases{
      {"\x1b", Match::partial},        {"\x1b[", Match::partial},      {"\x1b[1;5", Match::partial},
      {"\x1bO", Match::partial},       {"\x1b\x1b", Match::partial},   {"\x1b[[", Match::partial},
      {"\x1b[1;5H", Match::complete},  {"\x1bx", Match::complete},     {"\x1b\r", Match::not_mine},
      {"\x1b[1\x01", Match::not_mine}, {"\x1b\x1bx", Match::not_mine}, {"\x1b-", Match::not_mine}};
  // One decoder serves the whole table, so a row would go wrong if classify kept something from
  // the row before.
  KeyDecoder d;
  for (const C& c : cases) EXPECT_EQ(d.classify(c.bytes).match, c.match) << ::testing::PrintToString(c.bytes);
}

TEST(ExtraSequences, WinOverTheGrammarAndWaitWhilePartial) {
  KeyDecoder d;
  d.add_sequence("\x1b[99z", ext(59));
  d.add_sequence("\x1b[A", ext(80));  // a terminal whose Up is odd
  d.add_sequence("ab", ext(60));      // not an escape sequence: ignored
  // A prefix of the added sequence, so it must wait. The z that follows completes it as F1,
  // ext(59), and the added Up then gives 80 where the built-in grammar would give 72.
  d.feed("\x1b[99");
  EXPECT_TRUE(d.has_pending());
  d.feed("z\x1b[Aab");
  EXPECT_EQ(drain(d), (Keys{ext(59), ext(80), "a", "b"}));
}

TEST(Robustness, RunawaySequenceIsDroppedAndDecodingGoesOn) {
  KeyDecoder d;
  // Two hundred parameter digits with no final byte. None of them may come out as text, and the
  // ESC of the next feed has to start afresh, giving Up and then x.
  d.feed("\x1b[" + std::string(200, '1'));
  d.feed("\x1b[Ax");
  EXPECT_EQ(drain(d), (Keys{ext(72), "x"}));
}

TEST(Robustness, RandomBytesNeverCrashAndStayBounded) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 rng(7);
  KeyDecoder d;
  // Nothing is taken inside the loop, so the queue has to enforce its own limit. The flush at each
  // 97th step settles whatever happens to be pending, cutting sequences at varied points.
  for (int i = 0; i < 200000; ++i) {
    d.feed(static_cast<std::uint8_t>(rng() & 0xff));
    if (i % 97 == 0) d.flush_pending();
  }
  std::size_t n = 0;
  while (d.has_key()) {
    const Key k = d.take();
    // An empty key in the queue would look to a caller like no input at all.
    ASSERT_FALSE(k.empty()) << n;
    ++n;
  }
  EXPECT_LE(n, KeyDecoder::max_queued);
  EXPECT_GT(n, 0u);
}

TEST(Names, KeyTestLines) {
  // Extended keys read as NUL, the scan code and a name; characters as their code and a name. A
  // code without a name, such as 200, ends after the number, and CP437 byte 130 is shown as its
  // UTF-8 character.
  const std::vector<std::pair<Spelled, std::string>> cases{
      {ext(45), "NUL 45 Alt-X"},
      {ext(59), "NUL 59 F1"},
      {ext(93), "NUL 93 Shift-F10"},
      {ext(94), "NUL 94 Ctrl-F1"},
      {ext(113), "NUL 113 Alt-F10"},
      {ext(120), "NUL 120 Alt-1"},
      {ext(129), "NUL 129 Alt-0"},
      {ext(119), "NUL 119 Ctrl-Home"},
      {ext(132), "NUL 132 Ctrl-PgUp"},
      {ext(3), "NUL 3 Ctrl-2"},
      {ext(15), "NUL 15 Shift-Tab"},
      {ext(83), "NUL 83 Del"},
      {ext(141), "NUL 141 Ctrl-Up"},
      {ext(134), "NUL 134 F12"},
      {ext(200), "NUL 200"},
      {"\x1b", "27 ESC"},
      {"a", "97 a"},
      {"\x01", "1 Ctrl-A"},
      {"\r", "13 Enter"},
      {"\b", "8 Backspace"},
      {" ", "32 Space"},
      {"\x1a", "26 Ctrl-Z"},
      {"\x82", "130 \xc3\xa9"},
  };
  for (const auto& [key, line] : cases) EXPECT_EQ(describe_key(key.key), line);
}

TEST(Names, EveryScanCodeTheProgramUsesHasAName) {
  std::vector<int> codes{3, 15, 71, 72, 73, 75, 77, 79, 80, 81, 82, 83, 114, 117, 118, 119, 132};
  // These three ranges are the letter rows with Alt held: 16 to 25 is Q to P, 30 to 38 is A to L,
  // 44 to 50 is Z to M.
  for (int c = 16; c <= 25; ++c) codes.push_back(c);
  for (int c = 30; c <= 38; ++c) codes.push_back(c);
  for (int c = 44; c <= 50; ++c) codes.push_back(c);
  for (int c = 59; c <= 68; ++c) codes.push_back(c);
  // Three runs of ten function keys: 84 to 93 with Shift, 94 to 103 with Ctrl, 104 to 113 with
  // Alt.
  for (int c = 84; c <= 113; ++c) codes.push_back(c);
  for (int c = 120; c <= 129; ++c) codes.push_back(c);
  for (int c : codes) EXPECT_FALSE(scan_code_name(c).empty()) << c;
}

// The host keyboard on a pseudo-terminal: real I/O, waits bounded by poll timeouts.
class TerminalKeyboardPty : public ::testing::Test {
 protected:
  // Raw mode is asked for because a terminal in canonical mode holds input back until a line ends,
  // and single keys would not arrive. Both descriptors are stored before the checks, so TearDown
  // can close whichever one was opened.
  void SetUp() override {
    const fake::PtyPair pair = fake::open_pty_pair({.open_slave = true, .raw_slave = true});
    master_ = pair.master;
    slave_ = pair.slave;
    ASSERT_GE(master_, 0);
    ASSERT_GE(slave_, 0);
  }
  void TearDown() override {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  // Bytes written to the master side arrive as keyboard input on the slave side, which the
  // keyboard under test reads.
  void type(std::string_view bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  int master_ = -1, slave_ = -1;
};

TEST_F(TerminalKeyboardPty, PollNeverBlocksAndWaitDecodes) {
  TerminalKeyboard kb(slave_, false);
  EXPECT_EQ(kb.poll(), Key::none());
  int blocks = 0;
  // The hook types on its first call, so wait() finds no input and has to reach the point of
  // blocking. Both keys then arrive together: wait() returns Ctrl-Home, and the q must be kept for
  // the next poll().
  kb.set_before_block([&] {
    ++blocks;
    if (blocks == 1) type("\x1b[1;5Hq");
  });
  EXPECT_EQ(kb.wait(), ext(119));
  EXPECT_EQ(blocks, 1);
  EXPECT_EQ(kb.poll(), Key::character('q'));
  EXPECT_EQ(kb.poll(), Key::none());
}

TEST_F(TerminalKeyboardPty, LoneEscArrivesAfterTheTimeout) {
  TerminalKeyboard kb(slave_, false, std::chrono::milliseconds(30));
  // Taken before the ESC is typed, so the time measured covers the full 30 ms however late the
  // byte is read.
  const auto start = TerminalKeyboard::Clock::now();
  type("\x1b");
  pollfd p{slave_, POLLIN, 0};
  // Waits until the byte has reached the slave side. The keyboard's own poll() does not block and
  // could otherwise run too early, leaving no partial to check.
  ASSERT_EQ(::poll(&p, 1, 2000), 1);
  EXPECT_EQ(kb.poll(), Key::none());  // read, but ESC may start a sequence
  EXPECT_TRUE(kb.has_pending_partial());
  ASSERT_TRUE(kb.pending_deadline().has_value());
  EXPECT_EQ(kb.wait(), Key::character('\x1b'));  // wait() sleeps in poll(2) up to the deadline
  EXPECT_GE(TerminalKeyboard::Clock::now() - start, std::chrono::milliseconds(30));
  EXPECT_FALSE(kb.has_pending_partial());
}

TEST_F(TerminalKeyboardPty, SequenceSplitAcrossReadsStaysOneKey) {
  // The long timeout leaves a slow machine room to deliver the second half. Past the deadline
  // "\x1b[" would be settled as ESC and "[" instead of growing into PgDn.
  TerminalKeyboard kb(slave_, false, std::chrono::milliseconds(1000));
  type("\x1b[");
  pollfd p{slave_, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 2000), 1);
  EXPECT_EQ(kb.poll(), Key::none());
  type("6~");
  EXPECT_EQ(kb.wait(), ext(81));
}

TEST(TerminalKeyboardEnd, EndOfInputIsAHangUp) {
  // The statement runs in a child process, so SIGHUP ends that child and not the test program.
  // Closing the write end makes reads on the pipe report end of input at once. A failed pipe()
  // leaves through _exit(3), which cannot pass for death by signal.
  EXPECT_EXIT(
      {
        int fds[2];
        if (pipe(fds) != 0) _exit(3);
        close(fds[1]);
        TerminalKeyboard kb(fds[0], false);
        kb.wait();
      },
      ::testing::KilledBySignal(SIGHUP), "");
}

}  // namespace
}  // namespace ferrule::host

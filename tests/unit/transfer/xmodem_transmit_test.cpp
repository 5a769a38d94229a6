// XMODEM transmit against a scripted receiver in virtual time.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/failure.hpp"
#include "platform/keyboard.hpp"
#include "support/xmodem_peers.hpp"

namespace ferrule::fake {
namespace {

using namespace std::chrono_literals;
namespace xm = xmodem;

// Runs the emulated program through uploads of UP.BIN and judges them by what a scripted receiver
// collected, when it heard each byte, and which closing message the screen shows. The rig stores
// the file and sets the line; the receiver is then attached to it, told when to ask for a start
// and, where needed, given hooks that choose its answers, delay them or drop a block. The command
// is typed last and the run takes the exchange to its end. Many checks rest on block start times,
// which separate an immediate copy, a re-send after silence and a pause after errors. A receiver
// that is given no start asks for nothing.
const std::string nak(1, xm::nak), ack(1, xm::ack), eot(1, xm::eot);

// Holds the file to upload and a line that defaults to 7E1, so that the change to 8N1 and back can
// be seen in line_formats(). The file is stored in the constructor, before the command can ask for
// it.
struct TransmitRig : ProgramRig {
  explicit TransmitRig(const std::string& file, const char* line = "COM1:19200,E,7,1") {
    set_up_terminal();
    serial_log.close();
    serial_log.open(line);
    files.put("UP.BIN", file);
  }
  void begin() {
    keyboard.press_extended(scan::alt_t);
    keyboard.type("UP.BIN=X\r");
  }
  // The ASSERT ends this helper alone; the test's own checks still run after a failure.
  void finish() { ASSERT_EQ(run(), std::nullopt) << screen.dump(); }
  // The closing "===" directly after the name matters: the message for an unconfirmed end has more
  // words there, so it does not count as completed.
  bool completed() { return screen.shows("===END OF FILE A:UP.BIN==="); }
  bool terminated() { return screen.shows("===TRANSMISSION OF FILE A:UP.BIN TERMINATED==="); }
};

// EXPECT_NEAR compares doubles, so durations pass through here first.
double seconds(Time t) { return std::chrono::duration<double>(t).count(); }

// Times at which the receiver heard a block begin (an SOH after the previous
// block's end), a simple view of "a block went out".
std::vector<Time> block_starts(const XmodemReceiver& r) {
  std::vector<Time> starts;
  // Counts the bytes of the current block still to be skipped. Data, block numbers and checksums
  // can also have the value of SOH, and without the skip they would be taken for new blocks.
  std::size_t left = 0;
  for (const Heard& h : r.heard()) {
    if (left > 0) {
      --left;
      continue;
    }
    if (h.byte == xm::soh) {
      starts.push_back(h.when);
      // The SOH itself is already consumed, which leaves 131 of 132 bytes. This is the length of
      // the checksum form; the tests that send the 133-byte CRC form use just the first entry, or
      // check that there is none.
      left = xm::block_size - 1;
    }
  }
  return starts;
}

TEST(XmodemTransmit, WholeFilesGoOutPaddedWithTheFiller) {
  // The sizes lie around the block edge, and 1000 bytes need 8 blocks. Zero is left to the next
  // test, since it produces no block.
  for (std::size_t size : {1u, 127u, 128u, 129u, 1000u}) {
    SCOPED_TRACE(size);
    const std::string source = all_byte_values(size);
    TransmitRig rig(source);
    XmodemReceiver receiver(rig);
    receiver.start(1s);
    rig.begin();
    rig.finish();
    EXPECT_EQ(receiver.data(), padded(source));
    EXPECT_EQ(receiver.blocks_seen(), static_cast<int>((size + 127) / 128));
    EXPECT_EQ(receiver.eots(), 1);
    EXPECT_TRUE(rig.completed()) << rig.screen.dump();
    EXPECT_EQ(rig.line_formats(), "format 8N1;format 7E1;");
    EXPECT_FALSE(rig.s.modes.transmit_active);
    EXPECT_FALSE(rig.files.is_open(transmit_channel));
  }
}

TEST(XmodemTransmit, AnEmptyFileIsTheEndMarkerAlone) {
  TransmitRig rig("");
  XmodemReceiver receiver(rig);
  receiver.start(1s);
  rig.begin();
  rig.finish();
  // The receiver still has to ask for a start, but the reply is a lone EOT. A block of nothing but
  // filler would give the remote 128 bytes for an empty file.
  EXPECT_EQ(receiver.heard_bytes(), eot);
  EXPECT_TRUE(rig.completed());
}

TEST(XmodemTransmit, Block256IsNumberedZero) {
  const std::string source = all_byte_values(300 * 128);
  TransmitRig rig(source, "COM1:115200,N,8,1");
  XmodemReceiver receiver(rig);
  receiver.start(1s);
  rig.begin();
  rig.finish();
  ASSERT_EQ(receiver.blocks().size(), 300u);
  // Index 255 is the 256th block. Its number is 256 modulo 256, so 0, and the byte after it is the
  // complement, 255.
  EXPECT_EQ(receiver.blocks()[255][1], '\0');
  EXPECT_EQ(receiver.blocks()[255][2], '\xff');
  EXPECT_EQ(receiver.data(), source);
}

TEST(XmodemTransmit, ANakAlreadyWaitingStartsAtOnce) {
  TransmitRig rig(all_byte_values(200));
  XmodemReceiver receiver(rig);
  // The NAK is on the line before the command is typed, and the receiver is given no start of its
  // own. If the upload threw away waiting input, no block would go out.
  rig.arrive(nak);  // sent while the name was typed
  const Time before = rig.world.now();
  rig.begin();
  rig.finish();
  EXPECT_EQ(receiver.data(), padded(all_byte_values(200)));
  ASSERT_FALSE(block_starts(receiver).empty());
  EXPECT_LT(block_starts(receiver)[0] - before, 100ms);
}

// The receiver's first start decides the form of every block: NAK the
// checksum, "C" (U-Boot's loadx, rx -c) the CRC-16; a "C" inside text is text.
TEST(XmodemTransmit, TheStartCharacterChoosesChecksumOrCrc) {
  struct Case {
    const char* name;
    std::vector<std::pair<Time, std::string>> starts;
    Time first_block_after;
    std::size_t block_size;
  };
  // A "C" within a line of text is passed over, so the third-from-last case, with "CRC" at 1
  // second, begins only at the lone "C" at 3 seconds. A NAK starts the upload even right after
  // other characters.
  const Case cases[] = {
      {"NAK", {{1s, nak}}, 1s, xm::block_size},
      {"C", {{1s, "C"}}, 1s, xm::crc_block_size},
      {"C C C", {{1s, "C"}, {4s, "C"}, {7s, "C"}}, 1s, xm::crc_block_size},
      {"text with a C, then C", {{1s, "## Ready for CRC\r\n"}, {3s, "C"}}, 3s, xm::crc_block_size},
      {"NAK in text", {{1s, "x" + nak}}, 1s, xm::block_size},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = all_byte_values(300);
    TransmitRig rig(source);
    XmodemReceiver receiver(rig);
    for (const auto& [at, text] : c.starts) receiver.start(at, text);
    rig.begin();
    rig.finish();
    EXPECT_EQ(receiver.data(), padded(source));
    EXPECT_TRUE(rig.completed()) << rig.screen.dump();
    // 300 bytes need three blocks, 384 bytes with the filler. Each one is checked for its size,
    // since the form chosen at the start has to hold to the end.
    ASSERT_EQ(receiver.blocks().size(), 3u);
    for (const std::string& b : receiver.blocks()) EXPECT_EQ(b.size(), c.block_size);
    EXPECT_GE(block_starts(receiver)[0], c.first_block_after);
    EXPECT_LT(block_starts(receiver)[0], c.first_block_after + 100ms);
  }
}

TEST(XmodemTransmit, CrcBlocksCarryTheCrcHighByteFirst) {
  const std::string source = all_byte_values(128);
  TransmitRig rig(source);
  XmodemReceiver receiver(rig);
  receiver.start(1s, "C");
  rig.begin();
  rig.finish();
  ASSERT_EQ(receiver.blocks().size(), 1u);
  const std::string& b = receiver.blocks()[0];
  const std::uint16_t crc = xm::crc16(source);
  // The header takes indexes 0 to 2 and the data 3 to 130, which leaves 131 and 132 for the CRC.
  // The casts are needed because a plain char may be negative from 0x80 up and would then not
  // equal the expected value.
  EXPECT_EQ(static_cast<unsigned char>(b[131]), crc >> 8);
  EXPECT_EQ(static_cast<unsigned char>(b[132]), crc & 0xFF);
}

// A receiver started first asks once; the terminal showed that start (as a
// glyph), and an upload begun within ten seconds takes it.
TEST(XmodemTransmit, AStartShownInTerminalModeInTheLastTenSecondsBegins) {
  struct Case {
    std::string start;
    Time upload_at;
    bool begins_at_once;
    std::size_t block_size;
  };
  // The times count from the moment the start is sent, at 1 second. A start 10 seconds old still
  // counts and one 12 seconds old does not. A "C" on a line of its own is accepted, while a "C"
  // after other letters or a NAK followed by a prompt is not.
  const Case cases[] = {
      {nak, 3s, true, xm::block_size},
      {"C", 3s, true, xm::crc_block_size},
      {"C", 10s, true, xm::crc_block_size},
      {nak, 12s, false, 0},             // too long ago
      {nak + "login: ", 3s, false, 0},  // something followed it
      {"Ready\r\nC", 3s, true, xm::crc_block_size},
      {"ABC", 3s, false, 0},  // a "C" ending a word is text
  };
  // Both readings of received text keep the memory.
  for (const Emulation emulation : {Emulation::classic, Emulation::ansi})
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::PrintToString(c.start) + " " + ::testing::PrintToString(seconds(c.upload_at)) +
                   (emulation == Emulation::ansi ? " ansi" : " classic"));
      const std::string source = all_byte_values(200);
      TransmitRig rig(source);
      rig.program.emulation = emulation;
      XmodemReceiver receiver(rig);
      receiver.start(1s, c.start);
      // The key and the command are set for the same moment, so the bound below measures from the
      // upload's beginning to its first block.
      rig.keyboard.press_at(1s + c.upload_at, Key::extended(scan::alt_t));
      rig.keyboard.type_at(1s + c.upload_at, "UP.BIN=X\r");
      rig.finish();
      if (c.begins_at_once) {
        ASSERT_FALSE(block_starts(receiver).empty()) << rig.screen.dump();
        EXPECT_LT(block_starts(receiver)[0] - (1s + c.upload_at), 100ms);
        EXPECT_EQ(receiver.blocks()[0].size(), c.block_size);
        EXPECT_EQ(receiver.data(), padded(source));
        EXPECT_TRUE(rig.completed());
      } else {
        // The receiver asks just once, so an upload that does not accept the remembered start
        // waits in vain and cancels itself without sending a block.
        EXPECT_TRUE(block_starts(receiver).empty());
        EXPECT_TRUE(rig.screen.shows("***Cancelled by Transmitter"));
      }
    }
}

// The answer to the first block, then ACKs.
TEST(XmodemTransmit, AnswersAreReadCharacterByCharacter) {
  struct Case {
    std::string answer;
    int sendings_of_block_1;
    bool completes;
    bool cancelled_by_receiver;
  };
  // A NAK is found with noise on either side of it, and one CAN is enough to cancel. Noise alone
  // decides nothing; block 1 goes out a second time because no valid answer came.
  const Case cases[] = {
      {nak + "xyz", 2, true, false},
      {"xy" + nak, 2, true, false},
      {"xyz", 2, true, false},  // noise: the silence after it re-sends
      {std::string(1, xm::can), 1, false, true},
      {xm::cancel_text(), 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.answer));
    TransmitRig rig(all_byte_values(256));
    XmodemReceiver receiver(rig);
    receiver.start(1s);
    int answered = 0;
    // Only the first answer comes from the case; later blocks and copies get an ACK, so a count
    // above 2 would mean a needless re-send.
    receiver.answer = [&](int, const std::string&) { return answered++ == 0 ? c.answer : ack; };
    rig.begin();
    rig.finish();
    int first = 0;
    // Byte 1 of a block is its number, so the comparison adds one for each sending of block 1.
    for (const auto& b : receiver.blocks()) first += b[1] == 1;
    EXPECT_EQ(first, c.sendings_of_block_1);
    EXPECT_EQ(rig.completed(), c.completes);
    EXPECT_EQ(rig.screen.shows("***Cancelled by Receiver"), c.cancelled_by_receiver);
    if (c.cancelled_by_receiver) {
      EXPECT_TRUE(rig.terminated());
      EXPECT_EQ(rig.line_formats(), "format 8N1;format 7E1;");
    }
    if (c.completes) {
      EXPECT_EQ(receiver.data().substr(0, 256), all_byte_values(256));
    }
  }
}

TEST(XmodemTransmit, ANakForTheLastBlockResendsItBeforeTheEndMarker) {
  TransmitRig rig(all_byte_values(256));
  XmodemReceiver receiver(rig);
  receiver.start(1s);
  int naks = 0;
  // The count is touched only when n is 2, so block 2 is refused once and accepted the next time.
  // With 256 bytes it is the last block, and the sequence becomes 1, 2, 2, EOT.
  receiver.answer = [&](int n, const std::string&) { return n == 2 && naks++ == 0 ? nak : ack; };
  rig.begin();
  rig.finish();
  ASSERT_EQ(receiver.blocks().size(), 3u);
  EXPECT_EQ(receiver.blocks()[2], receiver.blocks()[1]);
  EXPECT_EQ(receiver.eots(), 1);
  EXPECT_TRUE(rig.screen.shows("***Re-sending block..."));
  EXPECT_TRUE(rig.completed());
}

TEST(XmodemTransmit, ANakAfterTheEndMarkerSendsItAgain) {
  TransmitRig rig(all_byte_values(10));
  XmodemReceiver receiver(rig);
  receiver.start(1s);
  // The argument counts the end markers from 1: the first is refused, the second acknowledged.
  receiver.answer_eot = [](int n) { return n == 1 ? nak : ack; };
  rig.begin();
  rig.finish();
  EXPECT_EQ(receiver.eots(), 2);
  EXPECT_TRUE(rig.completed());
}

// Only an ACK of the end marker is success. Silence and a batch receiver's
// "C" end the upload as not confirmed, and the remote is told nothing.
TEST(XmodemTransmit, AnEndMarkerNotAcknowledgedIsNotReportedAsSuccess) {
  struct Case {
    const char* name;
    std::string answer;
    bool ymodem_note;
    double seconds_after_eot;
  };
  const Case cases[] = {
      {"silence", "", false, 10.0},
      {"C", "C", true, 0.0},
      {"CCC", "CCC", true, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransmitRig rig(all_byte_values(10));
    // With messages on, a confirmed end is announced to the remote. Turning them on here makes
    // their absence from the received bytes mean something.
    rig.s.settings.messages_on = true;
    XmodemReceiver receiver(rig);
    receiver.start(1s);
    receiver.answer_eot = [&](int) { return c.answer; };
    rig.begin();
    rig.finish();
    EXPECT_EQ(receiver.eots(), 1);
    EXPECT_FALSE(rig.completed());
    EXPECT_TRUE(rig.screen.shows("===END OF FILE A:UP.BIN (not confirmed by the receiver)===")) << rig.screen.dump();
    EXPECT_EQ(rig.screen.shows("***The receiver expects YMODEM: use =Y"), c.ymodem_note);
    EXPECT_FALSE(rig.terminated());
    EXPECT_EQ(receiver.heard_bytes().find("END OF FILE"), std::string::npos);
    EXPECT_TRUE(receiver.heard_bytes().ends_with(eot));
    // The check above has shown that the EOT is the last byte heard, so its time is the start of
    // the wait: about 10 seconds for silence, next to nothing when a "C" arrives.
    const Time eot_at = receiver.heard().back().when;
    EXPECT_NEAR(seconds(rig.world.now() - eot_at), c.seconds_after_eot, 0.2);
    EXPECT_EQ(rig.line_formats(), "format 8N1;format 7E1;");
  }
}

TEST(XmodemTransmit, AnAcknowledgedEndTellsTheRemoteWithMessagesOn) {
  TransmitRig rig(all_byte_values(10));
  rig.s.settings.messages_on = true;
  XmodemReceiver receiver(rig);
  receiver.start(1s);
  rig.begin();
  rig.finish();
  EXPECT_TRUE(rig.completed());
  // The announcement follows the EOT and its ACK, so it cannot be mistaken for file data by a
  // receiver that is still collecting.
  EXPECT_TRUE(receiver.heard_bytes().ends_with(eot + "65529 '===END OF FILE===\a\r"));
}

// The block's time at 19200 bps with the margin: when an unanswered block goes out once more.
constexpr Time copy_after = 132 * 10 * 1000000000LL / 19200 * 1ns + 20ms;

// The block, its one extra copy after its window, then the re-sends.
std::vector<Time> without_the_copy(std::vector<Time> starts) {
  EXPECT_GE(starts.size(), 2u);
  // EXPECT_GE reports a failure but does not stop, and ASSERT cannot be used in a function that
  // returns a value. This return keeps the indexing and the erase below within the vector.
  if (starts.size() < 2) return starts;
  // The block takes 1320 bits at 19200 bps, 68.75 ms, and the margin adds 20 ms, so the copy is
  // due 88.75 ms after the first sending.
  EXPECT_NEAR(seconds(starts[1] - starts[0]), seconds(copy_after), 0.002);
  // With the copy removed, the remaining times are the first sending and the re-sends, which can
  // be counted and compared directly.
  starts.erase(starts.begin() + 1);
  return starts;
}

TEST(XmodemTransmit, SilenceAfterABlockResendsEveryTenSecondsAndTheTenthCancels) {
  TransmitRig rig(all_byte_values(256));
  XmodemReceiver receiver(rig);
  receiver.start(1s);
  // An empty string means that the receiver takes the block and says nothing.
  receiver.answer = [](int, const std::string&) { return std::string(); };
  rig.begin();
  rig.finish();
  const auto starts = without_the_copy(block_starts(receiver));
  ASSERT_EQ(starts.size(), 10u);  // the block and nine re-sends
  for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_NEAR(seconds(starts[i] - starts[i - 1]), 10.0, 0.2);
  EXPECT_TRUE(rig.screen.shows("***Cancelled by Transmitter"));
  EXPECT_TRUE(receiver.heard_bytes().ends_with(xm::cancel_text()));
  // The tenth silence, then a second more for an answer that might still come.
  EXPECT_NEAR(seconds(receiver.heard().back().when - starts[0]), 101.0, 0.5);
  EXPECT_TRUE(rig.terminated());
}

TEST(XmodemTransmit, SilencesBeforeTheStartAreNotCountedAgainstTheFirstBlock) {
  TransmitRig rig(all_byte_values(256));
  XmodemReceiver receiver(rig);
  receiver.start(55s);  // five silent periods first
  receiver.answer = [](int, const std::string&) { return std::string(); };
  rig.begin();
  rig.finish();
  // If the five earlier silences counted, the block would have about half its tries left. The full
  // ten show that the count starts afresh with the first block.
  EXPECT_EQ(without_the_copy(block_starts(receiver)).size(), 10u);
  EXPECT_TRUE(rig.screen.shows("***Cancelled by Transmitter"));
}

// rx drops its input right after an ACK and may drop the next block with
// it; it asks again only five seconds later (thirteen at a multiple of 128).
TEST(XmodemTransmit, ABlockTheReceiverDroppedGoesOutAgainWithinItsWindow) {
  const std::string source = all_byte_values(300 * 128);
  TransmitRig rig(source, "COM1:115200,N,8,1");
  XmodemReceiver receiver(rig);
  receiver.start(1s);
  // Covers a block early in the file, the multiple of 128 with the longest wait, and the last
  // block, after which an EOT would otherwise come.
  receiver.drops_first_copy = [](int n) { return n == 5 || n == 128 || n == 300; };
  rig.begin();
  rig.finish();
  EXPECT_EQ(receiver.data(), source);
  EXPECT_TRUE(rig.completed()) << rig.screen.dump();
  EXPECT_EQ(receiver.blocks().size(), 303u);  // three blocks twice
  const auto starts = block_starts(receiver);
  Time longest{0};
  // The largest distance between neighbouring starts shows whether any block had to wait for the
  // receiver to ask again. A lost block goes out twice, so its copy counts as a start too.
  for (std::size_t i = 1; i < starts.size(); ++i) longest = std::max(longest, starts[i] - starts[i - 1]);
  EXPECT_LT(longest, 200ms);  // not the receiver's five seconds
  // The copy goes out silently; the message belongs to a re-send that the receiver asked for or
  // that a long silence caused.
  EXPECT_FALSE(rig.screen.shows("***Re-sending block..."));
}

// A receiver slower than the window answers both copies; the second answer
// belongs to the same block and is never taken for the next one's.
TEST(XmodemTransmit, BothCopiesAnsweredLoseNoBlock) {
  for (Time delay : {30ms, 100ms, 400ms}) {
    SCOPED_TRACE(seconds(delay));
    const std::string source = all_byte_values(20 * 128 + 5);
    TransmitRig rig(source, "COM1:115200,N,8,1");
    XmodemReceiver receiver(rig);
    receiver.start(1s);
    receiver.delay = delay;
    // One block lost as well: a late answer taken for it would leave it out.
    receiver.drops_first_copy = [](int n) { return n == 10; };
    rig.begin();
    rig.finish();
    EXPECT_EQ(receiver.data(), padded(source));
    // 2565 bytes make 21 blocks, the last with 5 bytes of data. Copies do not raise this count,
    // while a skipped block would lower it.
    EXPECT_EQ(receiver.blocks_seen(), 21);
    EXPECT_TRUE(rig.completed()) << rig.screen.dump();
  }
}

// A receiver across the network answers later than a pty: once its answers
// are seen, its blocks go out once each, and a lost one still goes again soon.
TEST(XmodemTransmit, AFarReceiverGetsEachBlockOnceAfterTheFirst) {
  for (Time delay : {30ms, 100ms, 400ms}) {
    SCOPED_TRACE(seconds(delay));
    const std::string source = all_byte_values(40 * 128);
    TransmitRig rig(source, "COM1:115200,N,8,1");
    XmodemReceiver receiver(rig);
    receiver.start(1s);
    receiver.delay = delay;
    // By block 20 the sender has had many answers to learn the delay from, so this loss tests the
    // adapted wait and not the initial one.
    receiver.drops_first_copy = [](int n) { return n == 20; };
    rig.begin();
    rig.finish();
    EXPECT_EQ(receiver.data(), source);
    EXPECT_TRUE(rig.completed()) << rig.screen.dump();
    // 40 blocks and two copies allow 42 sendings. A wait that stayed shorter than the delay would
    // send nearly every block twice and go far beyond that.
    EXPECT_LE(receiver.blocks().size(), 40u + 2u) << "the first block's copy and the lost one's";
    const auto starts = block_starts(receiver);
    Time longest{0};
    for (std::size_t i = 1; i < starts.size(); ++i) longest = std::max(longest, starts[i] - starts[i - 1]);
    // The bound grows with the delay: 350 ms, 700 ms and 2.2 seconds for the three cases. Even the
    // largest stays well under five seconds.
    EXPECT_LT(longest, 5 * delay + 200ms) << "not the receiver's own seconds";
  }
}

// The copy's answer a NAK, the copy itself taken: the ACK that follows counts.
TEST(XmodemTransmit, ASpoiltFirstCopyAndAGoodSecondMoveOn) {
  const std::string source = all_byte_values(4 * 128);
  TransmitRig rig(source, "COM1:115200,N,8,1");
  XmodemReceiver receiver(rig);
  receiver.start(1s);
  receiver.delay = 40ms;
  int answers = 0;
  // The first sending of block 2 gets a NAK and its copy an ACK. Both answers belong to block 2,
  // so the sender has to go on to block 3 without losing or repeating data.
  receiver.answer = [&](int n, const std::string&) { return n == 2 && answers++ == 0 ? nak : ack; };
  rig.begin();
  rig.finish();
  EXPECT_EQ(receiver.data(), source);
  EXPECT_TRUE(rig.completed()) << rig.screen.dump();
}

TEST(XmodemTransmit, NoStartWithinAHundredSecondsCancels) {
  TransmitRig rig(all_byte_values(256));
  XmodemReceiver receiver(rig);
  rig.begin();
  rig.finish();
  EXPECT_EQ(receiver.heard_bytes(), xm::cancel_text());
  // The first byte heard is already the cancel text, so its time is the whole wait for a start:
  // ten silent periods of ten seconds.
  EXPECT_NEAR(seconds(receiver.heard().front().when), 100.0, 0.5);
  EXPECT_TRUE(rig.screen.shows("***Cancelled by Transmitter"));
}

TEST(XmodemTransmit, NaksInARowPauseAndTheFourthRunCancels) {
  TransmitRig rig(all_byte_values(256));
  XmodemReceiver receiver(rig);
  receiver.start(1s);
  receiver.answer = [](int, const std::string&) { return nak; };
  rig.begin();
  rig.finish();
  EXPECT_TRUE(rig.screen.shows("***Cancelled by Transmitter"));
  const auto starts = block_starts(receiver);
  int pauses = 0;
  // Re-sends after a NAK normally follow each other closely, and a gap above 9 ticks marks a
  // pause. Three are expected, because the fourth run of errors cancels instead of pausing.
  for (std::size_t i = 1; i < starts.size(); ++i) pauses += starts[i] - starts[i - 1] > ticks(9);
  EXPECT_EQ(pauses, 3);
}

TEST(XmodemTransmit, CancelKeysCancelAndTellTheReceiver) {
  for (int key : {scan::alt_t, scan::alt_r}) {
    TransmitRig rig(all_byte_values(256));
    XmodemReceiver receiver(rig);
    // The receiver never asks for a start, so the key arrives while the upload is still waiting
    // and the cancel text is all that goes out.
    rig.keyboard.press_at(2s, Key::extended(key));
    rig.begin();
    rig.finish();
    EXPECT_EQ(receiver.heard_bytes(), xm::cancel_text());
    EXPECT_LT(receiver.heard().front().when, 2s + 100ms);
    EXPECT_TRUE(rig.screen.shows("***Cancelled by Transmitter"));
    EXPECT_TRUE(rig.terminated());
    EXPECT_EQ(rig.line_formats(), "format 8N1;format 7E1;");
  }
}

TEST(XmodemTransmit, ALineFaultWithABlockOutAwaitsItsAnswerAgain) {
  const std::string source = all_byte_values(3 * 128);
  TransmitRig rig(source);
  XmodemReceiver receiver(rig);
  receiver.start(1s);
  receiver.answer = [&](int n, const std::string&) {
    // The fault is raised when block 2 has arrived but before its ACK is returned. The upload has
    // to come back from the fault still waiting for that ACK; going on as if block 2 were settled
    // or lost could spoil the data.
    if (n == 2) rig.serial.link().inject_fault();
    return ack;
  };
  rig.begin();
  rig.finish();
  EXPECT_TRUE(rig.screen.shows("<<>>"));
  EXPECT_EQ(receiver.data(), source);
  EXPECT_TRUE(rig.completed());
}

TEST(XmodemTransmit, AFileThatCannotBeReadCancels) {
  TransmitRig rig(all_byte_values(5 * 128));
  XmodemReceiver receiver(rig);
  receiver.start(1s);
  // Three reads succeed and the fourth fails. The check on the block count is only an upper bound,
  // because reads need not match blocks one for one.
  rig.files.inject(FileOp::read, "UP.BIN", err::device_io_error, 1, 3);
  rig.begin();
  rig.finish();
  EXPECT_TRUE(rig.screen.shows("***Cancelled by Transmitter"));
  EXPECT_TRUE(receiver.heard_bytes().ends_with(xm::cancel_text()));
  EXPECT_LT(receiver.blocks_seen(), 5);
}

TEST(XmodemTransmit, AFileThatShrinksIsCancelledWithoutBlocksPastItsEnd) {
  const std::string source = all_byte_values(100 * 128);
  TransmitRig rig(source);
  XmodemReceiver receiver(rig);
  receiver.start(1s);
  const std::string path = rig.files.host_path("UP.BIN");
  // At 19200 bps a block takes about 69 ms, so at 3 seconds, two after the start, at most 29 of
  // the 100 blocks are out. The new size is 3847 bytes, 30 whole blocks and 7 bytes, and the cut
  // therefore falls ahead of the sender.
  rig.world.after(3s, [&] { std::filesystem::resize_file(path, 30 * 128 + 7); });
  rig.begin();
  rig.finish();
  EXPECT_TRUE(rig.screen.shows("***A:UP.BIN shrank to 3847 bytes while it was sent")) << rig.screen.dump();
  EXPECT_TRUE(rig.screen.shows("***Cancelled by Transmitter"));
  EXPECT_TRUE(rig.terminated());
  EXPECT_FALSE(rig.completed());
  EXPECT_TRUE(receiver.heard_bytes().ends_with(xm::cancel_text())) << "the receiver is told";
  // The 7 bytes past block 30 must not go out padded as a block, so the receiver can hold at most
  // 3840 bytes.
  EXPECT_LE(receiver.data().size(), 30u * 128);
  EXPECT_TRUE(source.starts_with(receiver.data())) << "every block it took holds the file's own bytes";
  // An EOT would tell the receiver that the shortened file was complete, so the upload has to end
  // with the cancel text alone.
  EXPECT_EQ(receiver.eots(), 0);
}

}  // namespace
}  // namespace ferrule::fake

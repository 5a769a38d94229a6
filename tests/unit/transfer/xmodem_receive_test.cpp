// XMODEM receive against a scripted sender in virtual time.
#include <gtest/gtest.h>

#include <string>

#include "platform/failure.hpp"
#include "platform/keyboard.hpp"
#include "support/xmodem_peers.hpp"

namespace ferrule::fake {
namespace {

using namespace std::chrono_literals;
namespace xm = xmodem;

// Runs the emulated program through receives of GET.BIN and compares what lands on disk, what the
// sending side heard, what the screen shows and when each byte came. A test builds a rig, attaches
// a scripted sender or places bytes on the line by hand, arranges faults and key presses, then
// types the command and runs. The rig's virtual clock is shared by the keyboard, the serial line
// and the peer, so waits of a hundred seconds can be checked against narrow bounds. Hooks and
// timed keys have to be set before the run, because the exchange starts as soon as the command is
// entered.
const std::string nak(1, xm::nak), ack(1, xm::ack), eot(1, xm::eot);

struct ReceiveRig : ProgramRig {
  // The default line is 7E1, so the switch to 8N1 for the transfer and the return afterwards both
  // leave an entry in line_formats(). The log is reopened after the terminal setup, which puts the
  // requested line in place of the one the setup left.
  explicit ReceiveRig(const char* line = "COM1:19200,E,7,1") {
    set_up_terminal();
    serial_log.close();
    serial_log.open(line);
  }
  // Alt-R with "=X"; the exchange starts at once.
  void begin(const std::string& name = "GET.BIN") {
    keyboard.press_extended(scan::alt_r);
    keyboard.type(name + "=X\r");
  }
  // A failed ASSERT leaves this helper but not the calling test, so the expectations after
  // finish() still run and report.
  void finish() { ASSERT_EQ(run(), std::nullopt) << screen.dump(); }
  // The fallback text keeps a missing file distinct from an empty one, which several tests expect
  // as "".
  std::string file() { return files.contents("GET.BIN").value_or("<no file>"); }
};

TEST(XmodemReceive, WholeFilesArriveAsTheSourcePaddedTo128) {
  // The sizes sit on both sides of the block edge: 0 gives no block, 127 is padded by one byte,
  // 128 needs no padding, 129 spills into a second block and 1000 becomes 8 blocks, 1024 bytes.
  for (std::size_t size : {0u, 1u, 127u, 128u, 129u, 1000u}) {
    SCOPED_TRACE(size);
    ReceiveRig rig;
    const std::string source = all_byte_values(size);
    XmodemSender sender(rig, source);
    rig.begin();
    rig.finish();
    EXPECT_TRUE(sender.finished());
    EXPECT_EQ(rig.file(), padded(source));
    // NAK and ACK alone, never with a line end; one ACK a block and one for the EOT.
    const std::size_t blocks = (size + 127) / 128;
    // For 129 bytes, blocks is (129 + 127) / 128 = 2, so the sender hears one NAK and three ACKs.
    // For an empty file it hears one NAK and the ACK of the EOT.
    EXPECT_EQ(sender.heard_bytes(), nak + std::string(blocks + 1, xm::ack));
    EXPECT_TRUE(rig.screen.shows("*** End of File - verified"));
    EXPECT_TRUE(rig.screen.shows("===RECEIPT OF FILE A:GET.BIN TERMINATED==="));
    EXPECT_EQ(rig.line_formats(), "format 8N1;format 7E1;");
    EXPECT_FALSE(rig.s.modes.capture_on);
    EXPECT_FALSE(rig.files.is_open(capture_channel));
  }
}

TEST(XmodemReceive, BlockNumbersWrapAfter255) {
  ReceiveRig rig("COM1:115200,N,8,1");
  // 38405 bytes make 301 blocks, so the one-byte number passes 255, goes to 0 and ends at 301 -
  // 256 = 45.
  const std::string source = all_byte_values(300 * 128 + 5);
  XmodemSender sender(rig, source);
  rig.begin();
  rig.finish();
  EXPECT_EQ(rig.file(), padded(source));
  // The single NAK is the one that starts the transfer; a block refused at the wrap would add
  // another.
  EXPECT_EQ(sender.count(xm::nak), 1);
}

TEST(XmodemReceive, ALoneEotIsAnsweredAfterThreeQuietTicks) {
  ReceiveRig rig;
  XmodemSender sender(rig, "abc");
  rig.begin();
  rig.finish();
  ASSERT_FALSE(sender.heard().empty());
  const Time answered = sender.heard().back().when;
  EXPECT_EQ(sender.heard().back().byte, xm::ack);
  EXPECT_LE(answered - sender.eot_time(), ticks(3) + 2ms);
  // The lower bound is a tick below the nominal three, since a count of ticks can begin partway
  // through one.
  EXPECT_GE(answered - sender.eot_time(), ticks(2));
}

TEST(XmodemReceive, ABlockInTwoBurstsIsOneBlock) {
  ReceiveRig rig;
  const std::string source = all_byte_values(128);
  XmodemSender sender(rig, source);
  // The hook gets the block's index from 0, the number of this sending from 1 and the framed
  // bytes, and what it returns goes out at once. Here 60 of the 132 bytes go first and the other
  // 72 follow 40 ticks later, well inside the 73 quiet ticks that would make it a short block.
  sender.shape = [&](std::size_t, int n, const std::string& framed) {
    if (n > 1) return framed;
    rig.serial.send_at(rig.world.now() + ticks(40), framed.substr(60));
    return framed.substr(0, 60);
  };
  rig.begin();
  rig.finish();
  EXPECT_EQ(rig.file(), source);
  EXPECT_EQ(sender.count(xm::nak), 1);
}

TEST(XmodemReceive, ARepeatedBlockIsAcknowledgedAloneAndNotWritten) {
  ReceiveRig rig;
  const std::string source = all_byte_values(3 * 128);
  XmodemSender sender(rig, source);
  // Block 2 goes out twice, as when the sender missed the first ACK.
  sender.shape = [](std::size_t i, int n, const std::string& framed) {
    // The second copy still carries number 2 when 3 is expected. Writing it would leave four
    // blocks in the file instead of three.
    return i == 1 && n == 1 ? framed + framed : framed;
  };
  rig.begin();
  rig.finish();
  EXPECT_EQ(rig.file(), source);
  EXPECT_TRUE(rig.screen.shows("**Requesting Next Block"));
}

TEST(XmodemReceive, BlockZeroWhileOneIsExpectedCountsAsThePrevious) {
  ReceiveRig rig;
  XmodemSender sender(rig, all_byte_values(128));
  sender.shape = [](std::size_t, int n, const std::string& framed) {
    // Number 0 is one below the expected 1, the same relation a repeated block has to the next. It
    // has to be acknowledged and its data left out, hence the empty file at the end.
    return n == 1 ? xm::frame_block(0, "old") : framed;
  };
  sender.answer_naks = true;
  rig.begin();
  ASSERT_EQ(rig.run(Until::screen_shows("**Requesting Next Block")), std::nullopt);
  rig.run(Until::line_received(ack));
  EXPECT_EQ(rig.files.contents("GET.BIN"), "");
}

// Collections that are not a block, as the sender's first answer.
TEST(XmodemReceive, WhatIsNotABlockIsReportedAndRefused) {
  struct Case {
    std::string sent;
    std::string report;
  };
  const std::string block = xm::frame_block(1, all_byte_values(128));
  std::string bad_sum = block;
  bad_sum.back() = static_cast<char>(bad_sum.back() + 1);
  std::string bad_complement = block;
  bad_complement[2] = 0;
  // An EOT counts only when it stands alone, so EOT and "x" are a two-byte short block. A whole
  // block is 132 bytes, which makes 100 short and 135 long. Block 1 needs the complement 254, so
  // the 0 put there fails.
  const Case cases[] = {
      {eot + "x", "**Short Block in # 1"},
      {block.substr(0, 100), "**Short Block in # 1"},
      {block + "xyz", "**Long  Block in # 1"},
      {block.substr(1), "**Block # Error in # 1"},  // 131: tested as if it had its SOH
      {xm::frame_block(7, "x"), "**Block # Error in # 1"},
      {bad_complement, "**Complement Error in # 1"},
      {bad_sum, "**Checksum Error in # 1"},
      {std::string("\x01\x01\xff") + block.substr(3), "**Error in SOH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    ReceiveRig rig;
    rig.begin();
    // The start NAK has to be out before the bytes are placed, so that they count as the answer to
    // it. No scripted sender is attached, and nothing else arrives.
    ASSERT_EQ(rig.run(Until::line_received(nak)), std::nullopt);
    rig.arrive(c.sent);  // all of it waiting at the next read
    ASSERT_EQ(rig.run(Until::screen_shows(c.report)), std::nullopt) << rig.screen.dump();
    // After the report another NAK must go out, and the file stays empty because a refused
    // collection is not written.
    ASSERT_EQ(rig.run(Until::line_received(nak)), std::nullopt);
    EXPECT_EQ(rig.files.contents("GET.BIN"), "");
  }
}

TEST(XmodemReceive, ASenderStoppingMidBlockGivesAShortBlockAfter73QuietTicks) {
  ReceiveRig rig;
  XmodemSender sender(rig, all_byte_values(128));
  sender.shape = [](std::size_t, int n, const std::string& framed) { return n == 1 ? framed.substr(0, 50) : framed; };
  rig.begin();
  rig.finish();
  EXPECT_TRUE(rig.screen.shows("**Short Block in # 1"));
  EXPECT_EQ(rig.file(), all_byte_values(128));
  // The NAK for the short block came 72 to 73 ticks after its last byte.
  ASSERT_GE(sender.heard().size(), 2u);
  // The gap runs from the start NAK, so it includes the 50 bytes themselves: 500 bits at 19200
  // bps, about 26 ms. That is why the upper bound is 74 ticks and not 73.
  const Time gap = sender.heard()[1].when - sender.heard()[0].when;
  EXPECT_GE(gap, ticks(72));
  EXPECT_LE(gap, ticks(74));
}

TEST(XmodemReceive, ASenderStoppingBetweenBlocksGivesATimeoutAndANak) {
  ReceiveRig rig;
  XmodemSender sender(rig, all_byte_values(256));
  sender.answer_naks = false;
  sender.shape = [](std::size_t i, int, const std::string& framed) { return i == 0 ? framed : std::string(); };
  rig.begin();
  ASSERT_EQ(rig.run(Until::screen_shows("***Timeout")), std::nullopt) << rig.screen.dump();
  ASSERT_EQ(rig.run(Until::line_received(nak)), std::nullopt);
  // The transfer is still going on here; the acknowledged first block can already be read from the
  // file.
  EXPECT_EQ(rig.files.contents("GET.BIN"), all_byte_values(128));
  EXPECT_EQ(sender.heard_bytes(), nak + ack + nak);
}

TEST(XmodemReceive, TenErrorsInARowPauseAndTheFourthRunCancels) {
  ReceiveRig rig;
  XmodemSender sender(rig, all_byte_values(128));
  sender.shape = [](std::size_t, int n, std::string framed) {
    // Flipping the lowest bit of the last byte makes the checksum wrong whatever its value was.
    framed.back() = static_cast<char>(framed.back() ^ 1);
    return n <= 40 ? framed : std::string();  // the last NAK goes unanswered
  };
  rig.begin();
  rig.finish();
  EXPECT_TRUE(rig.screen.shows("*** Cancelled by Receiver "));
  // One NAK starts the transfer and one answers each of the 40 spoilt blocks, four runs of ten.
  // The cancel text therefore begins at index 41.
  EXPECT_EQ(sender.count(xm::nak), 1 + 40);
  EXPECT_EQ(sender.heard_bytes().substr(41), xm::cancel_text());
  // Three pauses of about 11 ticks, after the 10th, 20th and 30th error.
  int pauses = 0;
  // Index 0 is the start NAK and index k the NAK for error k. The last gap checked is from the
  // 40th error's NAK to the first byte of the cancel text, which shows that the fourth run ends
  // without a pause.
  for (std::size_t i = 1; i < 41; ++i)
    if (sender.heard()[i + 1].when - sender.heard()[i].when > ticks(9)) ++pauses;
  EXPECT_EQ(pauses, 3);
  EXPECT_EQ(rig.files.contents("GET.BIN"), "");
}

TEST(XmodemReceive, TheSendersCansCancel) {
  for (const std::string& cans : {std::string(1, xm::can), xm::cancel_text()}) {
    ReceiveRig rig;
    XmodemSender sender(rig, all_byte_values(300));
    // The CANs stand in for the second of three blocks, so exactly one block has been written and
    // acknowledged. A single CAN must work as well as the full text.
    sender.shape = [&](std::size_t i, int, const std::string& framed) { return i == 1 ? cans : framed; };
    rig.begin();
    rig.finish();
    EXPECT_TRUE(rig.screen.shows("*** Cancelled by Transmitter"));
    EXPECT_EQ(rig.file(), all_byte_values(128));
    EXPECT_EQ(sender.heard_bytes(), nak + ack);  // nothing more: no CANs back
  }
}

TEST(XmodemReceive, NoSenderNaksEveryTenSecondsAndCancelsNearAHundred) {
  ReceiveRig rig;
  XmodemSender sender(rig, "");
  sender.mute = true;
  rig.begin();
  rig.finish();
  EXPECT_EQ(sender.count(xm::nak), 11);
  ASSERT_GE(sender.heard().size(), 12u);
  const double first = std::chrono::duration<double>(sender.heard()[0].when).count();
  const double second = std::chrono::duration<double>(sender.heard()[1].when).count() - first;
  // The NAKs fall at about 0, 4, 14, 24 and so on up to 94 seconds: the first wait is 4 seconds,
  // the nine after it 10 each. That makes 11 NAKs, with the cancel text starting at index 11.
  const double last_nak = std::chrono::duration<double>(sender.heard()[10].when).count() - first;
  const double cancel = std::chrono::duration<double>(sender.heard()[11].when).count() - first;
  EXPECT_NEAR(second, 4.0, 0.2);
  EXPECT_NEAR(last_nak, 94.0, 0.5);
  EXPECT_NEAR(cancel, 104.0, 1.0);  // one more read after the tenth period
  EXPECT_EQ(sender.heard_bytes().substr(11), xm::cancel_text());
  EXPECT_TRUE(rig.screen.shows("*** Cancelled by Receiver "));
}

TEST(XmodemReceive, ABlockAnsweringALaterNakIsTakenAtOnce) {
  ReceiveRig rig;
  XmodemSender sender(rig, all_byte_values(128));
  // The sender misses the start NAK and answers the one after the first quiet spell.
  int naks = 0;
  sender.shape = [&](std::size_t, int, const std::string& framed) { return ++naks == 1 ? std::string() : framed; };
  rig.begin();
  rig.finish();
  EXPECT_EQ(rig.file(), all_byte_values(128));
  ASSERT_GE(sender.heard().size(), 2u);
  const Time ack_at = sender.heard()[2].when - sender.heard()[1].when;
  // A block takes 1320 bits at 19200 bps, about 69 ms, so 200 ms leaves room for the transfer but
  // not for a wait until the period ends.
  EXPECT_LT(ack_at, 200ms);  // not at the end of the ten-second period
}

TEST(XmodemReceive, CancelKeysCancelButPgDnDoesNot) {
  for (int key : {scan::alt_r, scan::alt_t}) {
    ReceiveRig rig;
    XmodemSender sender(rig, "");
    sender.mute = true;
    rig.keyboard.press_at(2s, Key::extended(scan::pg_dn));
    rig.keyboard.press_at(3s, Key::extended(key));
    rig.begin();
    rig.finish();
    EXPECT_TRUE(rig.screen.shows("*** Cancelled by Receiver "));
    // The key at 3 seconds comes before the second NAK of a silent line, due at about 4 seconds,
    // so a single NAK precedes the cancel text.
    EXPECT_EQ(sender.heard_bytes(), nak + xm::cancel_text());
    EXPECT_LT(sender.heard().back().when, 3s + 100ms);
    EXPECT_EQ(rig.line_formats(), "format 8N1;format 7E1;");
  }
}

TEST(XmodemReceive, TheRestOfABlockAfterACancelNeverReachesTheTerminal) {
  ReceiveRig rig("COM1:300,N,8,1");  // 4.4 s a block
  XmodemSender sender(rig, std::string(128, 'Z'));
  // At 2 seconds the block is less than half in, and over two seconds of "Z" are still to come. At
  // 8N1 they would be readable on the screen if the terminal got them.
  rig.keyboard.press_at(2s, Key::extended(scan::alt_r));
  rig.begin();
  rig.finish();
  EXPECT_TRUE(rig.screen.shows("===RECEIPT OF FILE A:GET.BIN TERMINATED==="));
  EXPECT_FALSE(rig.screen.shows("ZZZ")) << rig.screen.dump();
  EXPECT_EQ(rig.file(), "");
}

TEST(XmodemReceive, AFullDiskCancelsAndKeepsTheBlocksBeforeIt) {
  ReceiveRig rig;
  XmodemSender sender(rig, all_byte_values(5 * 128));
  // The last argument is the number of writes that succeed first: 2 here, so the third fails. The
  // failed block gets no ACK, which leaves two before the cancel text.
  rig.files.inject(FileOp::write, "GET.BIN", err::disk_full, 1, 2);  // the third block
  rig.begin();
  rig.finish();
  EXPECT_TRUE(rig.screen.shows("*** DISK IS FULL"));
  EXPECT_TRUE(rig.screen.shows("*** Cancelled by Receiver "));
  EXPECT_EQ(rig.file(), all_byte_values(2 * 128));
  EXPECT_EQ(sender.heard_bytes(), nak + ack + ack + xm::cancel_text());
}

TEST(XmodemReceive, AnotherDiskErrorCancelsInsteadOfShiftingTheFile) {
  ReceiveRig rig;
  XmodemSender sender(rig, all_byte_values(5 * 128));
  rig.files.inject(FileOp::write, "GET.BIN", err::device_io_error, 1, 1);  // the second block
  rig.begin();
  rig.finish();
  EXPECT_TRUE(rig.screen.shows("*** Cancelled by Receiver "));
  // Going on after the failed write would put block 3 where block 2 belongs, so the file has to
  // end after the first block.
  EXPECT_EQ(rig.file(), all_byte_values(128));
}

TEST(XmodemReceive, ALineFaultGoesBackToWaitingForABlock) {
  ReceiveRig rig;
  const std::string source = all_byte_values(3 * 128);
  XmodemSender sender(rig, source);
  sender.shape = [&](std::size_t i, int n, const std::string& framed) {
    // The test on n limits the fault to the first sending of block 2; a re-send goes through
    // undisturbed.
    if (i == 1 && n == 1) rig.serial.link().inject_fault();
    return framed;
  };
  rig.begin();
  rig.finish();
  // The marker proves that the program noticed the fault, so the intact file below is not the
  // result of a fault that never took effect.
  EXPECT_TRUE(rig.screen.shows("<<>>"));
  EXPECT_EQ(rig.file(), source);
}

}  // namespace
}  // namespace ferrule::fake

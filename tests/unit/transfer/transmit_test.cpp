// Text transmit: plain, binary and paced, one record a loop turn, held by XOFF.
#include "transfer/transmit.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/program_rig.hpp"

namespace ferrule::fake {
namespace {

using namespace std::string_literals;
using namespace std::chrono_literals;

// Numbered lines, so that every position of the file can be told apart.
std::string lines(std::size_t size) {
  std::string text;
  // Whole lines are added until the size is reached and the last is then cut, so the text may stop
  // in mid-line. A shorter result is always the beginning of a longer one, which the expected
  // values rely on when they take lines(130) from position 128.
  for (int n = 1; text.size() < size; ++n) text += "line " + std::to_string(n) + "\r\n";
  text.resize(size);
  return text;
}

std::string without_lf(std::string text) {
  std::erase(text, '\n');
  return text;
}

struct TransmitRig : ProgramRig {
  TransmitRig() { set_up_terminal(); }
  // The result is returned and not asserted here, so a test can stop in the middle of a
  // transmission through until, look around, and go on with run().
  std::optional<int> transmit(const std::string& spec, Until until = Until::top_of_loop()) {
    keyboard.press_extended(scan::alt_t);
    keyboard.type(spec + "\r");
    return run(std::move(until));
  }
};

struct SizeCase {
  // This becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  std::string file;
  // This is typed right behind the file name: empty for plain text, "=B" for binary, "=P" for
  // paced.
  const char* option;
  std::string sent;
};

class Sizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(Sizes, SendTheFileAndEnd) {
  const SizeCase& c = GetParam();
  TransmitRig rig;
  rig.files.put("UP.TXT", c.file);
  ASSERT_EQ(rig.transmit(std::string("UP.TXT") + c.option), std::nullopt) << rig.screen.dump();
  EXPECT_EQ(rig.serial.sent(), c.sent);
  EXPECT_TRUE(rig.screen.shows("===END OF FILE A:UP.TXT==="));
  EXPECT_FALSE(rig.s.modes.transmit_active);
  EXPECT_FALSE(rig.files.is_open(transmit_channel));
  // The format must be 7E1 afterwards in all cases, whether or not the option had changed it.
  EXPECT_EQ(rig.serial.line_settings(), (LineSettings{7, 'E', 1, 300}));
}

const std::string all_bytes = [] {
  std::string b;
  for (int i = 0; i < 256; ++i) b += static_cast<char>(i);
  // Two rounds of the 256 values and a Ctrl-Z make 513 bytes: four full records of 128 and a last
  // one that holds only the Ctrl-Z. Text mode would stop at that byte, binary must send it.
  return b + b + "\x1a";
}();

// The sizes stand around the record length of 128. In CtrlZAtTheEnd the mark is at offset 200 of
// 206 bytes, inside the last record, so it and the tail are not sent. In CtrlZEarlier it is at
// offset 1 of 202 bytes, in the first record, and goes out like any other byte.
INSTANTIATE_TEST_SUITE_P(Files, Sizes,
                         ::testing::Values(SizeCase{"Empty", "", "", ""},
                                           SizeCase{"OneRecord", lines(128), "", lines(128)},
                                           SizeCase{"OneMore", lines(129), "", lines(129)},
                                           SizeCase{"Several", lines(1000), "", lines(1000)},
                                           // Ctrl-Z ends a text file in its last record only.
                                           SizeCase{"CtrlZAtTheEnd", lines(200) + "\x1a tail", "", lines(200)},
                                           SizeCase{"CtrlZEarlier", "a\x1a" + lines(200), "", "a\x1a" + lines(200)},
                                           SizeCase{"BinaryKeepsAll", all_bytes, "=B", all_bytes},
                                           // Full records: CR as blank and CR; the last record: CR alone; never LF.
                                           SizeCase{"PacedEmptyPrompt", lines(130), "=P",
                                                    [] {
                                                      std::string full = without_lf(lines(128));
                                                      std::string out;
                                                      for (char ch : full)
                                                        out += ch == '\r' ? " \r"s : std::string(1, ch);
                                                      return out + without_lf(lines(130).substr(128));
                                                    }()}),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(Transmit, ShowsPlainTextWithoutItsLineFeedsAndBinaryNotAtAll) {
  TransmitRig rig;
  rig.files.put("UP.TXT", "alpha\r\nbeta\r\n");
  ASSERT_EQ(rig.transmit("UP.TXT"), std::nullopt);
  const std::string screen = rig.screen.dump();
  // The match takes in the mark before the word and the line break after it, so the word must
  // stand alone on its row.
  EXPECT_NE(screen.find("|alpha\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find("|beta\n"), std::string::npos) << screen;
  TransmitRig bin;
  bin.files.put("UP.BIN", "alpha\r\nbeta\r\n" + lines(200));
  ASSERT_EQ(bin.transmit("UP.BIN=B"), std::nullopt);
  EXPECT_FALSE(bin.screen.shows("alpha"));
  EXPECT_TRUE(bin.screen.shows("(sending file as binary...)"));
}

TEST(Transmit, BinaryRunsAt8BitsAndRestoresTheFormat) {
  TransmitRig rig;
  rig.files.put("UP.BIN", all_bytes);
  // The first 0xff is byte 256 of 513, so the run stops in mid-file, while the 8-bit format has to
  // be in force.
  ASSERT_EQ(rig.transmit("UP.BIN=B", Until::line_received("\xff")), std::nullopt);
  EXPECT_EQ(rig.serial.line_settings(), (LineSettings{8, 'N', 1, 300}));
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.serial.line_settings(), (LineSettings{7, 'E', 1, 300}));
}

TEST(Transmit, TellsTheRemoteWithMessagesOn) {
  TransmitRig rig;
  rig.s.settings.messages_on = true;
  rig.files.put("UP.TXT", "hi");
  ASSERT_EQ(rig.transmit("UP.TXT"), std::nullopt);
  // The file has no line end, and none is added: the closing message follows "hi" directly.
  EXPECT_EQ(rig.serial.sent(), "\r0 '===START OF FILE===\a\rhi65529 '===END OF FILE===\a\r");
}

TEST(Transmit, AltTStopsItBetweenRecords) {
  TransmitRig rig;
  rig.s.settings.messages_on = true;
  rig.files.put("UP.TXT", lines(4096));
  ASSERT_EQ(rig.transmit("UP.TXT", Until::line_received("line 20")), std::nullopt);
  rig.keyboard.press_extended(scan::alt_t);
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_TRUE(rig.screen.shows("===TRANSMISSION OF FILE A:UP.TXT TERMINATED==="));
  EXPECT_FALSE(rig.s.modes.transmit_active);
  EXPECT_FALSE(rig.files.is_open(transmit_channel));
  const std::string sent = rig.serial.sent();
  // Well below the 4096 bytes of the file, with the two messages to the remote included, so the
  // rest was really held back.
  EXPECT_LT(sent.size(), 1024u);
  // The text for the remote carries no file name, unlike the line on the screen, and nothing may
  // follow it.
  EXPECT_TRUE(sent.ends_with("\r===TRANSMISSION OF FILE  TERMINATED===    \a\r")) << sent;
}

// A file cut short while it goes out: nothing past its new end is sent (no
// zeros for the records that are gone), and the end is not a success.
TEST(Transmit, AFileThatShrinksEndsTheTransmissionWithoutSendingPastItsEnd) {
  for (const char* option : {"", "=B"}) {
    SCOPED_TRACE(option);
    TransmitRig rig;
    // At about 30 bytes a second some 900 bytes are out after 30 s. The cut at 5000 thus falls
    // ahead of the sending position, and the transmission runs into it later.
    const std::string file = lines(20000);
    rig.files.put("UP.TXT", file);
    const std::string path = rig.files.host_path("UP.TXT");
    // The file on the host is cut while the program has it open; the length read at the start is
    // then no longer true.
    rig.world.after(30s, [&] { std::filesystem::resize_file(path, 5000); });
    ASSERT_EQ(rig.transmit(std::string("UP.TXT") + option), std::nullopt) << rig.screen.dump();
    const std::string sent = rig.serial.sent();
    EXPECT_EQ(sent.find('\0'), std::string::npos) << "zeros went out";
    EXPECT_LE(sent.size(), 5000u);
    // What did go out must be the unchanged beginning of the file, so the records before the cut
    // are not disturbed.
    EXPECT_TRUE(file.starts_with(sent));
    EXPECT_TRUE(rig.screen.shows("***A:UP.TXT shrank to 5000 bytes while it was sent")) << rig.screen.dump();
    EXPECT_TRUE(rig.screen.shows("===TRANSMISSION OF FILE A:UP.TXT TERMINATED==="));
    EXPECT_FALSE(rig.screen.shows("===END OF FILE"));
    EXPECT_NE(rig.row(25).find("shrank to 5000 bytes"), std::string::npos) << rig.row(25);
    EXPECT_FALSE(rig.s.modes.transmit_active);
  }
}

TEST(Transmit, StatusLineNamesTheWayAndTheFigureFollows) {
  TransmitRig rig;
  // The size is two records of 128 bytes and 18,000 more, which makes the time left a round figure
  // once two records are taken.
  rig.files.put("UP.TXT", lines(18256));
  // The first wait: the second record waits for room in the send queue.
  ASSERT_EQ(
      rig.transmit("UP.TXT", Until{"a wait", [](const ProgramRig& r, Wait) { return r.s.transfer.block_pos == 2; }}),
      std::nullopt);
  EXPECT_EQ(rig.row(25).substr(1, 50), " Transmitting A:UP.TXT (ALT-T to terminate)   min.");
  // 18,000 bytes left after the second record, 1800 characters a minute at 300 baud.
  EXPECT_EQ(rig.cols(25, 74, 78), " 10.0");
}

TEST(Transmit, ALongNameIsShortenedSoTheFigureStaysClear) {
  TransmitRig rig;
  const std::string name = "A:\\VERYLONG\\DEEPER\\FOLDERS\\UP.TXT";
  // The folders are made on the host first, since the file is to be put three levels down.
  std::filesystem::create_directories(rig.files.folder() + "/VERYLONG/DEEPER/FOLDERS");
  rig.files.put(name, lines(1000));
  ASSERT_EQ(rig.transmit(name, Until::line_received("line 2\r")), std::nullopt);
  const std::string row = rig.row(25);
  EXPECT_NE(row.find(" Transmitting A:..."), std::string::npos) << row;
  EXPECT_NE(row.find("   min. remain:"), std::string::npos) << row;
  // The label is 15 characters long and the figure starts at column 74, so the label may reach
  // column 73 at most.
  EXPECT_LE(row.find("   min. remain:") + 15, 73u) << row;
}

struct FigureCase {
  double value;
  // Chooses the function under test: minutes_figure when true, share_figure when false.
  bool minutes;
  const char* figure;
};

// Minutes have one decimal and are padded to five places, so 999.9 is the widest that fits. Shares
// have two decimals and no digit before the point, so 1.0 is already too wide. A value that does
// not fit is written out in full behind a percent sign: 2330.14 gives %2330.1.
TEST(Transmit, FiguresFollowTheirPatterns) {
  for (const FigureCase& c :
       {FigureCase{10.0, true, " 10.0"}, FigureCase{0.04, true, "  0.0"}, FigureCase{999.9, true, "999.9"},
        FigureCase{2330.14, true, "%2330.1"}, FigureCase{0.57, false, ".57"}, FigureCase{0.004, false, ".00"},
        FigureCase{1.0, false, "%1.00"}})
    EXPECT_EQ(c.minutes ? minutes_figure(c.value) : share_figure(c.value), c.figure) << c.value;
}

TEST(Transmit, ARow25FigureNeverReachesColumn80) {
  TransmitRig rig;
  // An empty screen makes the blank in column 80 meaningful, as no older text can stand there.
  rig.screen.clear();
  show_row25_figure(rig.program, " 10000 ");
  EXPECT_EQ(rig.cols(25, 74, 80), " 10000 ");
  EXPECT_EQ(rig.cols(25, 80, 80), " ");
  // Eight characters from column 74 would run to column 81. Six are shown, in columns 74 to 79,
  // and the last column stays blank.
  show_row25_figure(rig.program, "%12345.6");
  EXPECT_EQ(rig.cols(25, 74, 80), "%12345 ");
}

TEST(Transmit, TimedPacingPauses37TicksAfterEveryCarriageReturn) {
  TransmitRig rig;
  rig.files.put("UP.TXT", "a\r\nb\r\nc\r\n");
  const Time start = rig.world.now();
  ASSERT_EQ(rig.transmit("UP.TXT=P2"), std::nullopt);
  EXPECT_EQ(rig.serial.sent(), "a\rb\rc\r");
  // The clock counts nanoseconds; 1193180 / 65536 is the PC timer's rate of about 18.2 ticks a
  // second, so 37 ticks are about 2.03 s.
  const auto ticks = static_cast<double>((rig.world.now() - start).count()) / 1e9 * 1193180.0 / 65536.0;
  EXPECT_GE(ticks, 3 * 37);
  // Three pauses make 111 ticks. The 20 ticks of slack, about 1.1 s, leave room for six characters
  // at 300 baud but not for a fourth pause.
  EXPECT_LT(ticks, 3 * 37 + 20);
}

TEST(Transmit, PromptPacingWaitsForThePromptInAnyCase) {
  TransmitRig rig;
  // The extra x makes a record of its own, so the first 128 bytes are a full record and their
  // carriage returns go out with a blank before them.
  std::string file = lines(128) + "x";
  rig.files.put("UP.TXT", file);
  int crs = 0;
  for (char c : lines(128)) crs += c == '\r';
  // One rule for each of the 15 carriage returns in the first record. The remote answers in lower
  // case while the option says OK, so the match must ignore case.
  for (int n = 1; n <= crs; ++n) rig.serial.expect(" \r").reply("ok\r\n", 2);
  ASSERT_EQ(rig.transmit("UP.TXT=POK"), std::nullopt) << rig.screen.dump();
  EXPECT_TRUE(rig.screen.shows("===END OF FILE A:UP.TXT==="));
  // A rule left over would mean that a carriage return went out without its own wait for the
  // prompt.
  EXPECT_TRUE(rig.serial.link().all_rules_matched()) << rig.serial.link().unmatched_rules();
}

TEST(Transmit, TheSpaceBarEndsAPromptPause) {
  TransmitRig rig;
  rig.files.put("UP.TXT", lines(128) + "x");
  // The prompt never arrives, so the keys alone move the sending on. There are 21 presses, one a
  // second, for the 15 carriage returns of the first record.
  rig.keyboard.press_at(5s, typed(' '));
  for (int n = 1; n <= 20; ++n) rig.keyboard.press_at(5s + n * 1s, typed(' '));
  ASSERT_EQ(rig.transmit("UP.TXT=P>"), std::nullopt) << rig.screen.dump();
  EXPECT_TRUE(rig.screen.shows("===END OF FILE A:UP.TXT==="));
}

TEST(Transmit, ACommandKeyDuringAPauseRunsAndTheRestOfTheRecordIsDropped) {
  TransmitRig rig;
  rig.files.put("UP.TXT", lines(300));
  // The first line takes about a third of a second at 300 baud, so at 1 s the program is in the
  // pause after it.
  rig.keyboard.press_at(1s, Key::extended(scan::alt_e));
  for (int n = 0; n < 30; ++n) rig.keyboard.press_at(2s + n * 1s, typed(' '));
  ASSERT_EQ(rig.transmit("UP.TXT=P>"), std::nullopt) << rig.screen.dump();
  EXPECT_TRUE(rig.screen.shows("===ECHO ON==="));
  EXPECT_TRUE(rig.s.settings.echo_on);
  const std::string sent = rig.serial.sent();
  EXPECT_EQ(sent.find("line 2 \r"), std::string::npos) << "the rest of the first record is dropped";
  EXPECT_NE(sent.find("ne 16 \rline 17 \r"), std::string::npos) << "the next record goes on: " << sent;
}

enum class Release { xon, alt_o };

class XoffHold : public ::testing::TestWithParam<Release> {};

TEST_P(XoffHold, StopsWithinARecordAndGoesOnWhenReleased) {
  TransmitRig rig;
  rig.s.settings.hi_color = 14;
  const std::string file = lines(4096);
  rig.files.put("UP.TXT", file);
  rig.serial.send_at(2s, "\x13");
  ASSERT_EQ(rig.transmit("UP.TXT", Until::screen_shows("<<XOFF>>")), std::nullopt);
  // The run above stops as soon as the note appears; this one lets what was already on its way
  // drain, so the count below is final.
  ASSERT_EQ(rig.run(), std::nullopt);  // held: the line drains, then nothing moves
  const std::size_t at_hold = rig.serial.sent().size();
  const std::size_t at_xoff = static_cast<std::size_t>(2.0 * 30);  // 30 characters a second at 300 baud
  EXPECT_LE(at_hold, at_xoff + 2) << "the line stops within a byte or two of the XOFF";
  EXPECT_TRUE(rig.s.modes.transmit_active);
  EXPECT_TRUE(rig.s.transfer.xoff_hold);
  // Other keys, the transmit key included, are discarded meanwhile.
  rig.keyboard.type("x");
  rig.keyboard.press_extended(scan::alt_t);
  ASSERT_EQ(rig.run(), std::nullopt);
  // The count is the same after both keys: the x was not sent, and Alt-T neither ended the
  // transmission nor was kept for later.
  EXPECT_EQ(rig.serial.sent().size(), at_hold);
  EXPECT_TRUE(rig.s.modes.transmit_active);
  if (GetParam() == Release::xon) {
    rig.serial.send("\x11");
  } else {
    rig.keyboard.press_extended(scan::alt_o);
  }
  ASSERT_EQ(rig.run(), std::nullopt);
  // The comparison is with the whole file, so a byte lost or sent twice around the hold would
  // show.
  EXPECT_EQ(rig.serial.sent(), file);
  EXPECT_TRUE(rig.screen.shows("===END OF FILE A:UP.TXT==="));
}

INSTANTIATE_TEST_SUITE_P(Ways, XoffHold, ::testing::Values(Release::xon, Release::alt_o));

TEST(Transmit, XoffAndXonTogetherOnlyLeaveTheNote) {
  TransmitRig rig;
  const std::string file = lines(2048);
  rig.files.put("UP.TXT", file);
  // Both characters come in one batch, so the hold is lifted as soon as it is set and no key or
  // later XON is needed to finish.
  rig.serial.send_at(2s, "\x13\x11");
  ASSERT_EQ(rig.transmit("UP.TXT", Until::screen_shows("<<XOFF>>")), std::nullopt);
  ASSERT_EQ(rig.run(), std::nullopt);
  EXPECT_EQ(rig.serial.sent(), file);
}

TEST(Transmit, WhatArrivesMeanwhileGoesToARunningCapture) {
  TransmitRig rig;
  rig.files.put("UP.TXT", lines(1024));
  rig.keyboard.press_extended(scan::alt_r);
  rig.keyboard.type("CAP.TXT\r");
  ASSERT_EQ(rig.run(), std::nullopt);
  // The clock has moved on while the capture was started, so the time is counted from now. The
  // 1024 bytes take about 34 s, which puts 3 s well inside the transmission.
  rig.serial.send_at(rig.world.now() + 3s, "echo back");
  ASSERT_EQ(rig.transmit("UP.TXT"), std::nullopt);
  rig.keyboard.press_extended(scan::alt_r);
  ASSERT_EQ(rig.run(), std::nullopt);
  // The file holds only what arrived; the text being transmitted is shown but not captured.
  EXPECT_EQ(rig.files.contents("CAP.TXT"), "echo back");
}

// The split line's column is set at once: the loop's turns of a transmission never pass its reset.
TEST(Transmit, SplitScreenSwitchedOnMeanwhileTakesCommandsAndTheSendingGoesOn) {
  TransmitRig rig;
  const std::string file = lines(1024);
  rig.files.put("UP.TXT", file);
  ASSERT_EQ(rig.transmit("UP.TXT", Until::screen_shows("line 3")), std::nullopt);
  const bool echo = rig.s.settings.echo_on;
  // Both keys are queued before the run, so the command follows the switch at once and must be
  // taken while the file is still going out.
  rig.keyboard.press_extended(scan::ctrl_home);
  rig.keyboard.press_extended(scan::alt_e);
  ASSERT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
  EXPECT_TRUE(rig.s.modes.split_screen);
  EXPECT_NE(rig.s.settings.echo_on, echo) << "the command after the switch was taken";
  // Keys are handled between records, so neither the switch nor the command may cost a byte of the
  // file.
  EXPECT_EQ(rig.serial.sent(), file);
  EXPECT_TRUE(rig.screen.shows("===END OF FILE A:UP.TXT===")) << rig.screen.dump();
}

// Up to the hand-over: an XMODEM transmission left unfinished is cancelled by the loop.
TEST(Transmit, AnXmodemTransmissionShowsItsBlockCountAndIsCancelledWhenLeft) {
  TransmitRig rig;
  rig.files.put("UP.BIN", std::string(1000, 'x'));
  // The default stop is the top of the loop, so this returns only after the loop has found the
  // transmission unfinished and cancelled it.
  ASSERT_EQ(rig.transmit("UP.BIN=X"), std::nullopt);
  EXPECT_TRUE(rig.s.entry.status_msg.ends_with(" (ALT-T to terminate)  # of blocks:")) << rig.s.entry.status_msg;
  EXPECT_EQ(rig.s.transfer.file_length, 1000);
  // Ten CANs and ten backspaces are all that was sent, so no block had gone out before the cancel.
  EXPECT_EQ(rig.serial.sent(), std::string(10, '\x18') + std::string(10, '\b'));
  EXPECT_TRUE(rig.screen.shows("===TRANSMISSION OF FILE A:UP.BIN TERMINATED==="));
  EXPECT_FALSE(rig.s.modes.transmit_active);
}

}  // namespace
}  // namespace ferrule::fake

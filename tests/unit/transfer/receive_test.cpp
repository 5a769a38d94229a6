// Text receive: the capture toggle on Alt-R and PgDn.
#include "transfer/receive.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "support/program_rig.hpp"

namespace ferrule::fake {
namespace {

using namespace std::string_literals;

// Works the text capture from the keyboard and the serial line, then checks the kept bytes, row
// 25, the words sent to the remote and the line format. start_capture, receive and end_capture
// each run the loop before they return, so a test can look at the state between steps. They belong
// in that order, since bytes received earlier or later are not captured. Several tests run a
// transmission during a capture, because both share the one line format and neither may restore it
// while the other needs 8 bits.
struct ReceiveRig : ProgramRig {
  ReceiveRig() { set_up_terminal(); }
  void start_capture(const std::string& spec, int key = scan::alt_r) {
    keyboard.press_extended(key);
    keyboard.type(spec + "\r");
    ASSERT_EQ(run(), std::nullopt) << screen.dump();
  }
  void receive(const std::string& bytes) {
    serial.send(bytes);
    ASSERT_EQ(run(), std::nullopt) << screen.dump();
  }
  void end_capture() {
    // PgDn ends a capture whichever key began it; the capture key itself would toggle it off as
    // well.
    keyboard.press_extended(scan::pg_dn);
    ASSERT_EQ(run(), std::nullopt) << screen.dump();
  }
};

const std::string status = "Receiving A:CAP.TXT  (ALT-R or PgDn to Terminate)";

TEST(Capture, KeepsEveryByteAndShowsItselfOnRow25) {
  ReceiveRig rig;
  rig.start_capture("cap.txt");
  EXPECT_TRUE(rig.s.modes.capture_on);
  EXPECT_TRUE(rig.screen.shows("===RECEIVE A FILE==="));
  EXPECT_TRUE(rig.screen.shows("Space available on the disk is"));
  EXPECT_NE(rig.row(25).find(status), std::string::npos) << rig.row(25);
  // The s suffix keeps the NUL inside the string; a plain literal would end there. The bytes
  // include a bell, an escape sequence and a Ctrl-Z, which must reach the file whatever the screen
  // makes of them.
  const std::string bytes = "one\r\ntwo\x7f\x07\x1b[2J\0\x1a end"s;
  rig.receive(bytes);
  rig.end_capture();
  EXPECT_FALSE(rig.s.modes.capture_on);
  EXPECT_TRUE(rig.screen.shows("===RECEIPT OF FILE A:CAP.TXT TERMINATED==="));
  EXPECT_EQ(rig.row(25).find(status), std::string::npos);
  // The channel has to be closed by now, so the contents read next are the finished file.
  EXPECT_FALSE(rig.files.is_open(capture_channel));
  EXPECT_EQ(rig.files.contents("CAP.TXT"), bytes);
}

TEST(Capture, TwiceIntoOneNameKeepsBothInOrderWithNothingBetween) {
  ReceiveRig rig;
  // The old file ends in Ctrl-Z, and so does the first capture. New text goes after that byte,
  // which is neither removed nor taken as the place to append.
  rig.files.put("CAP.TXT", "before\x1a");
  for (const char* text : {"first\x1a", "second"}) {
    rig.start_capture("CAP.TXT");
    rig.receive(text);
    rig.end_capture();
  }
  EXPECT_EQ(rig.files.contents("CAP.TXT"), "before\x1a"s + "first\x1a" + "second");
}

TEST(Capture, StrippedTextIsWhatIsKept) {
  ReceiveRig rig;
  rig.s.settings.strip_count = 1;
  // The strip table counts from 1, so strip_count 1 puts just this pair in force.
  rig.s.settings.active_strip(1) = "a";
  rig.s.settings.active_replace(1) = "b";
  rig.start_capture("CAP.TXT");
  rig.receive("a\0a"s);
  rig.end_capture();
  // Both letters are replaced and the NUL between them is gone, although a capture without strip
  // pairs keeps its NUL bytes.
  EXPECT_EQ(rig.files.contents("CAP.TXT"), "bb");
}

TEST(Capture, TellsTheRemoteOnlyWithMessagesOn) {
  for (bool messages : {true, false}) {
    ReceiveRig rig;
    rig.s.settings.messages_on = messages;
    rig.start_capture("CAP.TXT");
    rig.end_capture();
    // With messages off the line must stay silent at the start and at the end alike.
    EXPECT_EQ(rig.serial.sent(), messages ? "\a\r===READY TO RECEIVE===\r\a\r===FILE RECEIVED===\r" : "");
  }
}

TEST(Capture, BinarySwitchesTheLineTo8BitsUntilItEnds) {
  ReceiveRig rig;
  rig.start_capture("CAP.BIN=B");
  EXPECT_EQ(rig.serial.line_settings(), (LineSettings{8, 'N', 1, 300}));
  rig.end_capture();
  EXPECT_EQ(rig.serial.line_settings(), (LineSettings{7, 'E', 1, 300}));
}

// Two transfers that need the line at 8 bits: the first to end leaves it so.
struct EightBitCase {
  const char* what;
  std::function<void(ReceiveRig&)> second;  // runs while an "=B" capture is on, and ends
};
// GoogleTest finds this overload by its name and uses it to print a case, which names the scenario
// in place of raw bytes.
void PrintTo(const EightBitCase& c, std::ostream* os) { *os << c.what; }

class EightBitsShared : public ::testing::TestWithParam<EightBitCase> {};

TEST_P(EightBitsShared, TheLineStaysAt8N1UntilTheCaptureEndsToo) {
  ReceiveRig rig;
  // Every byte has its top bit set, so the upload cannot go through at 7 bits.
  rig.files.put("UP.BIN", std::string(300, '\xf1'));
  rig.start_capture("CAP.BIN=B");
  GetParam().second(rig);
  EXPECT_TRUE(rig.s.modes.capture_on);
  EXPECT_FALSE(rig.s.modes.transmit_active);
  // The second transfer has ended, but the capture still needs 8 bits, so the restore to 7E1 must
  // wait for end_capture.
  EXPECT_EQ(rig.serial.line_settings(), (LineSettings{8, 'N', 1, 300}));
  rig.end_capture();
  EXPECT_EQ(rig.serial.line_settings(), (LineSettings{7, 'E', 1, 300}));
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, EightBitsShared,
    ::testing::Values(EightBitCase{"a binary transmission that ends",
                                   [](ReceiveRig& rig) {
                                     rig.keyboard.press_extended(scan::alt_t);
                                     rig.keyboard.type("UP.BIN=B\r");
                                     // This run lasts until the upload is over; an assertion that
                                     // fails in here leaves only the lambda.
                                     ASSERT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
                                     ASSERT_TRUE(rig.screen.shows("===END OF FILE A:UP.BIN==="));
                                   }},
                      EightBitCase{"an XMODEM upload cancelled", [](ReceiveRig& rig) {
                                     rig.keyboard.press_extended(scan::alt_t);
                                     rig.keyboard.type("UP.BIN=X\r");
                                     // The run stops while the upload waits for its receiver, so
                                     // that the next Alt-T cancels a transfer that is truly under
                                     // way.
                                     ASSERT_EQ(rig.run(Until::screen_shows("***Holding for Start...")), std::nullopt)
                                         << rig.screen.dump();
                                     rig.keyboard.press_extended(scan::alt_t);
                                     ASSERT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
                                     ASSERT_TRUE(rig.screen.shows("***Cancelled by Transmitter"));
                                   }}));

TEST(Capture, APlainCaptureEndingLeavesABinaryTransmissionAt8N1) {
  ReceiveRig rig;
  // At 300 baud about 30 bytes go out a second, so 4096 bytes keep the transmission running long
  // after the first 1024, when the capture is ended.
  rig.files.put("UP.BIN", std::string(4096, '\xf1'));
  rig.start_capture("CAP.TXT");
  rig.keyboard.press_extended(scan::alt_t);
  rig.keyboard.type("UP.BIN=B\r");
  ASSERT_EQ(rig.run(Until::line_received(std::string(1024, '\xf1'))), std::nullopt) << rig.screen.dump();
  rig.keyboard.press_extended(scan::pg_dn);
  ASSERT_EQ(rig.run(Until::screen_shows("===RECEIPT OF FILE A:CAP.TXT TERMINATED===")), std::nullopt);
  EXPECT_TRUE(rig.s.modes.transmit_active);
  // The plain capture never asked for 8 bits, so its end must not bring 7E1 back under the running
  // transmission.
  EXPECT_EQ(rig.serial.line_settings(), (LineSettings{8, 'N', 1, 300}));
  ASSERT_EQ(rig.run(), std::nullopt) << rig.screen.dump();
  EXPECT_TRUE(rig.screen.shows("===END OF FILE A:UP.BIN==="));
  EXPECT_EQ(rig.serial.line_settings(), (LineSettings{7, 'E', 1, 300}));
}

TEST(Capture, AFullDiskEndsItAndKeepsWhatWasWritten) {
  ReceiveRig rig;
  rig.start_capture("CAP.TXT");
  rig.receive("kept");
  // The failure is set only after "kept" has been written, so the file holds something that must
  // survive.
  rig.files.inject(FileOp::write, err::disk_full, 1);
  rig.receive("lost");
  EXPECT_FALSE(rig.s.modes.capture_on);
  const std::string screen = rig.screen.dump();
  const auto full = screen.find("===DISK IS FULL===");
  ASSERT_NE(full, std::string::npos) << screen;
  // The search starts at the disk message, which proves the order of the two lines as well as
  // their presence.
  EXPECT_NE(screen.find("===RECEIPT OF FILE A:CAP.TXT TERMINATED===", full), std::string::npos) << screen;
  EXPECT_EQ(rig.files.contents("CAP.TXT"), "kept");
  rig.receive("after");  // the terminal goes on
  EXPECT_TRUE(rig.screen.shows("after"));
}

// The batch that did not fit is shown after the capture's end, and the remote
// is not told the file was received.
TEST(Capture, AFullDiskStillShowsTheBatchAndTellsTheRemoteNothing) {
  // The two settings of emulate_3101 must agree: the failed batch appears after the closing line
  // in both.
  for (bool emulate_3101 : {false, true}) {
    ReceiveRig rig;
    rig.s.settings.messages_on = true;
    rig.s.modes.emulate_3101 = emulate_3101;
    rig.start_capture("CAP.TXT");
    rig.receive("kept ");
    rig.files.inject(FileOp::write, err::disk_full, 1);
    rig.receive("not kept\r\n");
    EXPECT_FALSE(rig.s.modes.capture_on);
    const std::string screen = rig.screen.dump();
    const auto ended = screen.find("===RECEIPT OF FILE A:CAP.TXT TERMINATED===");
    ASSERT_NE(ended, std::string::npos) << screen;
    EXPECT_NE(screen.find("not kept", ended), std::string::npos) << screen;
    EXPECT_EQ(rig.serial.sent(), "\a\r===READY TO RECEIVE===\r") << "nothing claims success";
    EXPECT_EQ(rig.files.contents("CAP.TXT"), "kept ");
    rig.receive("after");
    EXPECT_TRUE(rig.screen.shows("after"));
    // The later text reaches the screen but not the file, so the capture has not silently started
    // again.
    EXPECT_EQ(rig.files.contents("CAP.TXT"), "kept ");
  }
}

TEST(Capture, ACancelledPromptStartsNothing) {
  ReceiveRig rig;
  // The helper adds the carriage return, so the prompt is answered with an empty line.
  rig.start_capture("");
  EXPECT_FALSE(rig.s.modes.capture_on);
  EXPECT_TRUE(rig.screen.shows("===CANCELLED==="));
}

// Up to the hand-over: the file is replaced by an empty record file.
TEST(Capture, AnXmodemReceiveReplacesTheFileBeforeTheExchange) {
  ReceiveRig rig;
  rig.files.put("OLD.BIN", "old");
  rig.keyboard.press_extended(scan::alt_r);
  // Two answers are queued, the file with its option and then a Y, since the name already exists.
  rig.keyboard.type("OLD.BIN=X\rY\r");
  ASSERT_EQ(rig.run(Until::screen_shows("***Holding for Start...")), std::nullopt) << rig.screen.dump();
  EXPECT_EQ(rig.files.contents("OLD.BIN"), "");
  // An XMODEM receive sets capture_on as a text capture does; recv_option is what tells them
  // apart.
  EXPECT_TRUE(rig.s.modes.capture_on);
  EXPECT_EQ(rig.s.modes.recv_option, "X");
}

}  // namespace
}  // namespace ferrule::fake

// Text receive: the capture toggle on Alt-R and PgDn.
#include "transfer/receive.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/program_rig.hpp"

namespace ferrule::fake {
namespace {

using namespace std::string_literals;

// Each helper queues its input first and then runs the program, so the effects are complete when
// the helper returns. A failed ASSERT leaves just the helper, and the test body goes on after it.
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
    keyboard.press_extended(scan::pg_dn);
    ASSERT_EQ(run(), std::nullopt) << screen.dump();
  }
};

// The name appears in upper case with its drive, also when it was typed as "cap.txt".
const std::string status = "Receiving A:CAP.TXT  (ALT-R or PgDn to Terminate)";

TEST(Capture, KeepsEveryByteAndShowsItselfOnRow25) {
  ReceiveRig rig;
  rig.start_capture("cap.txt");
  EXPECT_TRUE(rig.s.capture_on);
  EXPECT_TRUE(rig.screen.shows("===RECEIVE A FILE==="));
  EXPECT_TRUE(rig.screen.shows("Space available on the disk is"));
  EXPECT_NE(rig.row(25).find(status), std::string::npos) << rig.row(25);
  // The s suffix keeps the NUL and what follows it; as a plain literal the string would end at the
  // NUL.
  const std::string bytes = "one\r\ntwo\x7f\x07\x1b[2J\0\x1a end"s;
  rig.receive(bytes);
  rig.end_capture();
  EXPECT_FALSE(rig.s.capture_on);
  EXPECT_TRUE(rig.screen.shows("===RECEIPT OF FILE A:CAP.TXT TERMINATED==="));
  EXPECT_EQ(rig.row(25).find(status), std::string::npos);
  EXPECT_FALSE(rig.files.is_open(capture_channel));
  EXPECT_EQ(rig.files.contents("CAP.TXT"), bytes);
}

TEST(Capture, TwiceIntoOneNameKeepsBothInOrderWithNothingBetween) {
  ReceiveRig rig;
  // The old content already ends in Ctrl-Z, so appending must neither stop at that mark nor
  // overwrite it.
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
  rig.s.strip_count = 1;
  // With one pair active, "a", NUL, "a" is kept as "bb": the letters are replaced and the NUL is
  // dropped. Without a pair the NUL stays, as in the first test.
  rig.s.active_strip(1) = "a";
  rig.s.active_replace(1) = "b";
  rig.start_capture("CAP.TXT");
  rig.receive("a\0a"s);
  rig.end_capture();
  EXPECT_EQ(rig.files.contents("CAP.TXT"), "bb");
}

TEST(Capture, TellsTheRemoteOnlyWithMessagesOn) {
  for (bool messages : {true, false}) {
    ReceiveRig rig;
    rig.s.messages_on = messages;
    rig.start_capture("CAP.TXT");
    rig.end_capture();
    // Both notices are compared as one string, so nothing else may go out between start and end.
    EXPECT_EQ(rig.serial.sent(), messages ? "\a\r===READY TO RECEIVE===\r\a\r===FILE RECEIVED===\r" : "");
  }
}

TEST(Capture, BinarySwitchesTheLineTo8BitsUntilItEnds) {
  ReceiveRig rig;
  rig.start_capture("CAP.BIN=B");
  // The speed stays at 300; data bits and parity change, and go back when the capture ends.
  EXPECT_EQ(rig.serial.line_format(), (LineFormat{8, 'N', 1, 300}));
  rig.end_capture();
  EXPECT_EQ(rig.serial.line_format(), (LineFormat{7, 'E', 1, 300}));
}

TEST(Capture, AFullDiskEndsItAndKeepsWhatWasWritten) {
  ReceiveRig rig;
  rig.start_capture("CAP.TXT");
  rig.receive("kept");
  // One write fails, so "lost" never reaches the file while "kept" from the earlier write does.
  rig.files.inject(FileOp::write, err::disk_full, 1);
  rig.receive("lost");
  EXPECT_FALSE(rig.s.capture_on);
  const std::string screen = rig.screen.dump();
  const auto full = screen.find("===DISK IS FULL===");
  ASSERT_NE(full, std::string::npos) << screen;
  // Searching from the position of the disk message proves the order: first the reason, then the
  // termination.
  EXPECT_NE(screen.find("===RECEIPT OF FILE A:CAP.TXT TERMINATED===", full), std::string::npos) << screen;
  EXPECT_EQ(rig.files.contents("CAP.TXT"), "kept");
  rig.receive("after");  // the terminal goes on
  EXPECT_TRUE(rig.screen.shows("after"));
}

TEST(Capture, ACancelledPromptStartsNothing) {
  ReceiveRig rig;
  // An empty spec types Enter alone, which cancels the prompt.
  rig.start_capture("");
  EXPECT_FALSE(rig.s.capture_on);
  EXPECT_TRUE(rig.screen.shows("===CANCELLED==="));
}

// Up to the hand-over: the file is replaced by an empty record file.
TEST(Capture, AnXmodemReceiveReplacesTheFileBeforeTheExchange) {
  ReceiveRig rig;
  rig.files.put("OLD.BIN", "old");
  rig.keyboard.press_extended(scan::alt_r);
  // The Y answers a further question, which comes up because the file already exists.
  rig.keyboard.type("OLD.BIN=X\rY\r");
  ASSERT_EQ(rig.run(Until::screen_shows("***Holding for Start...")), std::nullopt) << rig.screen.dump();
  // The contents come as an optional, so a missing file would fail here too: the file has to exist
  // and be empty.
  EXPECT_EQ(rig.files.contents("OLD.BIN"), "");
  EXPECT_TRUE(rig.s.capture_on);
  EXPECT_EQ(rig.s.recv_option, "X");
}

}  // namespace
}  // namespace ferrule::fake

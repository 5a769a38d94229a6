// YMODEM and ZMODEM through the transfer program, on the fakes: what is
// started where, what is relayed each way, what the user and the remote are told.
#include <gtest/gtest.h>

#include <string>

#include "platform/keyboard.hpp"
#include "support/program_rig.hpp"
#include "transfer/xmodem_block.hpp"

namespace ferrule::fake {
namespace {

using namespace std::chrono_literals;

// Drives the terminal program's YMODEM and ZMODEM transfers with a fake transfer program, serial
// line and screen in place of real ones. The tests put files in place, script the fake through
// on_start and on_input, set remote bytes and keys for given moments, queue the command keys and
// then call finish(), which runs the loop. The script must therefore be complete before finish().
// The checks afterwards read what was started, what crossed the line, what the screen shows and
// which line formats were set. The constructor reopens the serial log at 7E1, the format a
// transfer has to bring back.
struct ProgramRigWithFiles : ProgramRig {
  ProgramRigWithFiles() {
    set_up_terminal();
    serial_log.close();
    serial_log.open("COM1:19200,E,7,1");
  }
  void transmit(const std::string& spec) {
    keyboard.press_extended(scan::alt_t);
    keyboard.type(spec + "\r");
  }
  void receive(const std::string& spec) {
    keyboard.press_extended(scan::alt_r);
    keyboard.type(spec + "\r");
  }
  // The assertion leaves only this helper when it fails; the calling test carries on and reports
  // its own failures too.
  void finish() { ASSERT_EQ(run(), std::nullopt) << screen.dump(); }
};

// An sz of the fake's: its header out at once, the remote's answer taken,
// the data, then it ends.
void script_sender(FakeTransferProgram& program, const std::string& answer_wanted, int status,
                   const std::string& message) {
  // The header does not wait for input, so a test can place the remote's answer at a fixed later
  // time.
  program.on_start = [](FakeTransferProgram& t) {
    t.emit(
        "**\x18"
        "B00000000000000\r\x8a\x11");
  };
  // The lambda outlives this call, so [=] keeps copies of the wanted answer, status and message.
  // Input accumulates: once the answer is in it, later input would match again, and done keeps the
  // data and the exit from being scheduled twice.
  program.on_input = [=, done = false](FakeTransferProgram& t, const std::string&) mutable {
    if (!done && t.input().find(answer_wanted) != std::string::npos) {
      done = true;
      // The data is set for 10 ms and the exit for 20 ms, so the bytes are out before the program
      // ends.
      t.emit(std::string(3000, 'd'), 10ms);
      t.exit(status, message, 20ms);
    }
  };
}

TEST(ProgramTransfer, ZmodemSendRunsSzInTheFilesFolderAndRelaysBothWays) {
  ProgramRigWithFiles rig;
  rig.files.put("UP.BIN", "data");
  script_sender(rig.transfer_program, "answer", 0, "Transfer complete");
  rig.serial.send_at(500ms, "answer");
  rig.transmit("up.bin=z");
  rig.finish();
  ASSERT_EQ(rig.transfer_program.started().size(), 1u);
  const auto& started = rig.transfer_program.started()[0];
  EXPECT_EQ(started.argv, (std::vector<std::string>{"sz", "-b", "UP.BIN"}));
  // The program is given a bare name and is run in the file's own folder. Joining the two must
  // give the host path of the drive's file, under the upper-case name although it was typed in
  // lower case.
  EXPECT_EQ(started.folder + "/UP.BIN", rig.files.host_path("A:UP.BIN"));
  EXPECT_EQ(rig.transfer_program.input(), "answer");
  EXPECT_TRUE(
      rig.serial.link().sent().starts_with("**\x18"
                                           "B00"));
  // The 3000 bytes must be found as one run, which shows that nothing else was put on the line in
  // their midst.
  EXPECT_NE(rig.serial.link().sent().find(std::string(3000, 'd')), std::string::npos);
  EXPECT_TRUE(rig.screen.shows("===TRANSMIT FILE WITH ZMODEM===")) << rig.screen.dump();
  EXPECT_TRUE(rig.screen.shows("***Transfer complete"));
  EXPECT_TRUE(rig.screen.shows("===END OF FILE A:UP.BIN==="));
  // One switch to 8 bits before the transfer and one back after it; a missing restore or a second
  // switch would change this text.
  EXPECT_EQ(rig.line_formats(), "format 8N1;format 7E1;");
  EXPECT_FALSE(rig.s.modes.transmit_active);
}

TEST(ProgramTransfer, RowTwentyFiveShowsTheBytesAndTheRate) {
  ProgramRigWithFiles rig;
  rig.files.put("UP.BIN", "data");
  rig.transfer_program.on_start = [](FakeTransferProgram& t) {
    // All 8000 bytes are handed over by 800 ms, far faster than the line can carry them, so the
    // count on row 25 must differ from what the program has emitted.
    for (int i = 1; i <= 8; ++i) t.emit(std::string(1000, 'd'), i * 100ms);
    t.exit(0, {}, 2s);
  };
  rig.transmit("up.bin=y");
  std::string midway;
  // The row is read from inside the run, after the last emit and before the exit at 2 s. The
  // lambda fills midway while finish() is at work.
  rig.world.at(1s + 50ms, [&] { midway = rig.trimmed_row(25); });
  rig.finish();
  EXPECT_EQ(rig.transfer_program.started().at(0).argv, (std::vector<std::string>{"sb", "-b", "-k", "UP.BIN"}));
  // At 19200 bps about 1900 bytes a second leave, counted as they go.
  const auto label = midway.find("YMODEM sending ");
  ASSERT_NE(label, std::string::npos) << midway;
  // The label is 15 characters long, and stol stops at the blank after the digits.
  const long bytes = std::stol(midway.substr(label + 15));
  EXPECT_GE(bytes, 1000);
  // A count of bytes taken from the program would show 8000 here; the upper bound rules that out.
  EXPECT_LE(bytes, 2500);
  EXPECT_NE(midway.find(" bytes  "), std::string::npos) << midway;
  EXPECT_NE(midway.find(" bytes/s  (ALT-T to terminate)"), std::string::npos) << midway;
}

TEST(ProgramTransfer, AFailureIsNeverReportedAsSuccess) {
  ProgramRigWithFiles rig;
  // With messages on the remote would be told of a success, so the check of the sent bytes below
  // has something to catch.
  rig.s.settings.messages_on = true;
  rig.files.put("UP.BIN", "data");
  // A nonzero status with its own message: the message is shown as it is, but the closing line
  // must be the one for a terminated transmission.
  script_sender(rig.transfer_program, "x", 128, "Transfer incomplete");
  rig.serial.send_at(500ms, "x");
  rig.transmit("up.bin=z");
  rig.finish();
  EXPECT_TRUE(rig.screen.shows("***Transfer incomplete"));
  EXPECT_TRUE(rig.screen.shows("===TRANSMISSION OF FILE A:UP.BIN TERMINATED==="));
  EXPECT_FALSE(rig.screen.shows("===END OF FILE"));
  EXPECT_EQ(rig.serial.link().sent().find("END OF FILE"), std::string::npos);
}

TEST(ProgramTransfer, TheCancelKeysEndTheProgramAndCancelTheOtherSide) {
  for (int key : {scan::alt_t, scan::alt_r}) {
    ProgramRigWithFiles rig;
    rig.files.put("UP.BIN", "data");
    // No exit is scheduled, so only the key at 2 s can bring this transfer to its end.
    rig.transfer_program.on_start = [](FakeTransferProgram& t) {
      t.emit(
          "**\x18"
          "B00");
    };  // then it waits
    rig.keyboard.press_at(2s, Key::extended(key));
    rig.transmit("up.bin=z");
    rig.finish();
    EXPECT_TRUE(rig.transfer_program.stopped());
    // The cancel text has to be the last thing on the line; output of the program relayed after it
    // would break this.
    EXPECT_TRUE(rig.serial.link().sent().ends_with(xmodem::cancel_text()));
    EXPECT_TRUE(rig.screen.shows("***Cancelled by Transmitter"));
    EXPECT_TRUE(rig.screen.shows("===TRANSMISSION OF FILE A:UP.BIN TERMINATED==="));
    EXPECT_EQ(rig.line_formats(), "format 8N1;format 7E1;");
  }
}

TEST(ProgramTransfer, WithoutLrzszRowTwentyFiveSaysSoAndNothingElseHappens) {
  for (const char* spec : {"up.bin=z", "up.bin=y"}) {
    ProgramRigWithFiles rig;
    rig.transfer_program.installed.clear();
    rig.files.put("UP.BIN", "data");
    rig.transmit(spec);
    rig.finish();
    // Index 7 is the letter after "up.bin=", so z expects ZMODEM and y expects YMODEM.
    const std::string name = spec[7] == 'z' ? "ZMODEM" : "YMODEM";
    EXPECT_NE(rig.trimmed_row(25).find(name + " needs lrzsz (Debian package lrzsz)"), std::string::npos)
        << rig.trimmed_row(25);
    EXPECT_EQ(rig.serial.link().sent(), "");
    EXPECT_FALSE(rig.s.modes.transmit_active);
    // No format change and no sent byte: the refusal comes before the line is touched, so there is
    // nothing to restore.
    EXPECT_EQ(rig.line_formats(), "");
  }
  ProgramRigWithFiles rig;
  rig.transfer_program.installed.clear();
  rig.receive("=z");
  rig.finish();
  EXPECT_NE(rig.trimmed_row(25).find("ZMODEM needs lrzsz (Debian package lrzsz)"), std::string::npos);
  EXPECT_FALSE(rig.s.modes.capture_on);
}

TEST(ProgramTransfer, AReceiveRunsRestrictedInTheDrivesFolderAndNeverOverwrites) {
  ProgramRigWithFiles rig;
  rig.transfer_program.on_input = [](FakeTransferProgram& t, const std::string&) {
    // The comparison is with all the input so far, so the program ends only when the full text has
    // been relayed, in however many pieces it came.
    if (t.input() == "zmodem bytes") t.exit(0, "Transfer complete", 5ms);
  };
  rig.serial.send_at(1s, "zmodem bytes");
  rig.receive("=z");
  rig.finish();
  const auto& started = rig.transfer_program.started().at(0);
  EXPECT_EQ(started.argv, (std::vector<std::string>{"rz", "-b", "--restricted", "--rename"}));
  EXPECT_EQ(started.folder, rig.files.host_path("A:"));
  EXPECT_EQ(rig.transfer_program.input(), "zmodem bytes");
  EXPECT_FALSE(rig.screen.shows("zmodem bytes"));  // the terminal gets none of it
  // The command gave no file name, so the closing line names just the drive.
  EXPECT_TRUE(rig.screen.shows("===RECEIPT OF FILE A: TERMINATED==="));
  EXPECT_FALSE(rig.s.modes.capture_on);
}

TEST(ProgramTransfer, TheRemotesSzStartsRzWithoutAKey) {
  const std::string header =
      "**\x18"
      "B00000000000000\r\x8a\x11";
  struct Case {
    bool autostart;
    std::vector<std::string> pieces;  // as they arrive
  };
  const Case cases[] = {
      {true, {"rz\r" + header}},
      {true,
       {"rz\r*",
        "*\x18"
        "B0",
        "0000000000000\r\x8a\x11"}},  // split across batches
      {false, {"rz\r" + header}},
  };
  // The header is seen whichever reading shows the text.
  for (const Emulation emulation : {Emulation::classic, Emulation::ansi})
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::PrintToString(c.pieces) + (c.autostart ? "" : " off") +
                   (emulation == Emulation::ansi ? " ansi" : " classic"));
      ProgramRigWithFiles rig;
      rig.program.emulation = emulation;
      rig.program.zmodem_autostart = c.autostart;
      rig.transfer_program.on_input = [](FakeTransferProgram& t, const std::string&) { t.exit(0, {}, 100ms); };
      Time at = 1s;
      // The pieces arrive 200 ms apart, the first at 1.2 s, so the split header reaches the
      // program in separate batches.
      for (const std::string& piece : c.pieces) rig.serial.send_at(at += 200ms, piece);
      rig.finish();
      if (c.autostart) {
        ASSERT_EQ(rig.transfer_program.started().size(), 1u);
        EXPECT_EQ(rig.transfer_program.started()[0].argv[0], "rz");
        // The program must get the header from its first star, even when that star came two
        // batches earlier, and must not get the "rz" text before it.
        EXPECT_EQ(rig.transfer_program.input(), header);
        EXPECT_TRUE(rig.screen.shows("===RECEIVE FILES WITH ZMODEM==="));
      } else {
        EXPECT_TRUE(rig.transfer_program.started().empty());
      }
    }
}

TEST(ProgramTransfer, AWildcardThatMatchesNothingIsToldAndTheTerminalGoesOn) {
  ProgramRigWithFiles rig;
  rig.transmit("*.NONE=Z");
  rig.finish();
  EXPECT_TRUE(rig.transfer_program.started().empty());
  EXPECT_TRUE(rig.screen.shows("***File not found")) << rig.screen.dump();
  EXPECT_FALSE(rig.s.modes.transmit_active);
  // A second run on the same rig shows that the loop still takes keys: the x must be the last byte
  // sent.
  rig.keyboard.type("x");
  rig.finish();
  EXPECT_EQ(rig.serial.sent().back(), 'x');
}

// The logged drive is taken as typed: one that names no folder refuses the receive, and the program goes on.
TEST(ProgramTransfer, TheRemotesSzWithABadLoggedDriveIsToldAndTheTerminalGoesOn) {
  ProgramRigWithFiles rig;
  rig.s.settings.logged_drive = "?:";
  rig.serial.send_at(1s,
                     "**\x18"
                     "B00000000000000\r\x8a\x11");
  rig.finish();
  // The drive is refused before rz is started, so no program is left waiting for input.
  EXPECT_TRUE(rig.transfer_program.started().empty());
  EXPECT_TRUE(rig.screen.shows("***Bad file name")) << rig.screen.dump();
  EXPECT_FALSE(rig.s.modes.capture_on);
  rig.keyboard.type("x");
  rig.finish();
  EXPECT_EQ(rig.serial.sent().back(), 'x');
}

}  // namespace
}  // namespace ferrule::fake

// Each resume point reached through the fakes with a capture running: after
// the rule the capture has every byte received, the line is open, no borrowed
// channel is left open, and the next batch is shown. Then every file failure
// in turn during the commands that write or read files: none ends the program
// and none leaves a damaged settings file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/program_rig.hpp"
#include "unit/keys/keys_rig.hpp"

namespace ferrule::fake {
namespace {

// One row of the table below. The act must leave the rig at the top of the loop, because the test
// goes straight on to its checks and to the next batch.
struct Scenario {
  const char* name;
  std::function<void(KeysRig&)> act;  // injects, types and runs to the top of the loop
  std::string shown;                  // on the screen after the rule
  // When false, the file must end with what came before the scenario, although the later batch
  // still has to reach the screen.
  bool capture_goes_on = true;
  // These bytes belong in the capture between the two batches; for the line fault that makes
  // "before\r\n", then "x", then "after\r\n".
  std::string received = {};  // what the scenario itself had the remote send
};

class ResumeWithCapture : public ::testing::TestWithParam<Scenario> {
 protected:
  // The capture is set up through the state and its channel rather than by typing a command. The
  // first batch is received before the scenario acts, so the file already holds bytes that a wrong
  // recovery could lose.
  void SetUp() override {
    rig.s.transfer.capture_file = "CAP.TXT";
    rig.files.open(capture_channel, rig.s.transfer.capture_file, FileMode::raw_append);
    rig.s.modes.capture_on = true;
    rig.serial.send("before\r\n");
    rig.to_top();
  }
  KeysRig rig;
};

TEST_P(ResumeWithCapture, KeepsEveryByteTheLineAndTheNextBatch) {
  const Scenario& c = GetParam();
  c.act(rig);
  EXPECT_TRUE(rig.screen.shows(c.shown)) << rig.screen.dump();
  EXPECT_TRUE(rig.serial.is_open());
  // A dump or view that failed halfway must not keep this channel, or the next command that
  // borrows it would find it in use.
  EXPECT_FALSE(rig.files.is_open(borrowed_channel));
  EXPECT_EQ(rig.s.modes.capture_on, c.capture_goes_on);
  rig.serial.send("after\r\n");
  rig.to_top();
  EXPECT_TRUE(rig.screen.shows("after")) << rig.screen.dump();
  if (c.capture_goes_on) {
    EXPECT_TRUE(rig.files.is_open(capture_channel));
    // The file is closed before it is read, so the comparison is made on the finished capture.
    rig.files.close(capture_channel);
    EXPECT_EQ(rig.files.contents("CAP.TXT"), "before\r\n" + c.received + "after\r\n");
  } else {
    EXPECT_EQ(rig.files.contents("CAP.TXT"), "before\r\n");
  }
  // The checks so far cover receiving; this one shows that typed keys still get out to the line.
  rig.keyboard.type("go");
  EXPECT_EQ(rig.run(Until::line_received("go")), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Points, ResumeWithCapture,
    ::testing::Values(Scenario{"DumpClosingAfterItsOpenFailed",
                               [](KeysRig& r) {
                                 r.files.inject(FileOp::open_write, "SCRNDUMP.FRL", err::device_io_error, 1);
                                 r.command(scan::alt_s);
                                 r.to_top();
                               },
                               "***CAN'T OPEN A:SCRNDUMP.FRL***"},
                      Scenario{"EndCaptureAfterTheDumpFilledTheDisk",
                               [](KeysRig& r) {
                                 // The last argument is the number of writes let through first, so
                                 // three succeed and the fourth reports a full disk. The failing
                                 // file is the dump, yet the capture is what ends, hence the false
                                 // below.
                                 r.files.inject(FileOp::write, "SCRNDUMP.FRL", err::disk_full, 1, 3);
                                 r.command(scan::alt_s);
                                 r.to_top();
                               },
                               "===DISK IS FULL===", false},
                      Scenario{"ViewNextRowPastTheEnd",
                               [](KeysRig& r) {
                                 r.files.put("V.TXT", "one\r\ntwo\r\nthree\r\n");
                                 r.command(scan::alt_v, "V.TXT\r  ");
                                 r.to_top();
                               },
                               "three"},
                      Scenario{"FilePromptAgainAfterNotFound",
                               [](KeysRig& r) {
                                 // The first Enter gives the missing name. The second answers the
                                 // prompt that comes back, without which the program would stay
                                 // there and not return to the terminal.
                                 r.command(scan::alt_v, "NONE.TXT\r\r");
                                 r.to_top();
                               },
                               "*** File not found. Try again."},
                      Scenario{"TerminalLoopAfterTheKeyFileFailedInTheDirectory",
                               [](KeysRig& r) {
                                 // The key file exists and only opening it for writing fails, so
                                 // the message comes from the injected error and not from a
                                 // missing file.
                                 r.files.put("ferrule.key", key_file_image());
                                 r.files.inject(FileOp::open_write, "ferrule.key", err::device_io_error, 1);
                                 r.command(scan::alt_j, "r");
                                 r.to_top();
                               },
                               "<<Device I/O Error>>"},
                      Scenario{"TerminalLoopAfterALineFault",
                               [](KeysRig& r) {
                                 // The fault is set before the byte is sent, so the two meet in
                                 // the same run. The byte still counts as received and must turn
                                 // up in the capture.
                                 r.serial.link().inject_fault();
                                 r.serial.send("x");
                                 r.to_top();
                               },
                               "<<>>", true, "x"},
                      Scenario{"StopTransmitAfterItsFileFailed",
                               [](KeysRig& r) {
                                 r.files.put("T.TXT", std::string(1000, 't'));
                                 r.files.inject(FileOp::read, "T.TXT", err::disk_media_error, 1);
                                 r.command(scan::alt_t, "T.TXT\r");
                                 r.to_top();
                               },
                               "===TRANSMISSION OF FILE"}),
    [](const auto& tc) { return std::string(tc.param.name); });

// The dialing directory has a channel of its own: after Alt-G a capture goes
// on in the file it opened, and no file of its name starts in the new folder.
TEST(ChannelPlan, ACaptureGoesOnInItsFileAcrossAChangeOfFolderAndTheDirectory) {
  KeysRig rig;
  std::filesystem::create_directory(rig.files.folder() + "/sub");
  // Here the capture starts by command while the root is still the current folder, which fixes its
  // file as \CAP.TXT for the rest of the test.
  rig.command(scan::alt_r, "CAP.TXT\r");
  rig.to_top();
  ASSERT_TRUE(rig.s.modes.capture_on);
  rig.serial.send("before\r\n");
  rig.to_top();
  rig.command(scan::alt_g, "\\sub\r");
  rig.to_top();
  // The stored folder ends in a NUL character, so the expected string needs one added explicitly.
  ASSERT_EQ(rig.s.keys.current_dir, std::string("A:\\sub") + '\0');
  rig.command(scan::alt_d, "X\r");
  rig.to_top();
  ASSERT_TRUE(rig.screen.shows("===Proceed")) << rig.screen.dump();
  rig.serial.send("after\r\n");
  rig.to_top();
  // This second Alt-R, with no name typed, ends the capture before its file is read.
  rig.command(scan::alt_r);
  rig.to_top();
  // The leading backslash matters: by now the current folder is \sub, and a bare name would mean a
  // file there.
  EXPECT_EQ(rig.files.contents("\\CAP.TXT"), "before\r\nafter\r\n");
  EXPECT_FALSE(std::filesystem::exists(rig.files.folder() + "/sub/CAP.TXT"));
  // This shows that the directory really opened its own file in the new folder while the capture
  // was running, so the test did exercise both channels.
  EXPECT_TRUE(std::filesystem::exists(rig.files.folder() + "/sub/ferrule.dir"));
}

// A fault that leaves the capture channel closed: the capture ends rather
// than open a file by its name, which after Alt-G is another file; what it
// holds stays and the next batch is shown.
TEST(ChannelPlan, ACaptureChannelLeftClosedEndsTheCaptureWithoutReopeningByName) {
  KeysRig rig;
  rig.s.transfer.capture_file = "CAP.TXT";
  rig.files.open(capture_channel, rig.s.transfer.capture_file, FileMode::raw_append);
  rig.s.modes.capture_on = true;
  rig.serial.send("one");
  rig.to_top();
  // Closing the channel directly leaves capture_on set, so the state says a capture is running
  // while its channel is shut. That mismatch is what the fault below has to resolve.
  rig.files.close(capture_channel);
  // A borrowed channel is left open as well, to check that the recovery closes it.
  rig.files.open(borrowed_channel, "OTHER.TXT", FileMode::output);
  rig.serial.link().inject_fault();
  rig.serial.send("x");
  rig.to_top();
  rig.serial.send("two");
  rig.to_top();
  EXPECT_FALSE(rig.files.is_open(borrowed_channel));
  EXPECT_FALSE(rig.files.is_open(capture_channel));
  EXPECT_FALSE(rig.s.modes.capture_on);
  EXPECT_NE(rig.row(25).find("Capture ended"), std::string::npos) << rig.row(25);
  EXPECT_TRUE(rig.screen.shows("two"));
  // Both "x" and "two" came after the channel was closed, so neither may be in the file, though
  // "two" must be on the screen.
  EXPECT_EQ(rig.files.contents("CAP.TXT"), "one");
}

TEST(ChannelPlan, ATransmissionWhoseFileWasClosedGoesOnAtItsPlace) {
  KeysRig rig;
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(100 + i) + "\r\n";
  rig.files.put("T.TXT", text);
  rig.command(scan::alt_t, "T.TXT\r");
  // This first fault comes with the file still open; the second, further down, comes after it was
  // closed.
  rig.serial.link().inject_fault();
  rig.serial.send("x");
  // Waiting until block_pos is at least 1 ensures the transmission has a place in the file to
  // return to when the channel is closed.
  Until first_record{"the first record sent", [](const ProgramRig& r, Wait) { return r.s.transfer.block_pos >= 1; }};
  ASSERT_EQ(rig.run(first_record), std::nullopt);
  rig.files.close(transmit_channel);
  rig.serial.link().inject_fault();
  rig.serial.send("y");
  rig.to_top();
  EXPECT_FALSE(rig.s.modes.transmit_active);
  EXPECT_TRUE(rig.screen.shows("===END OF FILE A:T.TXT===")) << rig.screen.dump();
  EXPECT_NE(rig.serial.sent().find("line 139"), std::string::npos);
}

// Every file failure in turn during the commands that use files.
struct FaultCase {
  const char* name;
  FileOp op;
  const char* file;
  // Number of matching operations that succeed before the injected failure: 0 fails the first, 3
  // fails the fourth.
  int skip;
  std::function<void(ProgramRig&)> start;  // types the command
};

// Only queues the keys; the program takes them when the test next runs it.
void command(ProgramRig& r, int scan_code, const std::string& keys = "") {
  r.keyboard.press_extended(scan_code);
  r.keyboard.type(keys);
}

class FileFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FileFaults, NoneEndsTheProgramOrDamagesTheSettings) {
  const FaultCase& c = GetParam();
  for (int error :
       {err::disk_full, err::disk_write_protect, err::disk_not_ready, err::too_many_files, err::device_io_error}) {
    SCOPED_TRACE(error);
    // A new rig for each error keeps files, channels and unused faults of one round out of the
    // next.
    ProgramRig rig;
    ASSERT_EQ(rig.start(), std::nullopt);
    const std::string settings = rig.files.contents("ferrule.def").value_or("");
    rig.files.put("ferrule.key", key_file_image());
    rig.files.put("T.TXT", std::string(700, 't'));
    rig.files.put("K.TXT", "\"a\"\r\n");
    rig.s.transfer.capture_file = "CAP.TXT";
    // Injected only after the program has started and the files are in place, so the set-up cannot
    // use up the failure meant for the command.
    rig.files.inject(c.op, c.file, error, 1, c.skip);
    c.start(rig);
    // Answer every question and message with Enter until the terminal is back.
    bool at_top = false;
    // The limit turns a program that keeps asking questions into a failed check instead of an
    // endless loop.
    for (int i = 0; i < 12 && !at_top; ++i) {
      Until back{"the top of the loop or a key wait", [](const ProgramRig& r, Wait w) {
                   // A key wait counts only when the keyboard is empty, so the Enter typed below
                   // answers a real question and does not get mixed into the command's own keys.
                   return r.idle_at_top(w) || (w == Wait::key && r.keyboard.empty());
                 }};
      ASSERT_EQ(rig.run(back), std::nullopt) << rig.screen.dump();
      // Being at the top is not enough: a transmission goes on from there, so its end has to be
      // awaited too.
      at_top = rig.paused_at_top() && rig.keyboard.empty() && !rig.s.modes.transmit_active;
      if (!at_top) rig.keyboard.type("\r");
    }
    EXPECT_TRUE(at_top) << rig.screen.dump();
    EXPECT_FALSE(rig.screen.shows("NON-RECOVERABLE")) << rig.screen.dump();
    // Guards against a case that passes only because its command never reached the failing
    // operation.
    EXPECT_GE(rig.files.failures_injected(), 1);
    const auto def = rig.files.contents("ferrule.def");
    ASSERT_TRUE(def);
    // The comparison is with the text read right after the start, so a save broken off at its
    // eleventh write would show as a difference.
    EXPECT_EQ(*def, settings) << "the settings file is whole";
    // Only the length is compared, because one of the cases types new text into this file.
    EXPECT_EQ(rig.files.contents("ferrule.key").value_or("").size(), key_file_image().size());
    EXPECT_FALSE(rig.files.is_open(borrowed_channel));
    EXPECT_TRUE(rig.serial.is_open());
    rig.keyboard.type("go");
    EXPECT_EQ(rig.run(Until::line_received("go")), std::nullopt) << rig.screen.dump();
  }
}

void start_capture(ProgramRig& r) {
  command(r, scan::alt_r, "CAP.TXT\r");
  // Gives the capture something to write; without received text the write failure would have
  // nothing to act on.
  r.serial.send(std::string(300, 'c'));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FileFaults,
    ::testing::Values(
        FaultCase{"CaptureOpen", FileOp::open_write, "CAP.TXT", 0, start_capture},
        FaultCase{"CaptureWrite", FileOp::write, "CAP.TXT", 0, start_capture},
        FaultCase{"TransmitOpen", FileOp::open_read, "T.TXT", 0,
                  [](ProgramRig& r) { command(r, scan::alt_t, "T.TXT\r"); }},
        FaultCase{"TransmitRead", FileOp::read, "T.TXT", 2, [](ProgramRig& r) { command(r, scan::alt_t, "T.TXT\r"); }},
        FaultCase{"DumpOpen", FileOp::open_write, "SCRNDUMP.FRL", 0, [](ProgramRig& r) { command(r, scan::alt_s); }},
        FaultCase{"DumpWrite", FileOp::write, "SCRNDUMP.FRL", 5, [](ProgramRig& r) { command(r, scan::alt_s); }},
        FaultCase{"DumpClose", FileOp::close, "SCRNDUMP.FRL", 0, [](ProgramRig& r) { command(r, scan::alt_s); }},
        FaultCase{"AltUOpen", FileOp::open_write, "K.TXT", 0,
                  [](ProgramRig& r) { command(r, scan::alt_u, "K.TXT\r"); }},
        FaultCase{"AltUWrite", FileOp::write, "K.TXT", 3, [](ProgramRig& r) { command(r, scan::alt_u, "K.TXT\r"); }},
        FaultCase{"AltIOpen", FileOp::open_read, "K.TXT", 0, [](ProgramRig& r) { command(r, scan::alt_i, "K.TXT\r"); }},
        FaultCase{"AltKReviseOpen", FileOp::open_write, "ferrule.key", 0,
                  [](ProgramRig& r) { command(r, scan::alt_j, "r"); }},
        FaultCase{"AltKReviseWrite", FileOp::write, "ferrule.key", 0,
                  [](ProgramRig& r) {
                    command(r, scan::alt_j, "r");
                    r.keyboard.press_extended(scan::f1);
                    r.keyboard.type("abc\rx");
                  }},
        FaultCase{"AltFSaveOpen", FileOp::open_write, "ferrule.def", 0,
                  [](ProgramRig& r) {
                    r.keyboard.press_extended(scan::alt_f);
                    // All the keys up to the save are typed in advance; the test adds its own
                    // Enters only after these are used up.
                    r.keyboard.type(std::string(29, '\r') + "yy");
                  }},
        FaultCase{"AltFSaveWrite", FileOp::write, "ferrule.def", 10,
                  [](ProgramRig& r) {
                    r.keyboard.press_extended(scan::alt_f);
                    r.keyboard.type(std::string(29, '\r') + "yy");
                  }},
        FaultCase{"AltFSaveClose", FileOp::close, "ferrule.def", 0,
                  [](ProgramRig& r) {
                    r.keyboard.press_extended(scan::alt_f);
                    r.keyboard.type(std::string(29, '\r') + "yy");
                  }}),
    [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace
}  // namespace ferrule::fake

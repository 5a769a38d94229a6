// Capture and text transmit on a real pty line: nothing lost, XOFF honoured.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/e2e/payload.hpp"
#include "support/e2e/session.hpp"
#include "support/e2e/start.hpp"

namespace ferrule::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The send loop counts what the line accepts, the file's growth shows when it has all been
// written, and only then is the capture ended and compared byte for byte.
TEST(TransferTest, AMebibyteCaptureAtFullSpeedIsWhatWasSent) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  ASSERT_NO_FATAL_FAILURE(start_capture(s, "CAP.BIN"));
  const std::string data = line_noise(1 << 20);
  const std::string path = s.folder() + "/CAP.BIN";
  const auto start = std::chrono::steady_clock::now();
  std::size_t written = 0;
  const auto deadline = start + 60s;
  // A write may take only part of its slice, so the count returned decides where the next one
  // starts: if 1000 of 4096 bytes go, the next slice begins at 1000. The deadline turns a stalled
  // line into a failed assertion instead of an endless loop.
  while (written < data.size() && std::chrono::steady_clock::now() < deadline)
    written += s.line_write_some(std::string_view(data).substr(written, 4096), 100ms);
  ASSERT_EQ(written, data.size());
  // The capture must not be ended before the file has grown to full size. With >= a file that
  // grows too long also ends the wait, and the comparison below then fails.
  ASSERT_TRUE(s.wait_until([&] { return fs::exists(path) && fs::file_size(path) >= data.size(); }, 60s))
      << (fs::exists(path) ? fs::file_size(path) : 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The rate is simply 1 / seconds because exactly 1 MiB was sent: 0.5 s gives 2 MiB/s.
  std::printf("1 MiB captured in %.2f s (%.2f MiB/s)\n", seconds, 1 / seconds);
  s.send("\x1br");
  ASSERT_TRUE(s.wait_for_text("===RECEIPT OF FILE A:CAP.BIN TERMINATED===")) << s.screen_dump();
  // EXPECT_TRUE on the comparison keeps a mismatch from printing both mebibyte strings, as
  // EXPECT_EQ would.
  EXPECT_TRUE(file_bytes(path) == data) << "the capture differs from what was sent";
}

// A name that leads to a device is no file to receive into, and the prompt says why.
TEST(TransferTest, AReceiveIntoADeviceIsRefusedWithTheReason) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  fs::create_symlink("/dev/full", s.folder() + "/DEV.BIN");
  s.send("\x1br");
  ASSERT_TRUE(s.wait_for_text("specification:")) << s.screen_dump();
  auto rows_starting = [&](const std::string& text) {
    int n = 0;
    for (int r = 1; r <= 24; ++r) n += s.row_text(r).starts_with(text) ? 1 : 0;
    return n;
  };
  int refused = 0;
  for (const char* spec : {"DEV.BIN", "DEV.BIN=X"}) {
    s.send(std::string(spec) + "\r");
    ++refused;
    // Earlier refusals stay on the screen, so the count has to reach 1 and then 2; merely looking
    // for the text would let the first refusal pass for the second.
    ASSERT_TRUE(s.wait_until([&] { return rows_starting("*** Not a disk file. Try again.") == refused; }))
        << spec << "\n"
        << s.screen_dump();
  }
  // The two spaces are what the message would show with an empty reason between them.
  EXPECT_EQ(rows_starting("***  Try again."), 0) << s.screen_dump();
  s.send("\r");  // Enter at the prompt cancels
  EXPECT_TRUE(s.wait_for_text("===CANCELLED===")) << s.screen_dump();
}

// Alt-G moves the folder new names go to; the dialing directory, used after it,
// must not split the capture into a second file of its name in the new folder.
TEST(TransferTest, ACaptureStaysInItsFileAcrossAChangeOfFolderAndTheDirectory) {
  Session s;
  fs::create_directory(s.folder() + "/SUB");
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  ASSERT_NO_FATAL_FAILURE(start_capture(s, "CAP.TXT"));
  s.line_write("before the change\r\n");
  // Seeing the text on the screen proves the program has read it before the folder changes.
  ASSERT_TRUE(s.wait_for_text("before the change")) << s.screen_dump();
  s.send("\x1bg");
  ASSERT_TRUE(s.wait_for_text("New  Directory  Name:")) << s.screen_dump();
  s.send("\\SUB\r");
  ASSERT_TRUE(s.wait_for_text("Current Directory is: [A:]\\SUB")) << s.screen_dump();
  // The literal is split because a \x escape takes every hex digit that follows, and d is one:
  // "\x1bd" would be a single out-of-range character. The g and r used elsewhere are not hex
  // digits.
  s.send(
      "\x1b"
      "d");
  ASSERT_TRUE(s.wait_for_text("Dial entry #:")) << s.screen_dump();
  s.send("X\r");
  ASSERT_TRUE(s.wait_until([&] { return !s.wait_for_text("Dial entry #:", 0ms); })) << s.screen_dump();
  s.line_write("after the directory\r\n");
  ASSERT_TRUE(s.wait_for_text("after the directory")) << s.screen_dump();
  s.send("\x1br");
  ASSERT_TRUE(s.wait_for_text("===RECEIPT OF FILE A:CAP.TXT TERMINATED===")) << s.screen_dump();
  EXPECT_EQ(file_bytes(s.folder() + "/CAP.TXT"), "before the change\r\nafter the directory\r\n");
  EXPECT_FALSE(fs::exists(s.folder() + "/SUB/CAP.TXT")) << "a second file";
  EXPECT_TRUE(fs::exists(s.folder() + "/SUB/ferrule.dir")) << "the settings files follow the folder";
}

TEST(TransferTest, ATextTransmitStopsSoonAfterXoffAndGoesOnAfterXon) {
  std::string file;
  for (int n = 1; file.size() < 48 * 1024; ++n) file += "line " + std::to_string(n) + "\r\n";
  Session s(SessionOptions{{}, true, {}, {{"UP.TXT", file}}});
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  // Whatever was on the line before the transmit is left out of the later counts and the
  // comparison.
  const std::size_t before = s.line_received().size();
  ASSERT_NO_FATAL_FAILURE(start_transmit(s, "up.txt"));
  ASSERT_TRUE(s.line_read_until("line 1500\r\n", 30s)) << s.line_received().size();
  s.line_write("\x13");
  const std::size_t at_xoff = s.line_received().size();
  // This text never occurs in the file, so the call goes on reading until its time is up; the
  // waits below use it the same way.
  s.line_read_until("not on the line", 1500ms);
  const std::size_t held = s.line_received().size();
  // The line stops as it reads the XOFF: at most the one write under way
  // then (a send queue's worth) still arrives, and mostly nothing.
  std::printf("%zu bytes on the line after the XOFF\n", held - at_xoff);
  EXPECT_LE(held - at_xoff, 256u);
  ASSERT_TRUE(s.wait_for_text("<<XOFF>>")) << s.screen_dump();
  s.line_read_until("not on the line", 1000ms);
  EXPECT_EQ(s.line_received().size(), held) << "still held";
  s.line_write("\x11");
  ASSERT_TRUE(s.wait_until(
      [&] {
        s.line_read_until("not on the line", 50ms);
        return s.line_received().size() >= before + file.size();
      },
      60s))
      << s.line_received().size() - before;
  ASSERT_TRUE(s.wait_for_text("===END OF FILE A:UP.TXT===")) << s.screen_dump();
  EXPECT_TRUE(s.line_received().substr(before) == file) << "what arrived differs from the file";
}

// Whichever of FERRULE's threads reads an XON, the text goes on: many pauses
// in a row, each released, and the file arrives whole.
TEST(TransferTest, ATextTransmitGoesOnAfterEachOfManyXoffXonPairs) {
  std::string file;
  for (int n = 1; file.size() < 1024 * 1024; ++n) file += "line " + std::to_string(n) + " of the text to send\r\n";
  Session s(SessionOptions{{}, true, {}, {{"UP.TXT", file}}});
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  const std::size_t before = s.line_received().size();
  ASSERT_NO_FATAL_FAILURE(start_transmit(s, "up.txt"));
  // Forty steps of 16384 bytes make 655360, less than the file's 1048576, but bytes that arrive
  // beyond a step can bring the end sooner, hence the break.
  for (int pause = 0; pause < 40; ++pause) {
    const std::size_t want = s.line_received().size() + 16384;
    ASSERT_TRUE(s.wait_until(
        [&] {
          s.line_read_until("not on the line", 20ms);
          // Without the min, the last step would wait for bytes that never come, as when 10000 are
          // left and 16384 are wanted.
          return s.line_received().size() >= std::min(want, before + file.size());
        },
        10s))
        << "stalled after pause " << pause;
    if (s.line_received().size() >= before + file.size()) break;
    s.line_write("\x13");
    // The XON follows after a fixed 30 ms, with no check that the sender has stopped, so it can
    // meet the sender at different points.
    s.line_read_until("not on the line", 30ms);
    s.line_write("\x11");
  }
  ASSERT_TRUE(s.wait_until(
      [&] {
        s.line_read_until("not on the line", 50ms);
        return s.line_received().size() >= before + file.size();
      },
      60s))
      << s.line_received().size() - before;
  EXPECT_TRUE(s.line_received().substr(before) == file) << "what arrived differs from the file";
}

// The file shrinks while it goes out: what is gone is not sent as zeros,
// and the end says what happened instead of claiming the whole file.
TEST(TransferTest, ATextTransmissionOfAFileThatShrinksStopsAtItsNewEnd) {
  std::string file;
  for (int n = 1; file.size() < 4 * 1024 * 1024; ++n) file += "line " + std::to_string(n) + "\r\n";
  Session s(SessionOptions{{}, true, {}, {{"BIG.TXT", file}}});
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  const std::size_t before = s.line_received().size();
  ASSERT_NO_FATAL_FAILURE(start_transmit(s, "big.txt"));
  ASSERT_TRUE(s.line_read_until("line 2000\r\n", 30s)) << s.line_received().size();
  fs::resize_file(s.folder() + "/BIG.TXT", 200000);
  ASSERT_TRUE(s.wait_until(
      [&] {
        // The line has to be read while waiting: a pty holds only a limited amount of unread
        // output, and a full one would stall the sender before it reached the new end.
        s.line_read_until("not on the line", 20ms);
        return s.row_text(25).find("shrank to 200000 bytes") != std::string::npos;
      },
      60s))
      << s.screen_dump();
  EXPECT_TRUE(s.wait_for_text("***A:BIG.TXT shrank to 200000 bytes while it was sent")) << s.screen_dump();
  EXPECT_TRUE(s.wait_for_text("===TRANSMISSION OF FILE A:BIG.TXT TERMINATED===")) << s.screen_dump();
  s.line_read_until("not on the line", 500ms);
  const std::string sent = s.line_received().substr(before);
  // The numbered lines contain no zero byte, so one found here cannot have come from the file's
  // text.
  EXPECT_EQ(sent.find('\0'), std::string::npos) << "zeros went out";
  EXPECT_LE(sent.size(), 200000u);
  // What arrived must be an unbroken beginning of the original text; it may be shorter than 200000
  // bytes.
  EXPECT_TRUE(file.starts_with(sent)) << "what went out differs from the file";
}

}  // namespace
}  // namespace ferrule::e2e

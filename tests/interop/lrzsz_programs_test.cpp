// YMODEM and ZMODEM through lrzsz on both sides of a pty line: FERRULE's
// "=Y"/"=Z" run sb/rb and sz/rz on a pty of their own and relay them to the
// line; the remote side runs lrzsz's counterpart. Whole files compared.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/e2e/line_peer.hpp"
#include "support/e2e/payload.hpp"
#include "support/e2e/session.hpp"
#include "support/e2e/start.hpp"

namespace ferrule::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Looks at the screen as it stands now, without waiting, so wait for a later text before asking
// for an earlier one.
bool shows(Session& s, const std::string& text) { return s.screen_dump().find(text) != std::string::npos; }

// The remote's lrzsz behind socat on a socket pair: lrzsz ends with a flush of
// its tty, which on the harness's pty throws away its last bytes unread (rb's
// last ACK, sz's "OO") and leaves its partner waiting. A real line has sent them.
std::vector<std::string> remote_program(const std::vector<std::string>& argv) {
  // The words are joined with single spaces and no quoting, as socat splits the EXEC command at
  // spaces again: {"rb", "-b"} becomes "EXEC:rb -b". An argument with a space in it would arrive
  // as two.
  std::string command;
  for (const std::string& a : argv) command += (command.empty() ? "" : " ") + a;
  return {"socat", "-", "EXEC:" + command};
}

class LrzszPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so a machine without one of these programs
    // reports a skip, not a failure.
    for (const char* name : {"sz", "rz", "sb", "rb", "socat"})
      if (!LinePeer::available(name)) GTEST_SKIP() << name << " is not installed";
  }
  // The remote's working folder, kept below the session's own so that both sides can hold a file
  // of the same name. Calling it again is harmless: a folder that exists is left as it is.
  static std::string remote(Session& s) {
    const std::string folder = s.folder() + "/remote";
    fs::create_directories(folder);
    return folder;
  }
};

// The empty file, a single byte, both sides of a 1024-byte block edge, and a transfer of many
// blocks.
const std::size_t sizes[] = {0, 1, 1023, 1024, 1025, 1024 * 1024};

// One row for each protocol. The programs are the remote's: its receiver runs when FERRULE sends,
// its sender when FERRULE receives.
struct Protocol {
  const char* option;  // at the prompt
  const char* sender;
  const char* receiver;
};
const Protocol protocols[] = {{"y", "sb", "rb"}, {"z", "sz", "rz"}};

TEST_F(LrzszPrograms, FerruleSendsAndTheRemoteReceives) {
  for (const Protocol& proto : protocols) {
    for (std::size_t size : sizes) {
      SCOPED_TRACE(std::string(proto.option) + " " + std::to_string(size));
      const std::string source = all_byte_values(size);
      Session s(SessionOptions{{}, true, {}, {{"UP.BIN", source}}});
      // An ASSERT inside a helper only returns from the helper; this wrapper makes its failure end
      // the test too.
      ASSERT_NO_FATAL_FAILURE(start_terminal(s));
      s.hold_line(true);
      // The receiver is started before the upload is asked for. As the peer is declared after the
      // session, it is also destroyed first, while the session that owns the line still exists.
      LinePeer peer(s.line_fd(), remote_program({proto.receiver, "-b"}), remote(s));
      const auto start = std::chrono::steady_clock::now();
      ASSERT_NO_FATAL_FAILURE(start_transmit(s, std::string("up.bin=") + proto.option));
      ASSERT_TRUE(s.wait_for_text("===END OF FILE A:UP.BIN===", 120s)) << s.screen_dump() << peer.log();
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // No exit within the limit gives an empty optional, which is not equal to 0, so a peer that
      // hangs fails here as well.
      EXPECT_EQ(peer.wait_exit(10s), 0) << peer.log();
      // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both files, up to a megabyte of
      // binary, on a mismatch.
      EXPECT_TRUE(file_bytes(remote(s) + "/UP.BIN") == source) << "the remote's file differs";
      std::printf("FERRULE =%s -> %s, %zu bytes: %.2f s\n", proto.option, proto.receiver, size, seconds);
    }
  }
}

TEST_F(LrzszPrograms, TheRemoteSendsAndFerruleReceives) {
  for (const Protocol& proto : protocols) {
    for (std::size_t size : sizes) {
      SCOPED_TRACE(std::string(proto.option) + " " + std::to_string(size));
      const std::string source = all_byte_values(size);
      // Autostart is off so that a ZMODEM receive can only come from the "=z" typed below.
      Session s({"--no-zmodem-autostart"});
      ASSERT_NO_FATAL_FAILURE(start_terminal(s));
      put_file(remote(s) + "/down.bin", source);
      s.hold_line(true);
      // ESC followed by r is how a terminal sends Alt-R. The hex escape ends by itself before the
      // r, which is no hex digit.
      s.send("\x1br");
      ASSERT_TRUE(s.wait_for_text("specification:")) << s.screen_dump();
      // Nothing is typed before the "=": the file's name comes from the sender, and the closing
      // message therefore shows "A:" with no name.
      s.send(std::string("=") + proto.option + "\r");
      ASSERT_TRUE(s.wait_for_text("receiving")) << s.screen_dump();
      const auto start = std::chrono::steady_clock::now();
      // Started only once the screen says "receiving", so the sender's first bytes meet a transfer
      // and not the prompt.
      LinePeer peer(s.line_fd(), remote_program({proto.sender, "-b", "down.bin"}), remote(s));
      ASSERT_TRUE(s.wait_for_text("===RECEIPT OF FILE A: TERMINATED===", 120s)) << s.screen_dump() << peer.log();
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      EXPECT_EQ(peer.wait_exit(10s), 0) << peer.log();
      EXPECT_TRUE(file_bytes(s.folder() + "/down.bin") == source) << "FERRULE's file differs";
      std::printf("%s -> FERRULE =%s, %zu bytes: %.2f s\n", proto.sender, proto.option, size, seconds);
    }
  }
}

TEST_F(LrzszPrograms, YmodemTakesTwoFilesInOneBatchBothWays) {
  // The sizes are 5000 and 69997 bytes, neither a multiple of 1024, so each file in the batch ends
  // in a part-filled block and must still come out at its exact length.
  const std::string one = all_byte_values(5000), two = all_byte_values(70000).substr(3);
  {
    // NOT.TXT is there to be left out: the pattern typed below must take both .BIN files and
    // nothing else.
    Session s(SessionOptions{{}, true, {}, {{"ONE.BIN", one}, {"TWO.BIN", two}, {"NOT.TXT", "x"}}});
    ASSERT_NO_FATAL_FAILURE(start_terminal(s));
    s.hold_line(true);
    LinePeer rb(s.line_fd(), remote_program({"rb", "-b"}), remote(s));
    ASSERT_NO_FATAL_FAILURE(start_transmit(s, "*.bin=y"));
    ASSERT_TRUE(s.wait_for_text("===END OF FILE A:*.BIN===", 60s)) << s.screen_dump() << rb.log();
    EXPECT_EQ(rb.wait_exit(10s), 0) << rb.log();
    EXPECT_TRUE(file_bytes(remote(s) + "/ONE.BIN") == one);
    EXPECT_TRUE(file_bytes(remote(s) + "/TWO.BIN") == two);
    EXPECT_FALSE(fs::exists(remote(s) + "/NOT.TXT"));
  }
  {
    Session s({"--no-zmodem-autostart"});
    ASSERT_NO_FATAL_FAILURE(start_terminal(s));
    put_file(remote(s) + "/one.bin", one);
    put_file(remote(s) + "/two.bin", two);
    // Takes the name of the first file in the batch before it arrives, to force a clash.
    put_file(s.folder() + "/one.bin", "already here");
    s.hold_line(true);
    s.send("\x1br");
    ASSERT_TRUE(s.wait_for_text("specification:")) << s.screen_dump();
    s.send("=y\r");
    ASSERT_TRUE(s.wait_for_text("receiving")) << s.screen_dump();
    LinePeer sb(s.line_fd(), remote_program({"sb", "-b", "one.bin", "two.bin"}), remote(s));
    ASSERT_TRUE(s.wait_for_text("===RECEIPT OF FILE A: TERMINATED===", 60s)) << s.screen_dump() << sb.log();
    EXPECT_EQ(sb.wait_exit(10s), 0) << sb.log();
    EXPECT_EQ(file_bytes(s.folder() + "/one.bin"), "already here");  // never overwritten
    // The clashing file is saved under its name with ".0" added, while two.bin, which meets no
    // clash, keeps its own.
    EXPECT_TRUE(file_bytes(s.folder() + "/one.bin.0") == one);
    EXPECT_TRUE(file_bytes(s.folder() + "/two.bin") == two);
  }
}

// The remote's shell runs sz while FERRULE is in terminal mode: rz starts by
// itself, and what the shell printed before is on the screen.
TEST_F(LrzszPrograms, TheRemotesSzDownloadsWithoutAKey) {
  const std::string source = all_byte_values(300 * 1024 + 7);
  // Default options here, unlike the other receives: autostart must stay on for this test.
  Session s;
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  put_file(remote(s) + "/down.bin", source);
  s.hold_line(true);
  // SYSTEM hands the line to a shell, which the semicolons need. The pause separates the echoed
  // text from the first ZMODEM bytes.
  LinePeer shell(s.line_fd(), {"socat", "-", "SYSTEM:echo sending it; sleep 0.3; sz -b down.bin"}, remote(s));
  ASSERT_TRUE(s.wait_for_text("===RECEIVE FILES WITH ZMODEM===", 10s)) << s.screen_dump();
  ASSERT_TRUE(s.wait_for_text("===RECEIPT OF FILE A: TERMINATED===", 60s)) << s.screen_dump() << shell.log();
  EXPECT_TRUE(shows(s, "sending it"));
  EXPECT_TRUE(file_bytes(s.folder() + "/down.bin") == source) << "FERRULE's file differs";
}

// A sender's path may not leave the drive's folder.
TEST_F(LrzszPrograms, AReceiveStaysInTheDrivesFolder) {
  Session s({"--no-zmodem-autostart"});
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  fs::create_directories(s.folder() + "/outside");
  put_file(s.folder() + "/outside/evil.bin", "evil");
  fs::create_directories(remote(s) + "/drive");
  s.hold_line(true);
  s.send("\x1br");
  ASSERT_TRUE(s.wait_for_text("specification:")) << s.screen_dump();
  s.send("=z\r");
  ASSERT_TRUE(s.wait_for_text("receiving")) << s.screen_dump();
  // sz sends the name as given with --full-path.
  LinePeer sz(s.line_fd(), remote_program({"sz", "-b", "--full-path", s.folder() + "/outside/evil.bin"}), remote(s));
  ASSERT_TRUE(s.wait_for_text("===RECEIPT OF FILE A: TERMINATED===", 60s)) << s.screen_dump() << sz.log();
  // The exit status is not checked; the test judges only where files ended up.
  sz.wait_exit(10s);
  // The source in "outside" is the one evil.bin allowed; a copy in any other folder below the
  // session's fails.
  for (const auto& e : fs::recursive_directory_iterator(s.folder()))
    EXPECT_FALSE(e.path().filename() == "evil.bin" && e.path().parent_path() != fs::path(s.folder() + "/outside"))
        << e.path();
}

TEST_F(LrzszPrograms, ACancelFromEitherSideEndsBoth) {
  // 8 MiB against the 256 KiB waited for below: the cancel comes after about 1/32 of the file,
  // well before its end.
  const std::string big = all_byte_values(8 << 20);
  {  // FERRULE cancels its upload
    Session s(SessionOptions{{}, true, {}, {{"UP.BIN", big}}});
    ASSERT_NO_FATAL_FAILURE(start_terminal(s));
    s.hold_line(true);
    // Run without socat, so the status read below is that of rz itself.
    LinePeer rz(s.line_fd(), {"rz", "-b"}, remote(s));
    ASSERT_NO_FATAL_FAILURE(start_transmit(s, "up.bin=z"));
    ASSERT_TRUE(s.wait_until([&] { return rz.to_peer() > 256 * 1024; }, 30s));
    s.send("\x1bt");
    ASSERT_TRUE(s.wait_for_text("***Cancelled by Transmitter", 10s)) << s.screen_dump();
    EXPECT_TRUE(s.wait_for_text("===TRANSMISSION OF FILE A:UP.BIN TERMINATED===", 15s)) << s.screen_dump();
    const auto status = rz.wait_exit(15s);
    // Checked with ASSERT because the next line reads the optional, which is empty if rz never
    // ended.
    ASSERT_TRUE(status.has_value()) << "rz still running\n" << rz.log();
    EXPECT_NE(*status, 0);
  }
  {  // FERRULE cancels its download
    Session s({"--no-zmodem-autostart"});
    ASSERT_NO_FATAL_FAILURE(start_terminal(s));
    put_file(remote(s) + "/big.bin", big);
    s.hold_line(true);
    s.send("\x1br");
    ASSERT_TRUE(s.wait_for_text("specification:")) << s.screen_dump();
    s.send("=z\r");
    ASSERT_TRUE(s.wait_for_text("receiving")) << s.screen_dump();
    LinePeer sz(s.line_fd(), {"sz", "-b", "big.bin"}, remote(s));
    ASSERT_TRUE(s.wait_until([&] { return sz.from_peer() > 256 * 1024; }, 30s));
    // The key that opened the receive prompt cancels the receive while one is running.
    s.send("\x1br");
    ASSERT_TRUE(s.wait_for_text("*** Cancelled by Receiver", 10s)) << s.screen_dump();
    EXPECT_TRUE(s.wait_for_text("===RECEIPT OF FILE A: TERMINATED===", 15s)) << s.screen_dump();
    const auto status = sz.wait_exit(15s);
    ASSERT_TRUE(status.has_value()) << "sz still running\n" << sz.log();
    EXPECT_NE(*status, 0);
  }
  {  // the remote's sender is interrupted: lrzsz sends its cancel
    Session s({"--no-zmodem-autostart"});
    ASSERT_NO_FATAL_FAILURE(start_terminal(s));
    put_file(remote(s) + "/big.bin", big);
    s.hold_line(true);
    s.send("\x1br");
    ASSERT_TRUE(s.wait_for_text("specification:")) << s.screen_dump();
    s.send("=z\r");
    ASSERT_TRUE(s.wait_for_text("receiving")) << s.screen_dump();
    LinePeer sz(s.line_fd(), {"sh", "-c", "sz -b big.bin & sleep 1; kill -INT $!; wait"}, remote(s));
    ASSERT_TRUE(s.wait_for_text("===RECEIPT OF FILE A: TERMINATED===", 30s)) << s.screen_dump() << sz.log();
    EXPECT_FALSE(shows(s, "===FILE RECEIVED==="));
    // A partial file may remain; only a complete copy fails. The existence test comes first so
    // that a missing file is never read.
    EXPECT_FALSE(fs::exists(s.folder() + "/big.bin") && file_bytes(s.folder() + "/big.bin") == big);
  }
}

}  // namespace
}  // namespace ferrule::e2e

// XMODEM against lrzsz over a pty pair: sx sends to FERRULE, rx receives from
// it (checksum, and CRC with rx -c); whole files compared.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e/line_peer.hpp"
#include "support/e2e/payload.hpp"
#include "support/e2e/session.hpp"
#include "support/e2e/start.hpp"

namespace ferrule::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

double since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

class XmodemInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp keeps the test body from running, so a machine without lrzsz reports
    // skipped tests and not failures.
    if (!LinePeer::available("sx") || !LinePeer::available("rx")) GTEST_SKIP() << "lrzsz (sx, rx) is not installed";
  }
  // The remote's folder, inside the program's.
  static std::string remote(Session& s) {
    const std::string folder = s.folder() + "/remote";
    fs::create_directories(folder);
    return folder;
  }
};

const std::size_t sizes[] = {0, 1, 127, 128, 129, 1023, 1024, 1025, 64 * 1024, 1024 * 1024};

// The end line of an upload, whether rx's last ACK arrived or not (rx may
// exit before it leaves; the file is compared either way).
const char* const upload_end = "===END OF FILE A:UP.BIN";

TEST_F(XmodemInterop, SxSendsToFerrule) {
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    Session s;
    ASSERT_NO_FATAL_FAILURE(start_terminal(s));
    const std::string source = all_byte_values(size);
    put_file(remote(s) + "/src.bin", source);
    // Comes before the peer: pump() would otherwise read sx's first bytes into the session's own
    // record, and the relay would miss them.
    s.hold_line(true);
    // The hex escape stops at r, which is no hex digit, so this sends ESC and then r.
    s.send("\x1br");
    ASSERT_TRUE(s.wait_for_text("specification:")) << s.screen_dump();
    s.send("get.bin=x\r");
    ASSERT_TRUE(s.wait_for_text("***Holding for Start...")) << s.screen_dump();
    const auto start = std::chrono::steady_clock::now();
    // Declared after the session, so it is destroyed first: its relay has stopped using the line
    // before the session closes it.
    LinePeer sx(s.line_fd(), {"sx", "-X", "-b", "src.bin"}, remote(s));
    ASSERT_TRUE(s.wait_for_text("===RECEIPT OF FILE A:GET.BIN TERMINATED===", 120s)) << s.screen_dump();
    const double seconds = since(start);
    EXPECT_TRUE(s.wait_for_text("*** End of File - verified", 100ms)) << s.screen_dump();
    EXPECT_EQ(sx.wait_exit(10s), 0) << sx.log();
    // A plain comparison under EXPECT_TRUE keeps a mismatch from printing up to a megabyte of both
    // files.
    EXPECT_TRUE(file_bytes(s.folder() + "/GET.BIN") == padded(source)) << "the received file differs";
    std::printf("sx -> FERRULE, %zu bytes: %.2f s\n", size, seconds);
  }
}

// rx -c asks with "C" and gets CRC-16 blocks; plain rx asks with NAK.
TEST_F(XmodemInterop, RxReceivesFromFerrule) {
  for (const bool crc : {false, true}) {
    for (std::size_t size : sizes) {
      SCOPED_TRACE(std::to_string(size) + (crc ? " CRC" : " checksum"));
      const std::string source = all_byte_values(size);
      Session s(SessionOptions{{}, true, {}, {{"UP.BIN", source}}});
      ASSERT_NO_FATAL_FAILURE(start_terminal(s));
      s.hold_line(true);
      ASSERT_NO_FATAL_FAILURE(start_transmit(s, "up.bin=x"));
      ASSERT_TRUE(s.wait_for_text("***Holding for Start...")) << s.screen_dump();
      std::vector<std::string> argv{"rx", "-X", "-b", "dst.bin"};
      if (crc) argv.insert(argv.begin() + 2, "-c");
      const auto start = std::chrono::steady_clock::now();
      LinePeer rx(s.line_fd(), argv, remote(s));
      ASSERT_TRUE(s.wait_for_text(upload_end, 120s)) << s.screen_dump();
      const double seconds = since(start);
      EXPECT_EQ(rx.wait_exit(10s), 0) << rx.log();
      EXPECT_TRUE(file_bytes(remote(s) + "/dst.bin") == padded(source)) << "rx's file differs";
      EXPECT_FALSE((s.screen_dump().find("TERMINATED") != std::string::npos)) << s.screen_dump();
      std::printf("FERRULE -> rx%s, %zu bytes: %.2f s, longest quiet %ld ms%s\n", crc ? " -c" : "", size, seconds,
                  static_cast<long>(rx.longest_quiet().count()),
                  (s.screen_dump().find("not confirmed") != std::string::npos) ? " (end not confirmed)" : "");
    }
  }
}

// The usual order: the receiver is started first and asks once; its start
// reached the terminal before Alt-T, and the upload takes it at once.
TEST_F(XmodemInterop, RxStartedFirstIsServedAtOnce) {
  for (const bool crc : {false, true}) {
    SCOPED_TRACE(crc ? "rx -c" : "rx");
    const std::string source = all_byte_values(64 * 1024);
    Session s(SessionOptions{{}, true, {}, {{"UP.BIN", source}}});
    ASSERT_NO_FATAL_FAILURE(start_terminal(s));
    s.hold_line(true);
    std::vector<std::string> argv{"rx", "-X", "-b", "dst.bin"};
    if (crc) argv.insert(argv.begin() + 2, "-c");
    LinePeer rx(s.line_fd(), argv, remote(s));
    std::this_thread::sleep_for(2s);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(start_transmit(s, "up.bin=x"));
    ASSERT_TRUE(s.wait_for_text(upload_end, 60s)) << s.screen_dump();
    const double seconds = since(start);
    EXPECT_EQ(rx.wait_exit(10s), 0) << rx.log();
    EXPECT_TRUE(file_bytes(remote(s) + "/dst.bin") == padded(source)) << "rx's file differs";
    // A start missed would wait for rx's next one, ten seconds on; the bound
    // leaves room for a loaded machine.
    EXPECT_LT(seconds, 6.0);
    std::printf("rx%s started 2 s first, 64 KiB: %.2f s from Alt-T\n", crc ? " -c" : "", seconds);
  }
}

// The other order of starting: sx already waiting for the receiver's NAK,
// and FERRULE already holding for a start when rx begins.
TEST_F(XmodemInterop, SxStartedFirst) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  // 65539 bytes make 513 blocks, the last with 3 bytes of data and 125 of 0x1A, so 65664 bytes are
  // compared.
  const std::string source = all_byte_values(64 * 1024 + 3);
  put_file(remote(s) + "/src.bin", source);
  s.hold_line(true);
  LinePeer sx(s.line_fd(), {"sx", "-X", "-b", "src.bin"}, remote(s));
  s.send("\x1br");
  ASSERT_TRUE(s.wait_for_text("specification:")) << s.screen_dump();
  s.send("get.bin=x\r");
  ASSERT_TRUE(s.wait_for_text("===RECEIPT OF FILE A:GET.BIN TERMINATED===", 60s)) << s.screen_dump();
  EXPECT_EQ(sx.wait_exit(10s), 0) << sx.log();
  EXPECT_TRUE(file_bytes(s.folder() + "/GET.BIN") == padded(source)) << "the received file differs";
}

TEST_F(XmodemInterop, RxStartedWhileFerruleHoldsForTheStart) {
  const std::string source = all_byte_values(64 * 1024 + 3);
  Session s(SessionOptions{{}, true, {}, {{"UP.BIN", source}}});
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  s.hold_line(true);
  ASSERT_NO_FATAL_FAILURE(start_transmit(s, "up.bin=x"));
  ASSERT_TRUE(s.wait_for_text("***Holding for Start...")) << s.screen_dump();
  LinePeer rx(s.line_fd(), {"rx", "-X", "-b", "dst.bin"}, remote(s));
  ASSERT_TRUE(s.wait_for_text(upload_end, 60s)) << s.screen_dump();
  EXPECT_EQ(rx.wait_exit(10s), 0) << rx.log();
  EXPECT_TRUE(file_bytes(remote(s) + "/dst.bin") == padded(source)) << "rx's file differs";
}

TEST_F(XmodemInterop, FerruleCancellingAReceiveStopsSx) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  // 4 MiB is 32768 blocks, which leaves plenty still to send when the cancel goes out after little
  // more than 32 KiB.
  put_file(remote(s) + "/src.bin", all_byte_values(4 << 20));
  s.hold_line(true);
  s.send("\x1br");
  ASSERT_TRUE(s.wait_for_text("specification:")) << s.screen_dump();
  s.send("get.bin=x\r");
  ASSERT_TRUE(s.wait_for_text("***Holding for Start...")) << s.screen_dump();
  LinePeer sx(s.line_fd(), {"sx", "-X", "-b", "src.bin"}, remote(s));
  ASSERT_TRUE(s.wait_until([&] { return sx.from_peer() > 32 * 1024; }, 30s));
  s.send("\x1br");
  ASSERT_TRUE(s.wait_for_text("*** Cancelled by Receiver", 10s)) << s.screen_dump();
  const auto status = sx.wait_exit(10s);
  // Fatal, because an empty status must not be dereferenced below.
  ASSERT_TRUE(status.has_value()) << "sx still running\n" << sx.log();
  // Nonzero covers an error exit of sx's own as well as death by a signal, which counts as 128
  // plus its number.
  EXPECT_NE(*status, 0);
  EXPECT_TRUE(s.wait_for_text("===RECEIPT OF FILE A:GET.BIN TERMINATED===")) << s.screen_dump();
}

TEST_F(XmodemInterop, FerruleCancellingATransmissionStopsRx) {
  Session s(SessionOptions{{}, true, {}, {{"UP.BIN", all_byte_values(4 << 20)}}});
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  s.hold_line(true);
  LinePeer rx(s.line_fd(), {"rx", "-X", "-b", "dst.bin"}, remote(s));
  ASSERT_NO_FATAL_FAILURE(start_transmit(s, "up.bin=x"));
  ASSERT_TRUE(s.wait_until([&] { return rx.to_peer() > 32 * 1024; }, 30s));
  s.send("\x1bt");
  ASSERT_TRUE(s.wait_for_text("***Cancelled by Transmitter", 10s)) << s.screen_dump();
  const auto status = rx.wait_exit(10s);
  ASSERT_TRUE(status.has_value()) << "rx still running\n" << rx.log();
  EXPECT_NE(*status, 0);
  EXPECT_TRUE(s.wait_for_text("===TRANSMISSION OF FILE A:UP.BIN TERMINATED===")) << s.screen_dump();
}

// The file shrinks to 100,000 bytes while rx takes it: the upload is
// cancelled where the file now ends, instead of going on with blocks of zeros
// and reporting the end of the file.
TEST_F(XmodemInterop, AFileThatShrinksDuringTheUploadIsCancelledAtItsNewEnd) {
  const std::string source = all_byte_values(2 * 1024 * 1024);
  Session s(SessionOptions{{}, true, {}, {{"UP.BIN", source}}});
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  s.hold_line(true);
  LinePeer rx(s.line_fd(), {"rx", "-X", "-b", "dst.bin"}, remote(s));
  ASSERT_NO_FATAL_FAILURE(start_transmit(s, "up.bin=x"));
  ASSERT_TRUE(s.wait_until([&] { return rx.to_peer() > 20000; }, 60s)) << s.screen_dump();
  fs::resize_file(s.folder() + "/UP.BIN", 100000);
  ASSERT_TRUE(s.wait_for_text("===TRANSMISSION OF FILE A:UP.BIN TERMINATED===", 60s)) << s.screen_dump();
  EXPECT_TRUE(s.wait_for_text("***A:UP.BIN shrank to 100000 bytes while it was sent", 100ms)) << s.screen_dump();
  EXPECT_TRUE(s.wait_for_text("***Cancelled by Transmitter", 100ms)) << s.screen_dump();
  EXPECT_NE(rx.wait_exit(20s), 0) << rx.log();
  // Blocks up to the new end, the one built ahead, the cancel: nothing like
  // the 1,997,152 bytes of zeros that followed before.
  EXPECT_LE(rx.to_peer(), (100000 / 128 + 2) * 132 + 64) << "blocks past the end went out";
}

}  // namespace
}  // namespace ferrule::e2e

// A full disk under the real binary: a tmpfs of a few pages as a drive. A
// capture that fills it still shows what did not fit and claims nothing to the
// remote; start-up, the dialing directory and a screen dump on a disk without
// room leave no empty or half-written file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "support/e2e/session.hpp"
#include "support/e2e/small_disk.hpp"
#include "support/e2e/start.hpp"

namespace ferrule::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::uintmax_t size_of(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FullDisk, ACaptureThatFillsTheDiskStillShowsTheRestAndClaimsNothing) {
  std::string why;
  const auto disk = SmallDisk::make(8192, why);
  if (!disk) GTEST_SKIP() << why;
  Session s({"--drive", "B=" + disk->folder()});
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  s.send("\x1bm");
  ASSERT_TRUE(s.wait_for_text("===MESSAGES ON===")) << s.screen_dump();
  s.send("\x1br");
  ASSERT_TRUE(s.wait_for_text("specification:")) << s.screen_dump();
  s.send("B:CAP.TXT\r");
  ASSERT_TRUE(s.wait_for_text("Receiving B:CAP.TXT")) << s.screen_dump();
  ASSERT_TRUE(s.line_read_until("===READY TO RECEIVE===\r")) << s.line_received();

  // All but 100 bytes of the disk, then one batch of 200 whose end cannot fit.
  const std::string path = disk->folder() + "/CAP.TXT";
  const auto room = static_cast<std::size_t>(disk->free_bytes());
  ASSERT_GT(room, 1000u);
  std::string filler;
  for (int n = 0; filler.size() < room - 100; ++n) filler += "filler " + std::to_string(n) + "\r\n";
  filler.resize(room - 100);
  for (std::size_t at = 0; at < filler.size(); at += 200) {
    s.line_write(filler.substr(at, 200));
    ASSERT_TRUE(s.wait_until([&] { return size_of(path) >= std::min(filler.size(), at + 200); })) << size_of(path);
  }
  const std::string batch = std::string(150, '=') + "\r\nTHE-END-THAT-DID-NOT-FIT\r\n" + std::string(22, '.');
  s.line_write(batch);
  ASSERT_TRUE(s.wait_for_text("===RECEIPT OF FILE B:CAP.TXT TERMINATED===")) << s.screen_dump();
  EXPECT_TRUE(s.wait_for_text("===DISK IS FULL===")) << s.screen_dump();
  EXPECT_TRUE(s.wait_for_text("THE-END-THAT-DID-NOT-FIT")) << "the batch is still shown\n" << s.screen_dump();
  s.line_read_until("===FILE RECEIVED===", 1s);
  EXPECT_EQ(s.line_received().find("FILE RECEIVED"), std::string::npos) << s.line_received();
  EXPECT_EQ(bytes_of(path), filler + batch.substr(0, 100)) << "what fit stays";
  s.send("x");
  EXPECT_TRUE(s.line_read_until("x")) << "the terminal goes on";
}

// Nothing of a settings file or a dump is written unless all of it is.
TEST(FullDisk, NothingEmptyOrHalfWrittenIsLeftOnADiskWithoutRoom) {
  std::string why;
  const auto disk = SmallDisk::make(16384, why);
  if (!disk) GTEST_SKIP() << why;
  disk->fill("FILLER");
  ASSERT_EQ(disk->free_bytes(), 0);
  Session s({"--drive", "A=" + disk->folder()});
  // Start-up says it cannot write its settings, is told to go on, and comes
  // to terminal mode with the built-in values.
  for (int step = 0; step < 8 && !s.row_text(1).starts_with(proceed); ++step) {
    s.wait_until([&] {
      return s.wait_for_text("hit any key", 0ms) || s.wait_for_text("(Press Enter to continue.)", 0ms) ||
             s.row_text(1).starts_with(proceed);
    });
    if (s.row_text(1).starts_with(proceed)) break;
    s.send("\r");
    s.wait_until([] { return false; }, 300ms);
  }
  ASSERT_TRUE(s.row_text(1).starts_with(proceed)) << s.screen_dump();
  s.send("\x1bs");
  ASSERT_TRUE(s.wait_for_text("===DISK IS FULL===")) << s.screen_dump();
  s.send(
      "\x1b"
      "d");
  s.wait_for_text("Dial entry #:", 2s);
  s.send("X\r");
  s.wait_for_text("nothing", 1s);
  s.send("x");
  ASSERT_TRUE(s.line_read_until("x")) << "the terminal goes on\n" << s.screen_dump();
  for (const auto& e : fs::directory_iterator(disk->folder())) {
    const std::string name = e.path().filename().string();
    if (name == "FILLER") continue;
    ADD_FAILURE() << name << " left behind, " << size_of(e.path().string()) << " bytes";
  }
}

}  // namespace
}  // namespace ferrule::e2e

// The dialing directory, hang-up and redial of the real binary: the files a
// fresh folder gets, an entry revised and dialled through the built-in modem
// to a peer on 127.0.0.1, Alt-H ending the call, Alt-Q redialling a refused
// port until it listens, and the dial line as a real line receives it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "support/e2e/net_peers.hpp"
#include "support/e2e/session.hpp"
#include "support/e2e/start.hpp"

namespace ferrule::e2e {
namespace {

using namespace std::chrono_literals;

// Alt keys through the command prefix, which no terminal keeps for itself.
std::string alt(char letter) { return std::string("\x01") + letter; }

constexpr int record_size = 128;

// Raw, so that what the peer receives is byte for byte what was typed.
SessionOptions modem_session(int port) {
  const std::string book = "555-1212  127.0.0.1:" + std::to_string(port) + "  raw\n";
  return SessionOptions{{"--com1", "modem", "--phonebook", "ferrule.phn"}, false, {}, {{"ferrule.phn", book}}};
}

std::optional<std::string> file_bytes(const Session& s, const std::string& name) {
  std::ifstream in(s.folder() + "/" + name, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

::testing::AssertionResult shows(Session& s, const std::string& text,
                                 std::chrono::milliseconds timeout = default_timeout) {
  if (s.wait_for_text(text, timeout)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no \"" << text << "\" on the screen\n" << s.screen_dump();
}

// Terminal mode on the built-in modem: the acknowledgements, then the proceed line.
void start_on_modem(Session& s) {
  ASSERT_TRUE(shows(s, "(Press Enter to continue.)"));
  s.send("\r");
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(1).starts_with(proceed); })) << s.screen_dump();
}

void open_directory(Session& s) {
  s.send(alt('d'));
  ASSERT_TRUE(shows(s, "Dial entry #:"));
}

// At the dial prompt: R, the entry, its name and number, Enter for every other question.
void revise_entry(Session& s, int entry, const std::string& name, const std::string& number) {
  s.send("R\r");
  ASSERT_TRUE(shows(s, "Revise/add entry #:"));
  s.send(std::to_string(entry) + "\r");
  ASSERT_TRUE(shows(s, "Name: "));
  s.send(name + "\r");
  ASSERT_TRUE(shows(s, "Phone number: "));
  s.send(number + "\r");
  for (const char* question : {"Communications parameters ok (y/n)? ", "Echo on (y/n)? ", "Messages on (y/n)? ",
                               "Strip/convert characters (y/n)? ", "Pacing? p=", "ok (y/n)? "}) {
    ASSERT_TRUE(shows(s, question));
    s.send("\r");
  }
  ASSERT_TRUE(shows(s, "Dial entry #:"));
  ASSERT_TRUE(shows(s, name)) << "the revised entry is listed";
}

// A fresh folder's directory with entry 1 revised to 555-1212, then dialled.
void dial_revised_entry(Session& s) {
  ASSERT_NO_FATAL_FAILURE(open_directory(s));
  ASSERT_NO_FATAL_FAILURE(revise_entry(s, 1, "LOOPBACK", "555-1212"));
  s.send("1\r");
  ASSERT_TRUE(shows(s, "===DIALING LOOPBACK"));
}

// ---- the files a fresh folder gets ----

TEST(DialingFilesTest, FreshFolderGetsTheAppendFileAtStartAndTheDirectoryAtFirstAltD) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  const std::optional<std::string> ld = file_bytes(s, "LDAPPEND.DAT");
  ASSERT_TRUE(ld) << "no LDAPPEND.DAT after start-up";
  EXPECT_EQ(*ld, "  \r\n  \r\n\x1a") << "two lines of two blanks, then the end mark";
  EXPECT_FALSE(file_bytes(s, "ferrule.dir")) << "the directory is made at its first use";

  ASSERT_NO_FATAL_FAILURE(open_directory(s));
  const std::optional<std::string> dir = file_bytes(s, "ferrule.dir");
  ASSERT_TRUE(dir) << "no ferrule.dir after Alt-D";
  ASSERT_EQ(dir->size(), 64u * record_size);
  EXPECT_EQ(dir->substr(0, 24), "INITIALIII" + std::string(14, ' '));
  // Record 2 is the dialing command, right-aligned in the 36-byte phone field, its length after it.
  const std::string dial_command = dir->substr(record_size, record_size);
  EXPECT_EQ(dial_command.substr(24, 36), std::string(32, ' ') + "ATDT");
  EXPECT_EQ(dial_command.substr(60, 2), std::string("\x04\x00", 2));
  EXPECT_EQ(dial_command.substr(104), std::string(24, '\0'));
  // Entry 1, blank: a name of dashes and the blank number.
  const std::string entry1 = dir->substr(4 * record_size, record_size);
  EXPECT_EQ(entry1.substr(0, 24), std::string(24, '-'));
  EXPECT_TRUE(entry1.substr(24, 36).ends_with("- --- --- ----")) << entry1.substr(24, 36);
  EXPECT_TRUE(shows(s, "===DIALING DIRECTORY"));
}

// ---- dialling an entry through the built-in modem ----

TEST(DirectoryDialTest, RevisedEntryReachesItsPhonebookHost) {
  NetPeer peer(PeerOptions{false});
  Session s(modem_session(peer.port()));
  ASSERT_NO_FATAL_FAILURE(start_on_modem(s));
  ASSERT_NO_FATAL_FAILURE(dial_revised_entry(s));
  ASSERT_TRUE(shows(s, "CONNECT"));
  ASSERT_TRUE(s.wait_until([&] { return peer.connected(); }));
  s.send("hello peer\r");
  EXPECT_TRUE(s.wait_until([&] { return peer.data_has("hello peer\r"); })) << ::testing::PrintToString(peer.data());
  peer.send("hello caller\r\n");
  EXPECT_TRUE(shows(s, "hello caller"));
}

TEST(DirectoryDialTest, AltHHangsUpTheCall) {
  NetPeer peer(PeerOptions{false});
  Session s(modem_session(peer.port()));
  ASSERT_NO_FATAL_FAILURE(start_on_modem(s));
  ASSERT_NO_FATAL_FAILURE(dial_revised_entry(s));
  ASSERT_TRUE(shows(s, "CONNECT"));
  s.send("bye\r");
  ASSERT_TRUE(s.wait_until([&] { return peer.data_has("bye\r"); })) << ::testing::PrintToString(peer.data());
  // The modem takes "+++" only after a second of silence from the program.
  const std::size_t had = peer.wire().size();
  ASSERT_FALSE(s.wait_until([&] { return peer.wire().size() != had; }, 1100ms))
      << ::testing::PrintToString(peer.wire());
  ASSERT_FALSE(s.wait_for_text(proceed, 0ms)) << s.screen_dump();

  s.send(alt('h'));
  EXPECT_TRUE(s.wait_until([&] { return peer.hung_up(); })) << s.screen_dump();
  EXPECT_TRUE(shows(s, proceed));
  EXPECT_FALSE(s.wait_for_text("Failed on", 0ms)) << "the escape was taken at once\n" << s.screen_dump();
  EXPECT_EQ(peer.data(), "bye\r+++") << "only the escape itself reaches the peer";
  EXPECT_TRUE(s.running());
}

TEST(DirectoryDialTest, AltQRedialsABusyNumberUntilItAnswers) {
  const int port = free_port();
  Session s(modem_session(port));
  ASSERT_NO_FATAL_FAILURE(start_on_modem(s));
  ASSERT_NO_FATAL_FAILURE(dial_revised_entry(s));
  ASSERT_TRUE(shows(s, "BUSY"));

  s.send(alt('q'));
  ASSERT_TRUE(shows(s, "===REDIALING LOOPBACK"));
  ASSERT_TRUE(shows(s, "*** LINE BUSY OR NO CARRIER ***"));
  // The next pass finds the number answering.
  NetPeer peer(PeerOptions{false, true, port});
  ASSERT_TRUE(shows(s, "CONNECTED WITH LOOPBACK", 10s));
  EXPECT_TRUE(peer.connected());
  s.send(" ");  // the alarm waits for a key
  ASSERT_TRUE(s.wait_until([&] { return s.screen_dump().find("CONNECTED WITH") == std::string::npos; }))
      << s.screen_dump();
  s.send("after redial\r");
  EXPECT_TRUE(s.wait_until([&] { return peer.data_has("after redial\r"); })) << ::testing::PrintToString(peer.data());
}

// ---- the dial line on a real line ----

TEST(DirectoryDialTest, DialLineIsTheCommandTheDigitsAndACarriageReturn) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  const std::size_t init = s.line_received().size();
  ASSERT_NO_FATAL_FAILURE(dial_revised_entry(s));
  ASSERT_TRUE(s.wait_until([&] { return s.line_received().find('\r', init) != std::string::npos; }))
      << ::testing::PrintToString(s.line_received());
  EXPECT_EQ(s.line_received().substr(init), "ATDT5551212\r");
}

}  // namespace
}  // namespace ferrule::e2e

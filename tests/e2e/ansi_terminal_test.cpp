// The ANSI terminal with the real binary, loopback only: bash behind a real
// telnet server, curses programs drawing for TERM=ansi on the line's pty, a
// board's screen from a call, and the classic reading behind its option.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e/line_peer.hpp"
#include "support/e2e/net_peers.hpp"
#include "support/e2e/session.hpp"
#include "support/e2e/start.hpp"

namespace ferrule::e2e {
namespace {

using namespace std::chrono_literals;

// Under load a host can take its time: every wait is for screen contents.
constexpr milliseconds slow = 30000ms;

int rows_containing(Session& s, const std::string& text) {
  int n = 0;
  for (int r = 1; r <= 24; ++r) n += s.row_text(r).find(text) != std::string::npos;
  return n;
}

int row_starting(Session& s, const std::string& text) {
  for (int r = 1; r <= 24; ++r)
    if (s.row_text(r).starts_with(text)) return r;
  return 0;
}

std::string padded(std::string text) {
  text.resize(80, ' ');
  return text;
}

// Terminal mode on the built-in modem, which answers commands.
void start_modem(Session& s) {
  ASSERT_TRUE(s.wait_for_text("(Press Enter to continue.)")) << s.screen_dump();
  s.send("\r");
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(1).starts_with(proceed); })) << s.screen_dump();
}

// Alt-P 4: 1200,N,8,1, as a caller of boards chooses; the modem answers again.
void eight_bits(Session& s) {
  s.send("\x1bp");
  ASSERT_TRUE(s.wait_for_text("Choose:")) << s.screen_dump();
  s.send("4");
  ASSERT_TRUE(s.wait_for_text("New parameters are: 1200,N,8,1")) << s.screen_dump();
}

int run(const std::vector<std::string>& argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// A user made for one test and removed after it, with a password of its own.
class ThrowawayUser {
 public:
  static constexpr const char* name = "ferrule-e2e";
  ThrowawayUser() {
    std::random_device random;
    for (int i = 0; i < 12; ++i) password_ += "abcdefghijkmnopqrstuvwxyz23456789"[random() % 33];
    password_ += "-E2";
    run({"userdel", "-r", "-f", name});
    made_ = run({"useradd", "-m", "-s", "/bin/bash", name}) == 0;
    FILE* chpasswd = made_ ? popen("chpasswd 2>/dev/null", "w") : nullptr;
    if (chpasswd) {
      std::fprintf(chpasswd, "%s:%s\n", name, password_.c_str());
      made_ = pclose(chpasswd) == 0;
    }
  }
  ~ThrowawayUser() { run({"userdel", "-r", "-f", name}); }
  bool made() const { return made_; }
  const std::string& password() const { return password_; }

 private:
  bool made_ = false;
  std::string password_;
};

// Debian's telnet server behind its inetd, on a loopback port of its own,
// in the foreground and stopped by its PID.
class TelnetServer {
 public:
  explicit TelnetServer(const std::string& folder) : port_(free_port()) {
    const std::string config = folder + "/inetd.conf";
    log_ = folder + "/inetd.log";
    std::ofstream(config) << "127.0.0.1:" << port_ << " stream tcp nowait root /usr/sbin/telnetd telnetd -h\n";
    pid_ = fork();
    if (pid_ == 0) {
      const int log = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(log, 1);
      dup2(log, 2);
      const std::string pidfile = "--pidfile=" + folder + "/inetd.pid";
      execl("/usr/sbin/inetutils-inetd", "inetutils-inetd", "-d", pidfile.c_str(), config.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~TelnetServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool listening() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str().find("registered") != std::string::npos;
  }
  int port() const { return port_; }

 private:
  int port_;
  pid_t pid_ = -1;
  std::string log_;
};

TEST(AnsiTelnetTest, BashShowsEveryCharacterThenLogoutAndNoCarrier) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make a throwaway user for the telnet login";
  if (access("/usr/sbin/telnetd", X_OK) != 0 || access("/usr/sbin/inetutils-inetd", X_OK) != 0)
    GTEST_SKIP() << "needs Debian's inetutils-telnetd and inetutils-inetd";
  ThrowawayUser user;
  ASSERT_TRUE(user.made()) << "useradd or chpasswd failed";
  Session s(SessionOptions{{"--com1", "modem", "--phonebook", "ferrule.phn"}, false});
  TelnetServer server(s.folder());
  ASSERT_NO_FATAL_FAILURE(start_modem(s));
  ASSERT_NO_FATAL_FAILURE(eight_bits(s));
  ASSERT_TRUE(s.wait_until([&] { return server.listening(); })) << "inetd did not start";

  s.send("ATDT127.0.0.1:" + std::to_string(server.port()) + "\r");
  ASSERT_TRUE(s.wait_for_text("login:", slow)) << s.screen_dump();
  s.send(std::string(ThrowawayUser::name) + "\r");
  ASSERT_TRUE(s.wait_for_text("Password:", slow)) << s.screen_dump();
  s.send(user.password() + "\r");
  const std::string prompt = std::string(ThrowawayUser::name) + "@";
  // The prompt comes after "\e[?2004h": every character of it shows.
  ASSERT_TRUE(s.wait_until([&] { return row_starting(s, prompt) > 0; }, slow)) << s.screen_dump();

  s.send("id\r");
  ASSERT_TRUE(s.wait_until([&] { return row_starting(s, "uid=") > 0; }, slow)) << s.screen_dump();
  const std::string id_row = s.row_text(row_starting(s, "uid="));
  EXPECT_NE(id_row.find("(" + std::string(ThrowawayUser::name) + ") gid="), std::string::npos) << s.screen_dump();

  // A line edited with Left, Right and Backspace.
  s.send("echo helo wrld");
  ASSERT_TRUE(s.wait_for_text("$ echo helo wrld", slow)) << s.screen_dump();
  s.send("\x1b[D\x1b[D\x1b[Do");
  ASSERT_TRUE(s.wait_for_text("$ echo helo world", slow)) << s.screen_dump();
  s.send("\x1b[C\x1b[C\x7fl");
  ASSERT_TRUE(s.wait_for_text("$ echo helo world", slow)) << s.screen_dump();
  s.send("\x1b[D\x1b[D\x1b[D\x1b[D\x1b[D\x1b[D\x1b[Dl");
  ASSERT_TRUE(s.wait_for_text("$ echo hello world", slow)) << s.screen_dump();
  s.send("\r");
  ASSERT_TRUE(s.wait_until([&] { return row_starting(s, "hello world ") > 0; }, slow)) << s.screen_dump();
  EXPECT_EQ(rows_containing(s, "$ echo helo"), 0) << s.screen_dump();

  // Up recalls the line before.
  s.send("\x1b[A");
  ASSERT_TRUE(s.wait_until([&] { return rows_containing(s, "$ echo hello world") == 2; }, slow)) << s.screen_dump();
  s.send(
      "\x15"
      "exit\r");  // Ctrl-U empties the line first
  ASSERT_TRUE(s.wait_until([&] { return row_starting(s, "logout") > 0; }, slow)) << s.screen_dump();
  ASSERT_TRUE(s.wait_until([&] { return row_starting(s, "NO CARRIER") > 0; }, slow)) << s.screen_dump();
  EXPECT_TRUE(s.running());
}

// A program drawing for TERM=ansi on the far end of COM1, with a pty of 80x24
// and the C locale: a PC terminal takes code page 437, not UTF-8.
std::vector<std::string> curses(const std::string& command) {
  return {"sh", "-c", "stty rows 24 cols 80; exec 2>&1; TERM=ansi LC_ALL=C; export TERM LC_ALL; exec " + command};
}

TEST(AnsiCursesTest, ViShowsTheFileRowForRow) {
  if (!LinePeer::available("vi")) GTEST_SKIP() << "needs vi (vim-tiny or vim)";
  Session s(SessionOptions{{}, true, {}, {{"small.txt", "first line\nsecond line\n\tthird, after a tab\n"}}});
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  ASSERT_NO_FATAL_FAILURE(eight_bits(s));
  s.hold_line(true);
  LinePeer vi(s.line_fd(), curses("vi -u NONE -i NONE -n small.txt"), s.folder());
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(24).find("small.txt") != std::string::npos; }, slow))
      << s.screen_dump();
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(23) == padded("~"); }, slow)) << s.screen_dump();
  EXPECT_EQ(s.row_text(1), padded("first line")) << s.screen_dump();
  EXPECT_EQ(s.row_text(2), padded("second line")) << s.screen_dump();
  EXPECT_EQ(s.row_text(3), padded("        third, after a tab")) << s.screen_dump();
  for (int r = 4; r <= 23; ++r) EXPECT_EQ(s.row_text(r), padded("~")) << "row " << r << "\n" << s.screen_dump();
  EXPECT_EQ(s.cursor(), std::make_pair(1, 1));

  // An edit: a line opened below the second, then the file written and left.
  s.send("j");
  ASSERT_TRUE(s.wait_until([&] { return s.cursor() == std::make_pair(2, 1); }, slow)) << s.screen_dump();
  s.send("ox");
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(3) == padded("x"); }, slow)) << s.screen_dump();
  s.send("\x03");  // Ctrl-C leaves insert mode
  EXPECT_EQ(s.row_text(4), padded("        third, after a tab")) << s.screen_dump();
  EXPECT_EQ(s.row_text(5), padded("~")) << s.screen_dump();
  ASSERT_TRUE(s.wait_until([&] { return s.cursor() == std::make_pair(3, 1); }, slow)) << s.screen_dump();
  s.send(":wq\r");
  EXPECT_EQ(vi.wait_exit(slow), 0) << vi.log() << s.screen_dump();
  std::ifstream written(s.folder() + "/small.txt");
  std::stringstream text;
  text << written.rdbuf();
  EXPECT_EQ(text.str(), "first line\nsecond line\nx\n\tthird, after a tab\n");
}

TEST(AnsiCursesTest, DialogDrawsItsBoxRowForRow) {
  if (!LinePeer::available("dialog")) GTEST_SKIP() << "needs dialog";
  Session s;
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  ASSERT_NO_FATAL_FAILURE(eight_bits(s));
  s.hold_line(true);
  LinePeer dialog(s.line_fd(), curses("dialog --msgbox 'Hello from dialog' 7 30"), s.folder());
  ASSERT_TRUE(s.wait_until([&] { return rows_containing(s, "Hello from dialog") == 1; }, slow)) << s.screen_dump();
  ASSERT_TRUE(s.wait_until([&] { return rows_containing(s, "<  OK  >") == 1; }, slow)) << s.screen_dump();
  // The box: 7 rows of 30 columns in the middle of 24 rows of 80, its lines
  // in the PC's line-drawing glyphs (smacs and acsc), every other row blank.
  auto line = [](const std::string& ends, const std::string& inside) {
    std::string between;
    for (int i = 0; i < 28; ++i) between += inside;
    return std::string(24, ' ') + ends.substr(0, 3) + between + ends.substr(3) + std::string(26, ' ');
  };
  auto text = [](const std::string& inside) {
    return std::string(24, ' ') + "│" + inside + std::string(28 - inside.size(), ' ') + "│" + std::string(26, ' ');
  };
  const std::vector<std::string> box{line("┌┐", "─"), text(" Hello from dialog"), text(""),       text(""),
                                     line("├┤", "─"), text("         <  OK  >"),  line("└┘", "─")};
  for (int r = 1; r <= 24; ++r) {
    const bool in_box = r >= 9 && r <= 15;
    EXPECT_EQ(s.row_text(r), in_box ? box[static_cast<std::size_t>(r - 9)] : std::string(80, ' '))
        << "row " << r << "\n"
        << s.screen_dump();
  }
  s.send("\r");
  EXPECT_EQ(dialog.wait_exit(slow), 0) << dialog.log() << s.screen_dump();
}

int terminal_color(int console_color) {
  constexpr int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return ansi[console_color & 7] + (console_color & 8);
}

TEST(AnsiBoardTest, ColoursGlyphsSavedCursorMusicThenNoCarrier) {
  NetPeer board;
  Session s(SessionOptions{{"--com1", "modem", "--phonebook", "ferrule.phn"}, false});
  ASSERT_NO_FATAL_FAILURE(start_modem(s));
  ASSERT_NO_FATAL_FAILURE(eight_bits(s));
  s.send("ATDT127.0.0.1:" + std::to_string(board.port()) + "\r");
  ASSERT_TRUE(s.wait_for_text("CONNECT")) << s.screen_dump();
  ASSERT_TRUE(s.wait_until([&] { return board.connected(); }));
  board.send(
      "\x1b[2J\x1b[H\x1b[0;1;33;44m\xc9\xcd\xcd\xcd\xcd\xcd\xcd\xbb\x1b[0m\r\n"
      "\x1b[0;1;33;44m\xba\x1b[0;36m WELL \x1b[0;1;33;44m\xba\x1b[0m\r\n"
      "\x1b[0;1;33;44m\xc8\xcd\xcd\xcd\xcd\xcd\xcd\xbc\x1b[0m\r\n"
      "Name: \x1b[s\x1b[10;1H\xb0\xb1\xb2\xdb ready\x1b[u\x1b[1;32mguest\x1b[0m\r\n"
      "\x1b[MFT160L16CDEFGAB\x0e"
      "line after music\r\n"
      "                    x\x1b[21Dy\r\n");
  ASSERT_TRUE(s.wait_until([&] { return row_starting(s, "y") > 0; })) << s.screen_dump();
  EXPECT_TRUE(s.row_text(1).starts_with("╔══════╗ ")) << s.screen_dump();
  EXPECT_TRUE(s.row_text(2).starts_with("║ WELL ║ ")) << s.screen_dump();
  EXPECT_TRUE(s.row_text(3).starts_with("╚══════╝ ")) << s.screen_dump();
  for (int col : {1, 4, 8}) {
    EXPECT_EQ(s.cell(1, col).fg, terminal_color(14)) << col;  // bright yellow on blue
    EXPECT_EQ(s.cell(1, col).bg, terminal_color(1)) << col;
  }
  EXPECT_EQ(s.cell(2, 3).fg, terminal_color(3));  // cyan
  EXPECT_TRUE(s.row_text(4).starts_with("Name: guest ")) << s.screen_dump();
  EXPECT_EQ(s.cell(4, 7).fg, terminal_color(10));
  EXPECT_TRUE(s.row_text(10).starts_with("░▒▓█ ready ")) << s.screen_dump();
  // The music is not text, and took no line away.
  EXPECT_EQ(s.row_text(5), padded("line after music")) << s.screen_dump();
  EXPECT_EQ(s.row_text(6), padded("y" + std::string(19, ' ') + "x")) << s.screen_dump();
  board.close();
  ASSERT_TRUE(s.wait_until([&] { return row_starting(s, "NO CARRIER") > 0; })) << s.screen_dump();
}

// The classic reading keeps its own screens: fixed fields, line feeds dropped,
// a carriage return ending the line; the cursor keys send GS and FS.
TEST(ClassicEmulationTest, GivesTheScreensItAlwaysGave) {
  for (const bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic" : "ansi");
    Session s(classic ? std::vector<std::string>{"--emulation", "classic"} : std::vector<std::string>{});
    ASSERT_NO_FATAL_FAILURE(start_terminal(s));
    s.line_write("\x1b[2J\x1b[1;33mbold\x1b[0m\r\nnext\rover\r\n\x1b[?2004hEND\x1b[0m");
    if (classic) {
      ASSERT_TRUE(s.wait_until([&] { return s.row_text(3) == padded("over"); })) << s.screen_dump();
      EXPECT_EQ(s.cell(1, 1).fg, terminal_color(15));  // "3m" is no colour in fixed fields
      EXPECT_EQ(s.row_text(2), padded("next"));
      EXPECT_EQ(s.row_text(4), padded("")) << "the text went into the sequence\n" << s.screen_dump();
      s.line_write("\x1b[2Jab\ncd\r");
      ASSERT_TRUE(s.wait_until([&] { return s.row_text(1) == padded("abcd"); })) << s.screen_dump();
    } else {
      ASSERT_TRUE(s.wait_until([&] { return s.row_text(3) == padded("END"); })) << s.screen_dump();
      EXPECT_EQ(s.cell(1, 1).fg, terminal_color(14));
      EXPECT_EQ(s.row_text(2), padded("over"));
    }
    s.send("\x1b[D\x1b[C");
    ASSERT_TRUE(s.line_read_until(classic ? "\x1d\x1c" : "\x1b[D\x1b[C")) << s.line_received();
  }
}

}  // namespace
}  // namespace ferrule::e2e

// ferrule --keytest on a real pseudo-terminal: every key the program uses, as
// xterm and tmux send it, must come out as the right line.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <string>
#include <vector>

#include "support/e2e/session.hpp"

namespace ferrule::e2e {
namespace {

// One key as a terminal sends it and the line it must produce; `what` only labels a failure.
struct KeyCase {
  std::string what;
  std::string bytes;
  std::string line;  // without CR LF
};

std::string csi(const std::string& body) { return "\x1b[" + body; }

// Builds the cases partly by rule and partly by hand. The expected codes are computed here, apart
// from the program, so a wrong code in its decoder shows up as a mismatch.
std::vector<KeyCase> key_table() {
  std::vector<KeyCase> t;
  const char* f_names[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10"};
  // Indexed by i - 4. The numbers are not consecutive, as 16 is skipped, so they cannot be
  // computed from the key's number.
  const char* tilde[] = {"15", "17", "18", "19", "20", "21"};  // F5-F10
  struct Mod {
    const char* prefix;
    const char* param;
    // The code of F1 with this modifier; the other nine follow in order, so Shift-F2 is 84 + 1 =
    // 85.
    int first;
  };
  const Mod mods[] = {{"", "", 59}, {"Shift-", "2", 84}, {"Ctrl-", "5", 94}, {"Alt-", "3", 104}};
  for (const Mod& m : mods) {
    for (int i = 0; i < 10; ++i) {
      const std::string name = std::string(m.prefix) + f_names[i];
      std::string bytes;
      if (i < 4) {
        // F1 to F4 end in P, Q, R and S. Plain F1 is ESC O P, while with a modifier the form
        // changes to CSI: Shift-F2 is ESC [ 1 ; 2 Q.
        const char fin = static_cast<char>('P' + i);
        bytes = *m.param ? csi(std::string("1;") + m.param + fin) : std::string("\x1bO") + fin;
      } else {
        // Plain F5 is ESC [ 15 ~ and Ctrl-F6 is ESC [ 17 ; 5 ~, which must give 94 + 5 = 99.
        bytes = csi(std::string(tilde[i - 4]) + (*m.param ? std::string(";") + m.param : "") + "~");
      }
      // tmux sends the function keys exactly as xterm does.
      t.push_back({"xterm/tmux " + name, bytes, "NUL " + std::to_string(m.first + i) + " " + name});
    }
  }
  // The codes run along each keyboard row from left to right, so X, second in the row that starts
  // at 44, is 45.
  const std::pair<const char*, int> letters[] = {{"qwertyuiop", 16}, {"asdfghjkl", 30}, {"zxcvbnm", 44}};
  for (const auto& [row, first] : letters) {
    for (int i = 0; row[i]; ++i) {
      const char lower = row[i];
      const std::string name = std::string("Alt-") + static_cast<char>(lower - 32);
      const std::string line = "NUL " + std::to_string(first + i) + " " + name;
      t.push_back({"ESC prefix " + name, std::string("\x1b") + lower, line});
      // Subtracting 32 makes an ASCII letter upper case. Both cases must give the same line, so
      // Alt with Shift or Caps Lock changes nothing.
      t.push_back({"ESC prefix shifted " + name, std::string("\x1b") + static_cast<char>(lower - 32), line});
    }
  }
  // The tenth key is the digit 0, because 10 % 10 is 0: Alt-1 is 120 and Alt-0 is 129.
  for (int d = 1; d <= 10; ++d) {
    const char digit = static_cast<char>('0' + d % 10);
    t.push_back(
        {std::string("Alt-") + digit, std::string("\x1b") + digit, "NUL " + std::to_string(119 + d) + " Alt-" + digit});
  }
  struct Nav {
    const char* name;
    // Both byte forms must lead to this one code. Where the two terminals agree, the same bytes
    // are tested twice.
    int code;
    std::string xterm, tmux;
  };
  const Nav nav[] = {
      {"Home", 71, csi("H"), csi("1~")},
      {"Up", 72, csi("A"), "\x1bOA"},
      {"PgUp", 73, csi("5~"), csi("5~")},
      {"Left", 75, csi("D"), "\x1bOD"},
      {"Right", 77, csi("C"), "\x1bOC"},
      {"End", 79, csi("F"), csi("4~")},
      {"Down", 80, csi("B"), "\x1bOB"},
      {"PgDn", 81, csi("6~"), csi("6~")},
      {"Ins", 82, csi("2~"), csi("2~")},
      {"Del", 83, csi("3~"), csi("3~")},
      {"Ctrl-End", 117, csi("1;5F"), csi("1;5F")},
      {"Ctrl-PgDn", 118, csi("6;5~"), csi("6;5~")},
      {"Ctrl-Home", 119, csi("1;5H"), csi("1;5H")},
      {"Ctrl-PgUp", 132, csi("5;5~"), csi("5;5~")},
      {"Shift-Tab", 15, csi("Z"), csi("Z")},
  };
  for (const Nav& n : nav) {
    const std::string line = "NUL " + std::to_string(n.code) + " " + n.name;
    t.push_back({std::string("xterm ") + n.name, n.xterm, line});
    // tmux in application-cursor mode sends SS3 arrows; its Home and End are the tilde forms.
    t.push_back({std::string("tmux ") + n.name, n.tmux, line});
  }
  t.push_back({"xterm application Home", "\x1bOH", "NUL 71 Home"});
  t.push_back({"xterm application End", "\x1bOF", "NUL 79 End"});
  t.push_back({"Linux console F1", "\x1b[[A", "NUL 59 F1"});
  t.push_back({"rxvt Ctrl-Home", csi("7^"), "NUL 119 Ctrl-Home"});
  // Built by count, because a "\0" literal would convert to an empty string.
  t.push_back({"Ctrl-2 sends NUL", std::string(1, '\0'), "NUL 3 Ctrl-2"});
  t.push_back({"plain letter", "a", "97 a"});
  t.push_back({"Enter", "\r", "13 Enter"});
  t.push_back({"Backspace as DEL", "\x7f", "8 Backspace"});
  t.push_back({"Ctrl-C is a key", "\x03", "3 Ctrl-C"});
  t.push_back({"UTF-8 e-acute", "\xc3\xa9", "130 \xc3\xa9"});
  // The command prefix key.
  t.push_back({"Ctrl-A x", "\x01x", "NUL 45 Alt-X"});
  // Split like this because "\x011" would be read as a single hex escape.
  t.push_back({"Ctrl-A 1",
               "\x01"
               "1",
               "NUL 59 F1"});
  t.push_back({"Ctrl-A 0",
               "\x01"
               "0",
               "NUL 68 F10"});
  // On a US keyboard "!" and ")" are the shifted 1 and 0, which is how the prefix reaches the Alt
  // digits while plain digits give function keys.
  t.push_back({"Ctrl-A !", "\x01!", "NUL 120 Alt-1"});
  t.push_back({"Ctrl-A )", "\x01)", "NUL 129 Alt-0"});
  // After the prefix, "+", "-" and "=" choose Shift, Ctrl and Alt for the function key that
  // follows: "-3" gives 94 + 2 = 96 and "=0" gives 104 + 9 = 113.
  t.push_back({"Ctrl-A + 2", "\x01+2", "NUL 85 Shift-F2"});
  t.push_back({"Ctrl-A - 3", "\x01-3", "NUL 96 Ctrl-F3"});
  t.push_back({"Ctrl-A = 0", "\x01=0", "NUL 113 Alt-F10"});
  t.push_back({"Ctrl-A ?", "\x01?", "NUL 71 Home"});
  t.push_back({"Ctrl-A <", "\x01<", "NUL 119 Ctrl-Home"});
  t.push_back({"Ctrl-A >", "\x01>", "NUL 117 Ctrl-End"});
  t.push_back({"Ctrl-A [", "\x01[", "NUL 132 Ctrl-PgUp"});
  t.push_back({"Ctrl-A ]", "\x01]", "NUL 118 Ctrl-PgDn"});
  // The key after the prefix may itself be a sequence of several bytes.
  t.push_back({"Ctrl-A PgDn", "\x01" + csi("6~"), "NUL 118 Ctrl-PgDn"});
  t.push_back({"Ctrl-A Ctrl-A", "\x01\x01", "1 Ctrl-A"});
  return t;
}

class KeyTest : public ::testing::Test {
 protected:
  KeyTest() : session_(SessionOptions{{"--keytest"}, false}) {}

  void SetUp() override {
    ASSERT_TRUE(session_.wait_for_output("q twice")) << session_.output();
    // Waits for the end of that line too, so that no rest of the introduction lands after the mark
    // taken in `expect_line`.
    ASSERT_TRUE(session_.wait_for_output("\r\n", session_.output().find("q twice"))) << session_.output();
  }

  // Sends the bytes and checks they give exactly this one line.
  void expect_line(const std::string& bytes, const std::string& line) {
    const std::size_t mark = session_.output().size();
    session_.send(bytes);
    const std::string want = line + "\r\n";
    // Waits by length and not for the text, so a wrong line is reported as soon as enough has
    // arrived. The comparison takes everything after the mark, so surplus output fails as well.
    session_.wait_until([&] { return session_.output().size() >= mark + want.size(); });
    EXPECT_EQ(session_.output().substr(mark), want);
  }

  Session session_;
};

TEST_F(KeyTest, EveryKeyDecodes) {
  // All the cases share one session, so a sequence left half decoded would spoil the next case.
  // The table must not hold two plain "q" entries in a row, which would end the program.
  for (const KeyCase& c : key_table()) {
    SCOPED_TRACE(c.what);
    expect_line(c.bytes, c.line);
  }
}

TEST_F(KeyTest, LoneEscArrivesAsEscAfterAShortWait) {
  // The line for ESC has to arrive before the next bytes are sent, so the following ESC x starts
  // afresh.
  expect_line("\x1b", "27 ESC");
  expect_line("\x1bx", "NUL 45 Alt-X");  // ESC and the letter together are still Alt
  expect_line("\x1b", "27 ESC");
}

TEST_F(KeyTest, QTwiceInARowEndsWithStatusZero) {
  expect_line("q", "113 q");
  // The x between them breaks the pair, so the second q must not end the program; only the q sent
  // straight after it does.
  expect_line("x", "120 x");
  expect_line("q", "113 q");
  EXPECT_TRUE(session_.running());
  expect_line("q", "113 q");
  EXPECT_EQ(session_.wait_exit(), 0) << session_.screen_dump();
}

// Cooked mode as the pty started; raw while the key test runs.
bool cooked(const std::optional<termios>& t) { return t && (t->c_lflag & ICANON) && (t->c_lflag & ECHO); }

TEST_F(KeyTest, TerminalIsRawWhileRunningAndRestoredAfterQq) {
  // `SetUp` has already seen the introduction, so the program has had the terminal by now.
  // `cooked` is also false when the modes cannot be read.
  EXPECT_FALSE(cooked(session_.terminal_modes()));
  session_.send("qq");
  ASSERT_EQ(session_.wait_exit(), 0) << session_.output();
  EXPECT_TRUE(cooked(session_.terminal_modes()));
}

TEST_F(KeyTest, TerminalIsRestoredWhenTerminated) {
  session_.signal(SIGTERM);
  ASSERT_EQ(session_.wait_exit(), 128 + SIGTERM);
  EXPECT_TRUE(cooked(session_.terminal_modes()));
}

TEST_F(KeyTest, ScreenShowsTheLines) {
  // `expect_line` looks at the raw output; the check after it looks at the screen that this output
  // draws.
  expect_line("\x1b[1;5H", "NUL 119 Ctrl-Home");
  EXPECT_TRUE(session_.wait_for_text("NUL 119 Ctrl-Home")) << session_.screen_dump();
}

}  // namespace
}  // namespace ferrule::e2e

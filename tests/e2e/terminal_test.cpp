// The terminal on a real pseudo-terminal: start-up screens, the line in both
// directions, the command keys of terminal mode and the ways the program ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/e2e/line_peer.hpp"
#include "support/e2e/payload.hpp"
#include "support/e2e/session.hpp"
#include "support/e2e/start.hpp"

namespace ferrule::e2e {
namespace {

using namespace std::chrono_literals;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Pads a text of single-column characters (ASCII, or UTF-8 of one cell each) to `width` cells.
std::string pad(const std::string& text, int width) {
  int cells = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++cells;
  return text + std::string(static_cast<std::size_t>(width > cells ? width - cells : 0), ' ');
}

// The code page 437 glyphs the boxes use, as the console shows them.
const std::string dbl_h = "\u2550";     // 205
const std::string vbar = "\u2502";      // 179
const std::string sgl_h = "\u2500";     // 196
const std::string top_l = "\u2552";     // 213
const std::string top_r = "\u2555";     // 184
const std::string bot_l = "\u2558";     // 212
const std::string bot_r = "\u255B";     // 190
const std::string tee_l = "\u251C";     // 195
const std::string tee_r = "\u2524";     // 180
const std::string up_arrow = "\u2191";  // 24

const std::string help_line = "^PrtSc=prnt  Alt- T=tran R=recv V=view D=dial E=echo M=mesg X=exit <Home>=Help";
const std::string blank38(38, ' ');

// Names each case of a table after its `what`.
struct CaseName {
  template <class P>
  std::string operator()(const ::testing::TestParamInfo<P>& i) const {
    return i.param.what;
  }
};

// Reverse video with the default colours is black on white; the console may
// also use the reverse attribute.
bool reversed(const CellInfo& c) { return c.reverse ? !(c.fg == 0 && c.bg == 7) : (c.fg == 0 && c.bg == 7); }

int row_of(Session& s, std::string_view text) {
  for (int r = 1; r <= Session::rows; ++r)
    if (s.row_text(r).find(text) != std::string::npos) return r;
  return 0;
}

// Past the acknowledgements page to terminal mode: "===Proceed ..." on row 1;
// the modem's initialisation is empty, so nothing has gone out on the line.
class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_terminal(session_)); }

  // Waits until the row reads exactly `want` (80 columns).
  void expect_row(int row, const std::string& want) {
    session_.wait_until([&] { return session_.row_text(row) == want; }, 2000ms);
    EXPECT_EQ(session_.row_text(row), want) << "row " << row << "\n" << session_.screen_dump();
  }

  // True if nothing more than `already` bytes arrives on the line within `quiet`.
  bool line_stays_at(std::size_t already, std::chrono::milliseconds quiet) {
    return !session_.wait_until([&] { return session_.line_received().size() > already; }, quiet);
  }

  Session session_;
};

// ---- start-up ----

TEST(StartupTest, AcknowledgementsPageEndsWithoutLineEndAndWaitsForAKey) {
  Session s;
  ASSERT_TRUE(s.wait_for_text("(Press Enter to continue.)")) << s.screen_dump();
  // No line end after the prompt: the cursor stays just behind it.
  int prompt_row = 0;
  for (int r = 1; r <= Session::rows; ++r)
    if (s.row_text(r).find("(Press Enter to continue.)") != std::string::npos) prompt_row = r;
  const auto [row, col] = s.cursor();
  EXPECT_EQ(row, prompt_row);
  EXPECT_EQ(col, static_cast<int>(s.row_text(prompt_row).find("(Press Enter to continue.)") + 27)) << s.screen_dump();
  // Nothing goes on: no title screen and no serial line until a key.
  EXPECT_FALSE(s.wait_for_text("MAKE SURE", 500ms)) << s.screen_dump();
  EXPECT_EQ(s.line_received(), "");
}

struct AnyKeyCase {
  std::string what;
  std::string bytes;
};
void PrintTo(const AnyKeyCase& c, std::ostream* os) { *os << c.what; }

class AcknowledgementKeyTest : public ::testing::TestWithParam<AnyKeyCase> {};

TEST_P(AcknowledgementKeyTest, AnyKeyLeadsToTheTitleAndIsDiscarded) {
  Session s;
  ASSERT_TRUE(s.wait_for_text("(Press Enter to continue.)")) << s.screen_dump();
  s.send(GetParam().bytes);
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(1).starts_with(proceed); })) << s.screen_dump();
  EXPECT_TRUE(s.wait_for_text("MAKE SURE THAT YOUR MODEM IS ON")) << s.screen_dump();
  EXPECT_EQ(s.row_text(1).find("Press Enter"), std::string::npos);
  // The key is not typed text, and an empty modem_init sends nothing, not even
  // a CR (which a board's console would take as "run the last command again").
  EXPECT_TRUE(!s.wait_until([&] { return !s.line_received().empty(); }, 500ms))
      << ::testing::PrintToString(s.line_received());
  EXPECT_EQ(s.line_received(), "");
}

INSTANTIATE_TEST_SUITE_P(Keys, AcknowledgementKeyTest,
                         ::testing::Values(AnyKeyCase{"Enter", "\r"}, AnyKeyCase{"Letter", "q"},
                                           AnyKeyCase{"Space", " "}, AnyKeyCase{"F1", "\x1bOP"},
                                           AnyKeyCase{"AltX", "\x1bx"}),
                         CaseName());

// The title screen as laid out: the warning from column 39 in reverse video,
// the box in columns 39 to 78, the eighteen lines at their columns.
TEST_F(TerminalTest, TitleScreenAsLaidOut) {
  std::vector<std::string> golden(26);
  golden[1] = pad(proceed, 38) + "     MAKE SURE THAT YOUR MODEM IS ON    " + "  ";
  golden[2] = std::string(80, ' ');
  golden[3] = blank38 + top_l + repeat(dbl_h, 38) + top_r + "  ";
  const std::pair<int, std::string> lines[] = {
      {4, std::string(6, ' ') + "=====   FERRULE III    ====="},
      {5, std::string(8, ' ') + "COLOR - MUSIC - WINDOWS"},
      {6, ""},
      {7, std::string(7, ' ') + "Communications Program for"},
      {8, std::string(7, ' ') + "The IBM Personal Computer"},
      {12, std::string(16, ' ') + "- - - -"},
      {13, std::string(8, ' ') + "Additional modifications"},
      {14, std::string(12, ' ') + "by many people."},
      {16, ""},
      {17, std::string(1, ' ') + "Press: <Home> for command summary"},
      {18, std::string(8, ' ') + "<Alt>-A for I.B.M."},
      {19, std::string(16, ' ') + "3101 Operation"},
      {20, std::string(8, ' ') + "<Alt>-E if you can't see"},
      {21, std::string(15, ' ') + "your keyboard input"},
      {22, std::string(8, ' ') + "<Ctr>-Home for Split"},
      {23, std::string(14, ' ') + "Screen Operation"},
  };
  for (const auto& [row, text] : lines)
    golden[static_cast<std::size_t>(row)] = blank38 + vbar + pad(text, 38) + vbar + "  ";
  golden[9] = golden[15] = blank38 + vbar + repeat(sgl_h, 38) + vbar + "  ";
  golden[24] = blank38 + bot_l + repeat(dbl_h, 38) + bot_r + "  ";
  golden[25] = " " + help_line + " ";

  for (int r = 1; r <= 25; ++r) {
    if (r == 10 || r == 11) continue;  // the author's credit, worded freely
    expect_row(r, golden[static_cast<std::size_t>(r)]);
  }
  for (int r : {10, 11}) {
    const std::string text = session_.row_text(r);
    EXPECT_TRUE(text.starts_with(blank38 + vbar)) << "row " << r << "\n" << session_.screen_dump();
    EXPECT_TRUE(text.ends_with(vbar + "  ")) << "row " << r << "\n" << session_.screen_dump();
    EXPECT_NE(text.substr(38 + vbar.size(), 38), blank38) << "row " << r << " has no credit";
  }

  for (int c = 39; c <= 78; ++c) EXPECT_TRUE(reversed(session_.cell(1, c))) << "row 1 column " << c;
  for (int c = 1; c <= 14; ++c) EXPECT_FALSE(reversed(session_.cell(1, c))) << "row 1 column " << c;
  for (int r = 3; r <= 24; ++r) {
    EXPECT_FALSE(reversed(session_.cell(r, 39))) << "box row " << r;
    EXPECT_FALSE(reversed(session_.cell(r, 45))) << "box row " << r;
  }
  EXPECT_FALSE(reversed(session_.cell(25, 1)));
  for (int c = 2; c <= 79; ++c) EXPECT_TRUE(reversed(session_.cell(25, c))) << "row 25 column " << c;
  EXPECT_FALSE(reversed(session_.cell(25, 80)));
  // Received text starts at row 2, column 1.
  EXPECT_EQ(session_.cursor(), std::make_pair(2, 1)) << session_.screen_dump();
}

// ---- the line in both directions ----

struct TypedCase {
  std::string what;
  std::string keys;  // as the terminal sends them
  std::string line;  // as the remote receives them
};
void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.what; }

class TypedTextTest : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedTextTest, ReachesTheLineUnchangedAndIsNotEchoed) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  const std::string before = s.row_text(2);
  s.send(GetParam().keys);
  const std::string want = GetParam().line;
  s.wait_until([&] { return s.line_received().size() >= want.size(); });
  EXPECT_EQ(s.line_received(), want);
  // Echo is off by default: the screen shows nothing of it.
  EXPECT_EQ(s.row_text(2), before) << s.screen_dump();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TypedTextTest,
    ::testing::Values(TypedCase{"Printable", "hello, World 0123 ~!@#$%^&*()_+{}|:\"<>?",
                                "hello, World 0123 ~!@#$%^&*()_+{}|:\"<>?"},
                      TypedCase{"EnterIsCarriageReturnOnly", "AT\r", "AT\r"},
                      TypedCase{"ControlCharacters", "\x03\x02\x11\x13\x09", "\x03\x02\x11\x13\x09"},
                      TypedCase{"Cp437Letters", "\xc3\xa9\xc3\xbc", "\x82\x81"},
                      TypedCase{"CursorKeysSendTheAnsiCodes", "\x1b[D\x1b[C\x1b[A\x1b[B", "\x1b[D\x1b[C\x1b[A\x1b[B"}),
    CaseName());

struct BackspaceCase {
  std::string what;
  std::vector<std::string> args;
  std::string line;  // for "ab", Backspace, "c", Delete
};
void PrintTo(const BackspaceCase& c, std::ostream* os) { *os << c.what; }

class BackspaceTest : public ::testing::TestWithParam<BackspaceCase> {};

// The terminal's Backspace sends DEL and its Delete ESC [3~; the line gets
// what the host erases with.
TEST_P(BackspaceTest, SendsWhatTheOptionSaysAndDeleteSendsDel) {
  Session s(GetParam().args);
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  s.send(
      "ab\x7f"
      "c\x1b[3~");
  const std::string want = GetParam().line;
  s.wait_until([&] { return s.line_received().size() >= want.size(); });
  EXPECT_EQ(s.line_received(), want);
}

INSTANTIATE_TEST_SUITE_P(Options, BackspaceTest,
                         ::testing::Values(BackspaceCase{"Default", {}, "ab\bc\x7f"},
                                           BackspaceCase{"Bs", {"--backspace", "bs"}, "ab\bc\x7f"},
                                           BackspaceCase{"Del",
                                                         {"--backspace=del"},
                                                         "ab\x7f"
                                                         "c\x7f"}),
                         CaseName());

// A login prompt on a Unix tty, whose line discipline erases with DEL: a typo
// corrected with Backspace reaches it corrected only with --backspace del.
TEST(BackspaceLoginTest, AUnixTtyTakesTheCorrectionWithDel) {
  for (const bool del : {false, true}) {
    SCOPED_TRACE(del ? "--backspace del" : "default");
    Session s(del ? std::vector<std::string>{"--backspace", "del"} : std::vector<std::string>{});
    ASSERT_NO_FATAL_FAILURE(start_terminal(s));
    const std::string folder = s.folder() + "/host";
    std::filesystem::create_directories(folder);
    s.hold_line(true);
    LinePeer login(s.line_fd(),
                   {"sh", "-c", "stty sane -echo; printf 'login: '; IFS= read -r name; printf %s \"$name\" > name.txt"},
                   folder);
    ASSERT_TRUE(s.wait_for_text("login: ")) << s.screen_dump();
    s.send("roox\x7ft\r");
    ASSERT_EQ(login.wait_exit(5s), 0) << login.log();
    EXPECT_EQ(file_bytes(folder + "/name.txt"), del ? "root" : "roox\bt");
  }
}

TEST_F(TerminalTest, ReceivedLinesShowFromRowTwo) {
  session_.line_write("hello\r\n");
  expect_row(2, pad("hello", 80));
  session_.wait_until([&] { return session_.cursor() == std::make_pair(3, 1); }, 2000ms);
  EXPECT_EQ(session_.cursor(), std::make_pair(3, 1)) << session_.screen_dump();
  // The next line overwrites the title box from the left; the rest of the box stays.
  session_.line_write("world\r\n");
  session_.wait_until([&] { return session_.row_text(3).starts_with("world"); }, 2000ms);
  EXPECT_TRUE(session_.row_text(3).starts_with("world ")) << session_.screen_dump();
  EXPECT_EQ(session_.cell(3, 39).text, top_l) << session_.screen_dump();
  // A line feed alone moves down and keeps the column.
  session_.line_write("ab\ncd\r");
  session_.wait_until([&] { return session_.row_text(5).starts_with("  cd"); }, 2000ms);
  EXPECT_TRUE(session_.row_text(4).starts_with("ab ")) << session_.screen_dump();
  EXPECT_TRUE(session_.row_text(5).starts_with("  cd ")) << session_.screen_dump();
}

// ---- command keys ----

TEST_F(TerminalTest, HomeDrawsTheCommandSummaryInColumns39To78) {
  session_.line_write("hello\r\n");
  expect_row(2, pad("hello", 80));
  session_.send("\x1b[H");
  std::vector<std::string> box(25);
  box[1] = top_l + repeat(dbl_h, 38) + top_r;
  box[2] = vbar + "  ===FERRULE III  COMMAND SUMMARY===  " + vbar;
  box[3] = tee_l + repeat(sgl_h, 38) + tee_r;
  box[4] = vbar + " " + up_arrow + pad(" PrtSc Print Screen Contents", 36) + vbar;
  const char* entries[] = {
      " ^PrtSc Continuous Printout (^PgUp)",    " XMODEM '=x'  Pacing '=p'  Binary '=b'",
      " Shft-TAB  Set/Clear Temp Alt Keys",     " Alt-A  3101 Terminal Emulation",
      " Alt-C  Clearscreen   Alt-D  Dial Nmbr", " Alt-E  Echo Toggle   Alt-F  Defaults",
      " Alt-G  New Sub Dir   Alt-H  Hang up",   " Alt-I  Set Alt-1/0 from file",
      " Alt-K  Set/Clear Func Keys (Alt-J)",    " Alt-L  Change Default Drive",
      " Alt-M  Messages     Alt-P  Com Parms",  " Alt-Q  Redial Nmbr  Alt-R  Recv File",
      " Alt-S  Screendump   Alt-T  Xmit File",  " Alt-U  Unload Alt-1/0 to file",
      " Alt-V  View File    Alt-W  Mrgn Alarm", " Alt-X  eXit to DOS",
      " Alt-Y  Delete a File    Alt-Z  Time",   " ? @ Alt-T -R -V shows Free Disk Space",
      "Ctrl-End = Send Sustained Break Signal",
  };
  for (int i = 0; i < 19; ++i) box[static_cast<std::size_t>(5 + i)] = vbar + pad(entries[i], 38) + vbar;
  box[24] = bot_l + repeat(dbl_h, 38) + bot_r;

  // Columns 1 to 38 keep the terminal text: row 1 the proceed line, row 2 what came in.
  std::vector<std::string> left(25, blank38);
  left[1] = pad(proceed, 38);
  left[2] = pad("hello", 38);
  for (int pass = 1; pass <= 2; ++pass) {  // twice draws the same box again
    SCOPED_TRACE("Home pressed " + std::to_string(pass) + " time(s)");
    if (pass == 2) session_.send("\x1b[H");
    for (int r = 1; r <= 24; ++r)
      expect_row(r, left[static_cast<std::size_t>(r)] + box[static_cast<std::size_t>(r)] + "  ");
    expect_row(25, " " + help_line + " ");
    // The cursor goes back where it was, and received text carries on there.
    EXPECT_EQ(session_.cursor(), std::make_pair(3, 1)) << session_.screen_dump();
  }
  session_.line_write("after");
  session_.wait_until([&] { return session_.row_text(3).starts_with("after"); }, 2000ms);
  EXPECT_EQ(session_.row_text(3), pad("after", 38) + box[3] + "  ") << session_.screen_dump();
  // Nothing went out on the line.
  EXPECT_EQ(session_.line_received(), "");
}

TEST_F(TerminalTest, AltEToggleEchoesTypedText) {
  session_.send(
      "\x1b"
      "e");
  ASSERT_TRUE(session_.wait_for_text("===ECHO ON===")) << session_.screen_dump();
  // A line end before the message, one after it.
  EXPECT_TRUE(session_.row_text(3).starts_with("===ECHO ON===")) << session_.screen_dump();
  session_.wait_until([&] { return session_.cursor() == std::make_pair(4, 1); }, 2000ms);
  EXPECT_EQ(session_.cursor(), std::make_pair(4, 1)) << session_.screen_dump();
  session_.send("abc");
  ASSERT_TRUE(session_.line_read_until("abc"));
  EXPECT_EQ(session_.line_received(), "abc");
  expect_row(4, pad("abc", 38) + session_.row_text(4).substr(38));
  EXPECT_TRUE(session_.row_text(4).starts_with("abc ")) << session_.screen_dump();

  session_.send(
      "\x1b"
      "E");  // the shifted letter is the same key
  ASSERT_TRUE(session_.wait_for_text("===ECHO OFF===")) << session_.screen_dump();
  const std::string shown = session_.row_text(session_.cursor().first);
  session_.send("xyz");
  ASSERT_TRUE(session_.line_read_until("xyz"));
  EXPECT_EQ(session_.row_text(session_.cursor().first), shown) << session_.screen_dump();
}

TEST_F(TerminalTest, SplitScreenSendsTheTypedLineWhenEnterIsPressed) {
  session_.send("\x1b[1;5H");
  ASSERT_TRUE(session_.wait_for_text("===Split Screen Operation On")) << session_.screen_dump();
  session_.wait_until([&] { return session_.cursor() == std::make_pair(25, 1); }, 2000ms);
  EXPECT_EQ(session_.cursor(), std::make_pair(25, 1)) << session_.screen_dump();
  session_.send("ATDT");
  session_.wait_until([&] { return session_.row_text(25).starts_with("ATDT"); }, 2000ms);
  EXPECT_TRUE(session_.row_text(25).starts_with("ATDT")) << session_.screen_dump();
  EXPECT_TRUE(line_stays_at(0, 400ms)) << "sent before Enter: " << session_.line_received();
  session_.send("\r");
  ASSERT_TRUE(session_.line_read_until("ATDT\r")) << session_.line_received();
  EXPECT_EQ(session_.line_received(), "ATDT\r");
  // The typing line is blanked once the line has gone.
  session_.wait_until([&] { return !session_.row_text(25).starts_with("ATDT"); }, 2000ms);
  EXPECT_FALSE(session_.row_text(25).starts_with("ATDT")) << session_.screen_dump();

  // ESC discards the line being typed.
  session_.send("junk");
  ASSERT_TRUE(session_.wait_until([&] { return session_.row_text(25).starts_with("junk"); })) << session_.screen_dump();
  session_.send("\x1b");  // alone: ESC and a letter together would be an Alt key
  ASSERT_TRUE(session_.wait_until([&] {
    return session_.row_text(25).starts_with("    ") && session_.cursor() == std::make_pair(25, 1);
  })) << session_.screen_dump();
  session_.send("ok\r");
  ASSERT_TRUE(session_.line_read_until("ok\r")) << session_.line_received();
  EXPECT_EQ(session_.line_received(), "ATDT\rok\r");

  session_.send("\x1b[1;5H");
  EXPECT_TRUE(session_.wait_for_text("===Split Screen Operation Off")) << session_.screen_dump();
  session_.send("z");
  ASSERT_TRUE(session_.line_read_until("ok\rz"));
}

// ---- leaving the program ----

bool cooked(const std::optional<termios>& t) { return t && (t->c_lflag & ICANON) && (t->c_lflag & ECHO); }

struct ExitAnswer {
  std::string what;
  std::string key;
  bool exits;
};
void PrintTo(const ExitAnswer& c, std::ostream* os) { *os << c.what; }

class ExitAnswerTest : public ::testing::TestWithParam<ExitAnswer> {};

TEST_P(ExitAnswerTest, AltXAsksAndOnlyYLeaves) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  s.send("\x1bx");
  ASSERT_TRUE(s.wait_for_text("Do you want to do this (y/n)?")) << s.screen_dump();
  EXPECT_TRUE(s.row_text(1).starts_with("===EXIT TO DOS===")) << s.screen_dump();
  EXPECT_TRUE(s.row_text(3).starts_with("WARNING!  If you proceed you will terminate the program.")) << s.screen_dump();
  s.send(GetParam().key);
  if (GetParam().exits) {
    ASSERT_EQ(s.wait_exit(), 0) << s.screen_dump();
    EXPECT_TRUE(s.wait_for_text("Have a good day!")) << s.screen_dump();
    bool found = false;
    for (int r = 1; r <= Session::rows; ++r) {
      if (s.row_text(r).starts_with(std::string(32, ' ') + "Have a good day!")) found = true;
    }
    EXPECT_TRUE(found) << "the greeting stands at column 33\n" << s.screen_dump();
    EXPECT_TRUE(s.wait_for_text("(returning to DOS)")) << s.screen_dump();
    EXPECT_TRUE(cooked(s.terminal_modes()));
  } else {
    ASSERT_TRUE(s.wait_for_text(proceed)) << s.screen_dump();
    EXPECT_FALSE(s.wait_exit(300ms).has_value());
    // The screen is not redrawn: the question stays above "===Proceed ...".
    EXPECT_TRUE(s.row_text(1).starts_with("===EXIT TO DOS===")) << s.screen_dump();
    EXPECT_GT(row_of(s, proceed), row_of(s, "Do you want to do this (y/n)?")) << s.screen_dump();
    EXPECT_EQ(row_of(s, "MAKE SURE"), 0) << s.screen_dump();
    s.send("still here");
    EXPECT_TRUE(s.line_read_until("still here")) << s.line_received();
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, ExitAnswerTest,
                         ::testing::Values(ExitAnswer{"LowerY", "y", true}, ExitAnswer{"UpperY", "Y", true},
                                           ExitAnswer{"N", "n", false}, ExitAnswer{"Enter", "\r", false},
                                           ExitAnswer{"OtherLetter", "x", false}),
                         CaseName());

// The remote reads nothing: the pty's buffer fills, then the send queue, and
// the rest of the paste waits in the program, which goes on working.
TEST_F(TerminalTest, APasteTheLineDoesNotTakeLeavesTheTerminalWorkingAndAltXLeavesPromptly) {
  session_.hold_line(true);
  session_.send(std::string(60000, 'p'));  // well past what the pty holds
  session_.send(
      "\x1b"
      "e");
  ASSERT_TRUE(session_.wait_for_text("===ECHO ON===")) << session_.screen_dump();
  session_.line_write("hello from the remote");
  ASSERT_TRUE(session_.wait_for_text("hello from the remote")) << session_.screen_dump();

  session_.send("\x1bx");
  ASSERT_TRUE(session_.wait_for_text("Do you want to do this (y/n)?")) << session_.screen_dump();
  const auto asked = std::chrono::steady_clock::now();
  session_.send("y");
  ASSERT_EQ(session_.wait_exit(), 0) << session_.screen_dump();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 4s) << "close gives up on a line that takes nothing";
  EXPECT_TRUE(cooked(session_.terminal_modes()));
}

const char* const no_port = "*** This program requires that you have a serial port.";

void expect_goodbye_after_no_port(Session& s) {
  ASSERT_TRUE(s.wait_for_text("(Press Enter to continue.)")) << s.screen_dump();
  s.send("\r");
  const auto status = s.wait_exit();
  ASSERT_TRUE(status.has_value()) << s.screen_dump();
  EXPECT_NE(*status, 0);
  EXPECT_TRUE(s.wait_for_text(no_port)) << s.screen_dump();
  EXPECT_TRUE(s.wait_for_text("Have a good day!")) << s.screen_dump();
  EXPECT_TRUE(s.wait_for_text("(returning to DOS)")) << s.screen_dump();
  EXPECT_TRUE(cooked(s.terminal_modes()));
}

TEST(NoSerialPortTest, NoneSaysSoAndLeavesWithAFailureStatus) {
  Session s(SessionOptions{{"--com1", "none"}, false});
  ASSERT_NO_FATAL_FAILURE(expect_goodbye_after_no_port(s));
}

// COM1 held by someone else: the same message, and a line naming the device and why.
struct HeldCase {
  std::string what;
  bool lock_file;  // a UUCP lock file with a live PID, or else flock on the device
  std::string reason;
};
void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.what; }

class HeldPortTest : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldPortTest, HeldDeviceIsNamedWithTheReason) {
  Session s;
  ASSERT_TRUE(s.wait_for_text("(Press Enter to continue.)")) << s.screen_dump();
  // The program opens the line only after the acknowledgements page, so taking it now is in time.
  int holder = -1;
  std::string lock_path;
  if (GetParam().lock_file) {
    const std::string name = "LCK.." + s.com1_path().substr(5, std::string::npos);
    std::string folder = ::access("/var/lock", W_OK | X_OK) == 0 ? "/var/lock" : "/run/lock";
    if (::access(folder.c_str(), W_OK | X_OK) != 0) GTEST_SKIP() << "no writable lock folder";
    std::string n = name;
    for (std::size_t i = 5; i < n.size(); ++i)
      if (n[i] == '/') n[i] = '_';
    lock_path = folder + "/" + n;
    FILE* f = std::fopen(lock_path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "%10d\n", static_cast<int>(::getpid()));
    std::fclose(f);
  } else {
    holder = ::open(s.com1_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  }
  s.send("\r");
  const auto status = s.wait_exit();
  if (holder >= 0) ::close(holder);
  std::string lock_text;
  if (!lock_path.empty()) {
    // Our lock file must still be there: a live holder's lock is not taken over.
    EXPECT_TRUE(std::filesystem::exists(lock_path));
    std::filesystem::remove(lock_path);
  }
  ASSERT_TRUE(status.has_value()) << s.screen_dump();
  EXPECT_NE(*status, 0);
  const int message_row = row_of(s, no_port);
  ASSERT_GT(message_row, 0) << s.screen_dump();
  const std::string detail = s.row_text(message_row + 1);
  EXPECT_NE(detail.find(s.com1_path()), std::string::npos) << s.screen_dump();
  EXPECT_NE(detail.find(GetParam().reason), std::string::npos) << s.screen_dump();
  EXPECT_TRUE(s.wait_for_text("Have a good day!")) << s.screen_dump();
  EXPECT_TRUE(cooked(s.terminal_modes()));
}

INSTANTIATE_TEST_SUITE_P(Holders, HeldPortTest,
                         ::testing::Values(HeldCase{"Flock", false, "in use"},
                                           HeldCase{"LockFileWithLivePid", true,
                                                    "in use by process " + std::to_string(::getpid())}),
                         CaseName());

TEST_F(TerminalTest, PastedSymbolsWithControlGlyphsAreRefusedNotSent) {
  const std::size_t before = session_.line_received().size();
  session_.send("a\u2022b\u266Ac\u25D8d\u2192e");  // bullet, note, inverse bullet, right arrow
  ASSERT_TRUE(session_.line_read_until("e")) << session_.line_received();
  EXPECT_EQ(session_.line_received().substr(before), "abcde");
}

// ---- a printer that cannot be had ----

struct PrinterCase {
  std::string what;
  std::string destination;
  std::string reason;  // on row 25
};
void PrintTo(const PrinterCase& c, std::ostream* os) { *os << c.what; }

class UnavailablePrinterTest : public ::testing::TestWithParam<PrinterCase> {};

TEST_P(UnavailablePrinterTest, IsCheckPrinterWithTheReasonAndTheTerminalGoesOn) {
  Session s({"--printer", GetParam().destination});
  ASSERT_NO_FATAL_FAILURE(start_terminal(s));
  s.send("\x1b[5;5~");  // Ctrl-PgUp: printer echo
  ASSERT_TRUE(s.wait_for_text("===PRINTOUT ON===")) << s.screen_dump();
  // A command may still be starting when echo goes on: its end shows at the next line.
  for (int i = 0; i < 20 && row_of(s, "<<CHECK PRINTER>>") == 0; ++i) {
    s.line_write("remote" + std::to_string(i) + "\r\n");
    s.wait_for_text("<<CHECK PRINTER>>", 250ms);
  }
  ASSERT_TRUE(s.wait_for_text("<<CHECK PRINTER>>")) << s.screen_dump();
  EXPECT_TRUE(s.wait_until([&] { return s.row_text(25).find(GetParam().reason) != std::string::npos; }))
      << s.screen_dump();
  EXPECT_EQ(row_of(s, "Please check your printer"), 0) << s.screen_dump();
  s.line_write("still here\r\n");
  EXPECT_TRUE(s.wait_for_text("still here")) << s.screen_dump();
  s.send("k");
  EXPECT_TRUE(s.line_read_until("k")) << "typing goes on to the line";
  EXPECT_TRUE(s.running());
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, UnavailablePrinterTest,
    ::testing::Values(PrinterCase{"CommandThatEnds", "|false", "the command ended (exit status 1)"},
                      PrinterCase{"FolderThatDoesNotExist", "no-such-folder/out.prn", "No such file or directory"}),
    CaseName{});

}  // namespace
}  // namespace ferrule::e2e

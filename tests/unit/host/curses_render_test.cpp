// The terminal renderer on a pseudo-terminal: what it sends is read from the
// master side and searched for the glyphs, colours and messages expected.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/process/exit_guard.hpp"
#include "host/terminal/curses_console.hpp"
#include "support/pty_pair.hpp"

namespace ferrule::host {
namespace {

using namespace std::chrono_literals;

struct NoKeys : Keyboard {
  Key poll() override { return {}; }
  Key wait() override {
    ADD_FAILURE() << "the renderer asked for a key";
    return Key::character('\r');
  }
};

// A pty pair whose master side is drained into `output` by a reader thread.
class PtyTerminal {
 public:
  PtyTerminal(int rows, int cols) {
    const fake::PtyPair pair = fake::open_pty_pair({.open_slave = true});
    master_ = pair.master;
    slave_ = pair.slave;
    if (master_ < 0) return;
    resize(rows, cols);
    reader_ = std::thread([this] { drain(); });
  }
  ~PtyTerminal() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  int slave() const { return slave_; }
  void resize(int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(master_, TIOCSWINSZ, &ws);
  }
  // Waits on the pty (with a deadline) until everything sent so far holds `text`.
  bool wait_for(const std::string& text, std::chrono::milliseconds limit = 3000ms) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return output_.find(text, mark_) != std::string::npos; });
  }
  // Later waits only look at what arrives after this point.
  void mark() {
    std::lock_guard lock(mutex_);
    mark_ = output_.size();
  }
  std::string output() {
    std::lock_guard lock(mutex_);
    return output_;
  }

 private:
  void drain() {
    char buf[4096];
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      // Reading happens outside the lock, which is held just for the append, so a waiting test is
      // not blocked while the reader is in poll() or read().
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      std::lock_guard lock(mutex_);
      output_.append(buf, static_cast<std::size_t>(n));
      arrived_.notify_all();
    }
  }

  int master_ = -1;
  int slave_ = -1;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string output_;
  std::size_t mark_ = 0;
};

class CursesRenderTest : public ::testing::Test {
 protected:
  // Input and output both use the slave side. Printing the last screen is turned off so that
  // closing the console adds no second copy of the text to the output under test.
  CursesOptions options() const {
    CursesOptions o;
    o.in_fd = term.slave();
    o.out_fd = term.slave();
    o.term = "xterm-256color";
    o.print_last_screen = false;
    return o;
  }
  void SetUp() override { ASSERT_TRUE(term.ok()) << "no pseudo-terminal"; }

  // Consoles are locals of the test bodies, so they are destroyed before this member and can still
  // restore the terminal through an open slave descriptor.
  PtyTerminal term{25, 80};
  NoKeys keys;
};

TEST_F(CursesRenderTest, DrawsGlyphsAsUnicodeInPcColours) {
  CursesConsole console(keys, {}, options());
  console.set_colors(14, 1);  // yellow on blue: bright colour 11 and colour 4 of the terminal
  console.locate(2, 1);
  // These are code page 437 bytes: 0x01 is the smiley, 0xC9 0xCD 0xBB draw the top of a
  // double-line box, and 0xB0 and 0xDB are the light shade and the full block.
  console.write("\x01 \xc9\xcd\xbb \xb0\xdb");
  console.present();
  EXPECT_TRUE(term.wait_for("☺ ╔═╗ ░█")) << term.output();
  // Bright colour 11 is sent as 90 + (11 - 8) = 93, and background 4 as 40 + 4 = 44.
  EXPECT_NE(term.output().find("\x1b[93m"), std::string::npos) << "bright yellow";
  EXPECT_NE(term.output().find("\x1b[44m"), std::string::npos) << "blue background";

  term.mark();
  // PC colour 4 is red, which is ANSI 1 and gives 31; PC colour 6 is brown, which is ANSI 3 and
  // gives 43. Passing the numbers through unchanged would give 34 and 46.
  console.set_colors(4, 6);  // red on brown: the PC order, not the ANSI one
  console.write("R");
  console.present();
  EXPECT_TRUE(term.wait_for("R")) << term.output();
  const std::string out = term.output();
  EXPECT_NE(out.find("\x1b[31m"), std::string::npos);
  EXPECT_NE(out.find("\x1b[43m"), std::string::npos);
}

// While text streams the screen is drawn once an interval; text that stops
// coming is drawn a moment after the program finds nothing more to show, not
// a whole interval after the last frame. No time passes in this test: only
// when each draw is due is looked at.
TEST_F(CursesRenderTest, TextThatStopsComingIsDueSoonAndAStreamOncePerInterval) {
  CursesConsole console(keys, {}, options());
  const auto presented = std::chrono::steady_clock::now();
  console.present();
  EXPECT_FALSE(console.present_due()) << "nothing new";
  console.write("streaming");
  ASSERT_TRUE(console.present_due());
  EXPECT_GE(*console.present_due(), presented + CursesConsole::present_interval)
      << "written just now: the next frame of the stream";
  console.present_if_due();  // the program found nothing more and waits
  const auto idle_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(console.present_due());
  EXPECT_LE(*console.present_due(), idle_at + CursesConsole::quiet_interval) << "drawn soon once quiet";
  console.write(" on");
  EXPECT_GE(*console.present_due(), presented + CursesConsole::present_interval) << "more came: the stream's frame";
}

TEST_F(CursesRenderTest, ColoursFollowWhatTheTerminalCanDo) {
  struct Case {
    const char* term;
    int fg, bg;
    std::vector<std::string> wanted;
  };
  // Foregrounds from 16 up blink: 23 is 16 + 7, light grey with blink. Fragments such as "1m" and
  // "7m" leave out the start of the escape, so they match whether the attribute is sent alone or
  // after other parameters.
  const Case cases[] = {
      {"xterm-256color", 12, 0, {"\x1b[91m"}},           // bright red as its own colour
      {"xterm", 14, 1, {"\x1b[33m", "\x1b[44m", "1m"}},  // 8 colours: yellow is bold brown
      {"xterm", 0, 0, {"\x1b[30m\x1b[40mQ"}},            // black on black, not the terminal's default
      {"xterm", 23, 2, {"\x1b[37m", "\x1b[42m", "5m"}},  // blinking light grey on green
      {"vt100", 0, 7, {"7m"}},                           // no colours: a light background reverses
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " " + std::to_string(c.fg) + " on " + std::to_string(c.bg));
    auto o = options();
    o.term = c.term;
    // The terminal type is fixed when a console is built, so each case gets a new one on the same
    // pty. The mark comes after construction to skip its start-up output.
    CursesConsole console(keys, {}, o);
    term.mark();
    console.set_colors(c.fg, c.bg);
    console.write("Q");
    console.present();
    ASSERT_TRUE(term.wait_for("Q")) << term.output();
    const std::string out = term.output();
    // The output still holds what earlier cases drew. Cutting at the last cursor-home escape keeps
    // their colours from satisfying this case.
    const std::string drawn = out.substr(out.rfind("\x1b[H"));  // from the last full redraw on
    for (const auto& w : c.wanted) EXPECT_NE(drawn.find(w), std::string::npos) << w;
  }
}

TEST_F(CursesRenderTest, HidesAndShowsTheCursor) {
  CursesConsole console(keys, {}, options());
  // Marking before each locate() keeps cursor escapes sent at start-up, or by the previous step,
  // from ending the wait.
  term.mark();
  console.locate(5, 5, false);
  console.present();
  EXPECT_TRUE(term.wait_for("\x1b[?25l")) << term.output();
  term.mark();
  console.locate(10, 20, true);
  console.present();
  EXPECT_TRUE(term.wait_for("\x1b[?25h")) << term.output();
}

TEST_F(CursesRenderTest, ASmallTerminalShowsAMessageUntilItGrows) {
  term.resize(20, 70);
  CursesOptions o = options();
  // With no grace period the message is due at once, so the constructor shows it without waiting
  // for the terminal to grow.
  o.resize_grace = 0ms;
  CursesConsole console(keys, {}, o);
  EXPECT_TRUE(term.wait_for("FERRULE needs a terminal of at least 80 x 25; this one is 70 x 20.")) << term.output();
  // Text written while the message is up is kept by the console and has to appear after the
  // terminal grows, with no second write.
  console.locate(3, 1);
  console.write("Back at full size");
  console.present();
  term.mark();
  term.resize(25, 80);
  // raise() returns after the signal handler has run, so the present() that follows already sees
  // the resize.
  std::raise(SIGWINCH);
  console.present();
  EXPECT_TRUE(term.wait_for("Back at full size")) << term.output();
}

TEST_F(CursesRenderTest, ANarrowTerminalGetsTheMessageOnSeveralLines) {
  term.resize(10, 30);
  CursesOptions o = options();
  o.resize_grace = 0ms;
  CursesConsole console(keys, {}, o);
  // Waiting for the last words ensures that the first line, checked next, has already arrived.
  // That line is exactly 30 characters, the full width of the terminal.
  EXPECT_TRUE(term.wait_for("then y leaves.")) << term.output();
  EXPECT_NE(term.output().find("FERRULE needs a terminal of at"), std::string::npos) << term.output();
}

TEST(TooSmallMessage, BreaksOnlyBetweenWordsAndSaysHowToLeave) {
  struct Case {
    int width;
    std::vector<std::string> lines;
  };
  // A line may fill the width exactly, as "80 x 25; this one is" does at 20. A size such as "80 x
  // 25;" stays whole: at width 40 the first line has 36 characters and " 80" would still fit, yet
  // the size moves to the next line.
  const Case cases[] = {
      {80, {"FERRULE needs a terminal of at least 80 x 25; this one is 80 x 24. Alt-X or", "Ctrl-A x then y leaves."}},
      {40,
       {"FERRULE needs a terminal of at least", "80 x 25; this one is 80 x 24. Alt-X or", "Ctrl-A x then y leaves."}},
      {20,
       {"FERRULE needs a", "terminal of at least", "80 x 25; this one is", "80 x 24. Alt-X or", "Ctrl-A x then y",
        "leaves."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    // The arguments are rows, columns and wrapping width, while the text puts columns first: 24
    // and 80 become "80 x 24" at each width.
    EXPECT_EQ(CursesConsole::too_small_message(24, 80, c.width), c.lines);
  }
}

TEST_F(CursesRenderTest, ATerminalOneRowShortIsAskedToResizeBeforeAnyMessage) {
  term.resize(24, 80);
  CursesOptions o = options();
  o.resize_grace = 10s;  // the terminal answers long before
  CursesConsole console(keys, {}, o);
  // This is the xterm request to resize the window to 25 rows by 80 columns. It goes out while the
  // message is still pending, which message_due() confirms.
  EXPECT_TRUE(term.wait_for("\x1b[8;25;80t")) << term.output();
  EXPECT_TRUE(console.message_due().has_value());
  console.locate(1, 1);
  console.write("Full screen");
  console.present();
  term.resize(25, 80);  // what the terminal does when it honours the request
  CursesConsole::note_resize();
  console.present();
  EXPECT_TRUE(term.wait_for("Full screen")) << term.output();
  EXPECT_FALSE(console.message_due().has_value());
  // mark() was not called here, so this searches the output from the start: the message must not
  // have flashed up even briefly.
  EXPECT_EQ(term.output().find("needs a terminal"), std::string::npos) << term.output();
}

TEST_F(CursesRenderTest, ATerminalThatStaysSmallGetsTheMessageOnceItIsDue) {
  term.resize(24, 80);
  CursesOptions o = options();
  o.resize_grace = 0ms;
  CursesConsole console(keys, {}, o);
  // There is no present() in this test, so both the request and the message come from the
  // constructor.
  EXPECT_TRUE(term.wait_for("\x1b[8;25;80t")) << term.output();
  EXPECT_TRUE(term.wait_for("Ctrl-A x then y leaves.")) << term.output();
  EXPECT_FALSE(console.message_due().has_value());  // shown: nothing more due
}

TEST_F(CursesRenderTest, CloseRestoresTheTerminalAndPrintsTheLastScreen) {
  termios before{};
  ASSERT_EQ(tcgetattr(term.slave(), &before), 0);
  auto o = options();
  o.print_last_screen = true;
  CursesConsole console(keys, {}, o);
  termios during{};
  tcgetattr(term.slave(), &during);
  EXPECT_EQ(during.c_lflag & ICANON, 0u) << "raw while running";
  console.locate(3, 5);
  console.write("Goodbye \x01   ");
  console.locate(5, 1);
  console.write("Bye");
  // Blanks written to row 25 must not count as content, or the printed text would run on to the
  // bottom of the screen.
  console.locate(25, 1);
  console.write(std::string(10, ' '));
  console.close();
  // The terminal's own output processing turns each line end into CR LF.
  EXPECT_TRUE(term.wait_for("    Goodbye ☺\r\n\r\nBye\r\n")) << term.output();
  const std::string out = term.output();
  // The last 7 bytes are CR LF, "Bye" and CR LF: 2 + 3 + 2.
  EXPECT_EQ(out.substr(out.size() - 7), "\r\nBye\r\n") << "nothing after the last non-blank row";
  termios after{};
  tcgetattr(term.slave(), &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  console.close();  // a second close does nothing
}

TEST_F(CursesRenderTest, TheExitHookRestoresTheTerminalWithoutClosing) {
  // The path a fatal signal takes: only the saved settings and the leaving escapes.
  termios before{};
  ASSERT_EQ(tcgetattr(term.slave(), &before), 0);
  CursesConsole console(keys, {}, options());
  console.write("still drawn");
  console.present();
  ASSERT_TRUE(term.wait_for("still drawn"));
  // The cursor may have been shown before, so only what the hooks send from here on may satisfy
  // the waits.
  term.mark();
  run_restore_hooks();
  EXPECT_TRUE(term.wait_for("\x1b[?1049l")) << "leaves the alternate screen: " << term.output();
  EXPECT_TRUE(term.wait_for("\x1b[?25h")) << "shows the cursor: " << term.output();
  termios after{};
  tcgetattr(term.slave(), &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST(CursesLastScreen, TrimsBlanksAndKeepsInnerEmptyRows) {
  NoKeys keys;
  PtyTerminal term(25, 80);
  ASSERT_TRUE(term.ok());
  CursesOptions o;
  o.in_fd = o.out_fd = term.slave();
  o.term = "xterm-256color";
  o.print_last_screen = false;
  CursesConsole console(keys, {}, o);
  EXPECT_EQ(console.last_screen_text(), "");
  console.locate(2, 1);
  // The explicit length of 6 keeps the NUL from ending the string. In the result the first 0xFF
  // becomes a no-break space and the NUL a space, while the final space and 0xFF are trimmed as
  // blanks. Row 1 is blank and leaves no line, but the empty row 3 does.
  console.write(std::string("\xff\0 x \xff", 6));
  console.locate(4, 1);
  console.write("\xcd\xcd");
  EXPECT_EQ(console.last_screen_text(), "\u00a0  x\n\n══\n");
}

}  // namespace
}  // namespace ferrule::host

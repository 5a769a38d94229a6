/*
 * Draws a grid of CP437 cells on a terminal through ncurses and hands the terminal back in the
 * state it was found. The constructor saves the tty attributes, registers the restore hook, takes
 * SIGWINCH and opens the curses screen; close_screen() undoes all that once. In between, present()
 * sends the cells that differ from shown_, while present_due() and message_due() tell a waiting
 * loop when to look again. A resize signal only sets a flag and wakes an eventfd; the next
 * present() reads the new size.
 */
#include "host/terminal/curses_console.hpp"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "formats/cp437.hpp"
#include "host/process/exit_guard.hpp"
#include "platform/failure.hpp"

namespace ferrule::host {
namespace {

// Global because a signal handler gets no object; set in the handler, cleared in present().
volatile std::sig_atomic_t resize_pending = 0;
int resize_event = -1;  // eventfd, made once before the handler is installed

extern "C" void on_resize_signal(int) {
  resize_pending = 1;
  if (resize_event >= 0) {
    // The handler can land between a failed call and its errno check in the interrupted code, so
    // the write must leave no trace there.
    const int saved = errno;
    std::uint64_t one = 1;
    (void)!::write(resize_event, &one, sizeof one);
    errno = saved;
  }
}

// PC colour numbers to curses colours; 8-15 are the bright forms of 0-7.
constexpr short curses_color[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Until the terminal's own strings are known: plain attributes, cursor shown, main screen.
constexpr char fallback_restore[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

// The glyphs are Unicode; a C locale would make ncursesw draw them as escapes.
void ensure_utf8_locale() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  // Only LC_CTYPE is touched, so number formats and messages keep the locale they had.
  if (codeset == nullptr || std::strcmp(codeset, "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the terminal is gone; nothing left to tell it
    }
    done += static_cast<std::size_t>(n);
  }
}

bool is_blank(std::uint8_t ch) { return ch == ' ' || ch == 0 || ch == 255; }

SCREEN* as_screen(void* p) { return static_cast<SCREEN*>(p); }

}  // namespace

CursesConsole::CursesConsole(Keyboard& keyboard, std::function<void()> beep, CursesOptions options)
    : CellConsole(keyboard, std::move(beep)), options_(options) {
  ensure_utf8_locale();
  // Must come before newterm() and raw() change the modes. When the input is not a tty this stays
  // false and the later restores skip tcsetattr.
  have_saved_ = tcgetattr(options_.in_fd, &saved_) == 0;
  std::memcpy(restore_seq_, fallback_restore, sizeof fallback_restore - 1);
  restore_len_ = static_cast<int>(sizeof fallback_restore - 1);
  // Registered first, so ncurses finds the fatal signals taken and leaves them to the exit guard.
  hook_ = add_restore_hook(&CursesConsole::restore_terminal, this);
  resize_event_fd();
  if (options_.handle_resize_signal) {
    struct sigaction sa {};
    sa.sa_handler = on_resize_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    // Installed before newterm(), because ncurses takes SIGWINCH only where it finds the default
    // action.
    old_winch_saved_ = sigaction(SIGWINCH, &sa, &old_winch_) == 0;
  }

  // Undoes the steps taken so far by hand, since the destructor does not run for an object whose
  // constructor throws. The code after each call relies on it not returning.
  auto give_up = [&](const std::string& why) {
    if (out_file_) std::fclose(static_cast<FILE*>(out_file_));
    if (in_file_) std::fclose(static_cast<FILE*>(in_file_));
    if (old_winch_saved_) sigaction(SIGWINCH, &old_winch_, nullptr);
    remove_restore_hook(hook_);
    closed_ = true;
    fail(err::device_unavailable, "terminal: " + why);
  };
  // Curses gets duplicates, so closing its FILEs leaves the descriptors in options_ open for the
  // final tcsetattr and the printed screen.
  const int out_fd = dup(options_.out_fd);
  const int in_fd = dup(options_.in_fd);
  if (out_fd >= 0) out_file_ = fdopen(out_fd, "w");
  if (in_fd >= 0) in_file_ = fdopen(in_fd, "r");
  if (!out_file_ || !in_file_) {
    if (!out_file_ && out_fd >= 0) ::close(out_fd);
    if (!in_file_ && in_fd >= 0) ::close(in_fd);
    give_up(std::strerror(errno));
  }
  SCREEN* s = newterm(options_.term, static_cast<FILE*>(out_file_), static_cast<FILE*>(in_file_));
  if (s == nullptr) {
    const char* type = options_.term ? options_.term : std::getenv("TERM");
    give_up(std::string("cannot drive a terminal of type \"") + (type ? type : "") + "\"");
  }
  screen_ = s;
  set_term(s);
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);
  typeahead(-1);  // never look at the input: the keyboard service owns it
  intrflush(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);

  if (has_colors() && start_color() == OK) {
    // Each foreground needs eight pairs, one per background: 128 for sixteen colours, 64 for
    // eight.
    if (COLORS >= 16 && COLOR_PAIRS >= 16 * 8) {
      colors_ = Colors::sixteen;
    } else if (COLORS >= 8 && COLOR_PAIRS >= 8 * 8) {
      colors_ = Colors::eight;
    }
    // Pair fg * 8 + bg; pair 0 (black on black) is the terminal's default pair, so it is redefined that way.
    if (colors_ != Colors::none) {
      assume_default_colors(COLOR_BLACK, COLOR_BLACK);
      const int fgs = colors_ == Colors::sixteen ? 16 : 8;
      // PC and curses colours differ in order: f = 12 (bright red) on b = 1 (blue) becomes pair
      // 97, with curses foreground 1 + 8 = 9 and background 4.
      for (int f = 0; f < fgs; ++f)
        for (int b = 0; b < 8; ++b)
          if (f + b > 0)
            init_pair(static_cast<short>(f * 8 + b), static_cast<short>(curses_color[f & 7] + (f & 8)),
                      curses_color[b]);
    }
  }

  // This terminal's own strings for the restore hook: attributes off, cursor shown, main screen.
  std::string seq;
  for (const char* cap : {"sgr0", "cnorm", "rmcup"}) {
    // tigetstr() returns null for a capability the terminal lacks and -1 for a name that is no
    // string capability; neither may be appended.
    const char* v = tigetstr(cap);
    if (v != nullptr && v != reinterpret_cast<const char*>(-1)) seq += v;
  }
  // An empty or oversized sequence leaves the fallback in place. The length is zero during the
  // copy, so a restore hook running midway skips its write instead of sending a mixed sequence.
  if (!seq.empty() && seq.size() < sizeof restore_seq_) {
    restore_len_ = 0;
    std::memcpy(restore_seq_, seq.data(), seq.size());
    restore_len_ = static_cast<int>(seq.size());
  }

  term_rows_ = LINES;
  term_cols_ = COLS;
  query_size();
  full_redraw_ = true;
  present();
}

CursesConsole::~CursesConsole() { close_screen(options_.print_last_screen); }

void CursesConsole::close() { close_screen(options_.print_last_screen); }

void CursesConsole::close_and_print_last_screen() { close_screen(true); }

void CursesConsole::note_resize() { on_resize_signal(SIGWINCH); }

// One eventfd serves the whole process and stays open when a console closes. If it cannot be made,
// -1 is returned and the next call tries again.
int CursesConsole::resize_event_fd() {
  if (resize_event < 0) resize_event = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return resize_event;
}

// One read resets the counter however many resizes were added, and returns at once when there were
// none. resize_pending stays set until present() handles it.
void CursesConsole::clear_resize_event() {
  std::uint64_t count;
  if (resize_event >= 0) (void)!::read(resize_event, &count, sizeof count);
}

std::vector<std::string> CursesConsole::too_small_message(int term_rows, int term_cols, int width) {
  // Words of several parts ("80 x 25", "Ctrl-A x") are kept whole: '\x01' stands for their blanks.
  const std::string text = "FERRULE needs a terminal of at least " + std::to_string(cols) + "\x01x\x01" +
                           std::to_string(rows) + "; this one is " + std::to_string(term_cols) + "\x01x\x01" +
                           std::to_string(term_rows) + ". Alt-X or Ctrl-A\x01x then y leaves.";
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  for (;;) {
    const std::size_t space = text.find(' ', start);
    std::string word = text.substr(start, space == std::string::npos ? std::string::npos : space - start);
    std::replace(word.begin(), word.end(), '\x01', ' ');
    // The 1 is the joining blank: at width 20, "FERRULE needs a" (15) plus "terminal" (8) makes
    // 24, so a new line starts. A word wider than the line is not split.
    if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    if (space == std::string::npos) break;
    start = space + 1;
  }
  lines.push_back(line);
  return lines;
}

std::optional<std::chrono::steady_clock::time_point> CursesConsole::message_due() const {
  if (closed_ || showing_small_ || (term_rows_ >= rows && term_cols_ >= cols)) return std::nullopt;
  return small_since_ + options_.resize_grace;
}

// Drops trailing blanks and the empty rows above and below the text but keeps those between: text
// in rows 4 and 6 alone gives three lines, the middle one empty. A blank screen gives an empty
// string, as last stays -1.
std::string CursesConsole::last_screen_text() const {
  std::string lines[rows];
  int first = 0, last = -1;
  for (int r = 0; r < rows; ++r) {
    const Cell* cells = row_cells(r + 1);
    int end = cols;
    while (end > 0 && is_blank(cells[end - 1].ch)) --end;
    for (int c = 0; c < end; ++c) append_utf8(lines[r], cp437_to_unicode(cells[c].ch));
    if (end > 0) {
      if (last < 0) first = r;
      last = r;
    }
  }
  std::string out;
  for (int r = first; r <= last; ++r) out += lines[r] + "\n";
  return out;
}

// May run in a signal handler: only tcsetattr and write.
void CursesConsole::restore_terminal(void* context) {
  auto* self = static_cast<CursesConsole*>(context);
  if (self->have_saved_) tcsetattr(self->options_.in_fd, TCSANOW, &self->saved_);
  if (self->restore_len_ > 0) {
    ssize_t ignored = ::write(self->options_.out_fd, self->restore_seq_, static_cast<std::size_t>(self->restore_len_));
    (void)ignored;
  }
}

void CursesConsole::close_screen(bool print) {
  // The destructor comes here again after an explicit close(), and must neither free nor print
  // twice.
  if (closed_) return;
  closed_ = true;
  if (screen_) {
    // endwin() acts on the current screen, so this one is selected first. The FILEs are closed
    // only after delscreen(), as curses writes through them.
    set_term(as_screen(screen_));
    endwin();
    delscreen(as_screen(screen_));
    screen_ = nullptr;
  }
  if (out_file_) std::fclose(static_cast<FILE*>(out_file_));
  if (in_file_) std::fclose(static_cast<FILE*>(in_file_));
  out_file_ = in_file_ = nullptr;
  if (have_saved_) tcsetattr(options_.in_fd, TCSADRAIN, &saved_);
  if (old_winch_saved_) sigaction(SIGWINCH, &old_winch_, nullptr);
  // Removed after the terminal is restored, so a fatal signal during the steps above still finds
  // the hook.
  remove_restore_hook(hook_);
  // Comes after endwin(), which leaves the alternate screen; text written earlier would vanish
  // with it.
  if (print) write_all(options_.out_fd, last_screen_text());
}

void CursesConsole::query_size() {
  winsize ws{};
  // A failed query or a size of zero keeps the last known size.
  if (ioctl(options_.out_fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
  if (ws.ws_row == term_rows_ && ws.ws_col == term_cols_) return;
  resizeterm(ws.ws_row, ws.ws_col);
  term_rows_ = ws.ws_row;
  term_cols_ = ws.ws_col;
  full_redraw_ = true;
}

// Changes are shown once present_interval has passed since the last frame, or sooner if version()
// has held still for quiet_interval. The quiet is timed from the call that first sees the new
// version, so a burst of output is not shown half done.
void CursesConsole::present_if_due() {
  const auto now = std::chrono::steady_clock::now();
  if (now - last_present_ >= present_interval) return present();
  if (version() != quiet_version_) {
    quiet_version_ = version();
    quiet_since_ = now;
  } else if (now - quiet_since_ >= quiet_interval) {
    present();
  }
}

std::optional<std::chrono::steady_clock::time_point> CursesConsole::present_due() const {
  if (closed_) return std::nullopt;
  if (resize_pending) return last_present_ + present_interval;
  // A terminal too small shows its message instead: message_due() and the resize event wake for that.
  if (term_rows_ < rows || term_cols_ < cols) return std::nullopt;
  if (!full_redraw_ && version() == presented_version_) return std::nullopt;
  if (version() != quiet_version_) return last_present_ + present_interval;  // a quiet starts at the next look
  return std::min(last_present_ + present_interval, quiet_since_ + quiet_interval);
}

void CursesConsole::present() {
  if (closed_) return;
  last_present_ = std::chrono::steady_clock::now();
  if (resize_pending) {
    // Cleared before the size is read: a signal arriving in between sets it again and leads to
    // another query, where the reverse order would lose it.
    resize_pending = 0;
    query_size();
  }
  if (term_rows_ < rows || term_cols_ < cols) {
    if (!asked_to_resize_) {
      // Most terminal windows open at 80x24: ask for the one more row first.
      asked_to_resize_ = true;
      // The request is sent and the grace period started only the first time the terminal is found
      // too small; a later shrink measures from that same moment.
      small_since_ = last_present_;
      static constexpr char request[] = "\x1b[8;25;80t";
      write_all(options_.out_fd, std::string(request, sizeof request - 1));
    }
    if (last_present_ - small_since_ < options_.resize_grace) return;
    // query_size() sets full_redraw_ when the size changes, so the message is wrapped and centred
    // anew.
    if (!showing_small_ || full_redraw_) draw_too_small();
    showing_small_ = true;
    full_redraw_ = false;
    return;
  }
  // The message has overwritten the cells, so shown_ no longer matches the screen and comparing
  // against it would leave gaps.
  if (showing_small_) {
    showing_small_ = false;
    full_redraw_ = true;
  }
  if (!full_redraw_ && version() == presented_version_) return;
  if (full_redraw_) clearok(stdscr, TRUE);

  for (int r = 1; r <= rows; ++r) {
    if (!full_redraw_ && !row_dirty(r)) continue;
    const Cell* cells = row_cells(r);
    Cell* shown = &shown_[static_cast<std::size_t>((r - 1) * cols)];
    for (int c = 0; c < cols; ++c) {
      if (!full_redraw_ && shown[c] == cells[c]) continue;
      draw_cell(r, c + 1, cells[c]);
      shown[c] = cells[c];
    }
  }
  clear_dirty();
  const int visibility = cursor_visible() ? 1 : 0;
  if (visibility != shown_cursor_visibility_) {
    curs_set(visibility);
    shown_cursor_visibility_ = visibility;
  }
  // Drawing moves the curses cursor, so it is placed after the last cell; curses counts from 0,
  // the console from 1.
  wmove(stdscr, cursor_row() - 1, cursor_col() - 1);
  wnoutrefresh(stdscr);
  doupdate();
  presented_version_ = version();
  full_redraw_ = false;
}

// In fg, bits 0-2 are the colour, 8 is bright and 16 is blink; bg must be 0-7 or it runs into the
// next foreground's pairs. For fg 28 on bg 1, sixteen colours give pair 97 with blink, eight give
// pair 33 with bold and blink, and none gives reverse, bold and blink.
void CursesConsole::draw_cell(int row, int col, const Cell& cell) {
  const wchar_t text[2] = {static_cast<wchar_t>(cp437_to_unicode(cell.ch)), L'\0'};
  const int fg = cell.fg & 15;
  attr_t attr = A_NORMAL;
  short pair = 0;
  switch (colors_) {
    case Colors::sixteen:
      pair = static_cast<short>(fg * 8 + cell.bg);
      break;
    case Colors::eight:
      pair = static_cast<short>((fg & 7) * 8 + cell.bg);
      if (fg & 8) attr |= A_BOLD;
      break;
    case Colors::none:
      if (cell.bg != 0) attr |= A_REVERSE;
      if (fg & 8) attr |= A_BOLD;
      break;
  }
  if (cell.fg & 16) attr |= A_BLINK;
  cchar_t cc;
  setcchar(&cc, text, attr, pair, nullptr);
  // The bottom-right cell reports an error (the cursor cannot move on) but is drawn.
  mvwadd_wch(stdscr, row - 1, col - 1, &cc);
}

void CursesConsole::draw_too_small() {
  // Light grey on black; pair 0 is black on black here.
  wattrset(stdscr, colors_ == Colors::none ? A_NORMAL : COLOR_PAIR(7 * 8));
  werase(stdscr);
  const std::vector<std::string> lines = too_small_message(term_rows_, term_cols_, term_cols_);
  // Five lines on 20 rows start at row 7; with more lines than rows the start stays at 0 and the
  // last ones fall off the bottom.
  const int top = std::max(0, (term_rows_ - static_cast<int>(lines.size())) / 2);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int width = static_cast<int>(lines[i].size());
    mvwaddnstr(stdscr, top + static_cast<int>(i), std::max(0, (term_cols_ - width) / 2), lines[i].c_str(), term_cols_);
  }
  curs_set(0);
  // Recorded so that present() turns the cursor on again when the cells return.
  shown_cursor_visibility_ = 0;
  clearok(stdscr, TRUE);
  wnoutrefresh(stdscr);
  doupdate();
}

}  // namespace ferrule::host

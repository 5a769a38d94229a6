// The console on the user's terminal, drawn with ncursesw from the cell model.
// Drawing is coalesced: present() sends only the cells that changed; write()
// presents at most every 16 ms while text streams, and the program calls
// present() before it blocks, or a millisecond after text stopped coming. ncurses never reads input here: the keyboard
// service reads the terminal itself. A terminal smaller than 80x25 is asked
// to resize itself to 80x25 (CSI 8;25;80 t); if it stays smaller it shows a
// message instead of the screen until it grows (SIGWINCH). The user's terminal
// is restored on every way out, and on close the last screen's text is printed
// so its final words stay visible.
#pragma once

#include <signal.h>
#include <termios.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/cell_console.hpp"

namespace ferrule::host {

struct CursesOptions {
  int in_fd = 0;                     // the terminal whose settings are saved and restored
  int out_fd = 1;                    // where the screen is drawn
  const char* term = nullptr;        // terminal type; TERM when null
  bool print_last_screen = true;     // print the text of the last screen when closed
  bool handle_resize_signal = true;  // install the SIGWINCH handler
  // A terminal found smaller than the screen is asked to resize itself; the
  // message about its size shows only when it is still smaller this long after.
  std::chrono::milliseconds resize_grace{300};
};

class CursesConsole : public CellConsole {
 public:
  static constexpr auto present_interval = std::chrono::milliseconds(16);
  // Text that stops coming is drawn this long after, not a whole interval later.
  static constexpr auto quiet_interval = std::chrono::milliseconds(1);

  // Throws Failure 68 when the terminal cannot be used.
  CursesConsole(Keyboard& keyboard, std::function<void()> beep, CursesOptions options = {});
  ~CursesConsole() override;
  CursesConsole(const CursesConsole&) = delete;
  CursesConsole& operator=(const CursesConsole&) = delete;

  // Draws what changed since the last call.
  void present();
  // present() when the last one is older than present_interval, or when
  // nothing was written since the call before, quiet_interval ago or more.
  void present_if_due();
  // When present_if_due() will draw what has not been shown yet; nothing when all is shown.
  std::optional<std::chrono::steady_clock::time_point> present_due() const;
  // Gives the terminal back; prints the last screen when the options say so. Idempotent.
  void close();
  void close_and_print_last_screen();

  // What a resize signal does; also for a host that learns of resizes otherwise.
  static void note_resize();
  // Readable (an eventfd) after a resize until clear_resize_event(), so that a
  // waiter wakes and the next present() draws for the new size.
  static int resize_event_fd();
  static void clear_resize_event();

  // The message shown on a terminal too small for the screen, in lines of at
  // most `width` columns broken only between words.
  static std::vector<std::string> too_small_message(int term_rows, int term_cols, int width);
  // When present() will show the too-small message; nothing when not waiting for it.
  std::optional<std::chrono::steady_clock::time_point> message_due() const;
  // Rows of the screen as UTF-8 lines, from the first to the last that is not
  // blank, trailing blanks trimmed; what close prints.
  std::string last_screen_text() const;

 protected:
  // A stream of writes is drawn every present_interval; the clock is read only every so many writes.
  void after_write() override {
    if (++writes_unchecked_ >= writes_per_clock_check) {
      writes_unchecked_ = 0;
      present_if_due();
    }
  }
  void before_key_wait() override { present(); }

 private:
  static constexpr int writes_per_clock_check = 32;
  int writes_unchecked_ = 0;

  static void restore_terminal(void* self);
  void close_screen(bool print);
  void query_size();
  void draw_cell(int row, int col, const Cell& cell);
  void draw_too_small();

  CursesOptions options_;
  void* screen_ = nullptr;  // SCREEN*
  void* out_file_ = nullptr;
  void* in_file_ = nullptr;
  bool closed_ = false;
  int hook_ = -1;
  termios saved_{};
  bool have_saved_ = false;
  // What leaves the terminal as we found it; written by the restore hook.
  char restore_seq_[128] = {};
  int restore_len_ = 0;
  bool old_winch_saved_ = false;
  struct sigaction old_winch_ {};

  enum class Colors { none, eight, sixteen };
  Colors colors_ = Colors::none;
  int term_rows_ = 0;
  int term_cols_ = 0;
  bool showing_small_ = false;
  bool asked_to_resize_ = false;
  std::chrono::steady_clock::time_point small_since_{};
  bool full_redraw_ = true;
  std::uint64_t presented_version_ = 0;
  std::array<Cell, rows * cols> shown_{};
  int shown_cursor_visibility_ = -1;
  std::chrono::steady_clock::time_point last_present_{};
  std::chrono::steady_clock::time_point quiet_since_{};
  std::uint64_t quiet_version_ = 0;  // the screen's version when the quiet began
};

}  // namespace ferrule::host

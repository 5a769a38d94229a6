/*
 * Saves the terminal's modes, sets raw mode, then loops: one decoded key in, one line out, until q
 * comes twice in a row or a write fails. The restore hook is registered before raw mode is set, so
 * no exit falls between the two. When input is not a terminal the mode steps are skipped and hook
 * stays -1.
 */
#include "host/terminal/keytest.hpp"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "formats/key_decoder.hpp"
#include "host/process/exit_guard.hpp"
#include "host/terminal/terminal_keyboard.hpp"

namespace ferrule::host {
namespace {

struct SavedTerminal {
  int fd = -1;
  termios modes{};
};
SavedTerminal saved;  // static: the restore hook may run from a signal handler

void restore_terminal(void* context) {
  auto* s = static_cast<SavedTerminal*>(context);
  if (s->fd >= 0) tcsetattr(s->fd, TCSAFLUSH, &s->modes);
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write() may take only part of the text; the loop sends the rest.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

int run_keytest(int in_fd, int out_fd) {
  int hook = -1;
  if (isatty(in_fd) && tcgetattr(in_fd, &saved.modes) == 0) {
    saved.fd = in_fd;
    hook = add_restore_hook(restore_terminal, &saved);
    termios raw = saved.modes;
    cfmakeraw(&raw);  // Ctrl-C, Ctrl-Z and Ctrl-S arrive as keys too
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(in_fd, TCSAFLUSH, &raw);
  }
  int status = 0;
  if (!write_all(out_fd, "FERRULE key test: type keys to see their codes; type q twice to quit.\r\n")) status = 1;
  TerminalKeyboard keyboard(in_fd);
  bool last_was_q = false;
  while (status == 0) {
    const Key key = keyboard.wait();
    // Described before the quit test, so the second q gets its line too.
    if (!write_all(out_fd, describe_key(key) + "\r\n")) status = 1;
    if (key == Key::character('q') && last_was_q) break;
    last_was_q = key == Key::character('q');
  }
  if (hook >= 0) run_and_remove_restore_hook(hook);
  return status;
}

}  // namespace ferrule::host

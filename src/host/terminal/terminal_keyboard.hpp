// The keyboard of the user's terminal: reads the terminal's bytes without
// blocking (poll(2) before each read, so the file's flags stay as they are:
// stdin and stdout of a terminal often share them) and decodes them with
// KeyDecoder. Leaves the terminal's modes to its owner. When the terminal
// goes away (end of input, hang-up) the program gets SIGHUP, as on a real
// hang-up, since no key can ever come.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "formats/key_decoder.hpp"
#include "platform/keyboard.hpp"

namespace ferrule::host {

class TerminalKeyboard : public Keyboard {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds default_escape_timeout{40};

  // Loads the key sequences terminfo knows for $TERM when `use_terminfo`.
  explicit TerminalKeyboard(int fd = 0, bool use_terminfo = true,
                            std::chrono::milliseconds escape_timeout = default_escape_timeout,
                            std::uint8_t prefix_key = 1);

  // While bytes stream in, the program polls between every batch: the
  // terminal is looked at no more often than this then, unless the idle
  // service saw it readable (note_readable()).
  static constexpr std::chrono::microseconds look_interval{1000};

  Key poll() override;
  Key wait() override;
  // The terminal has bytes: the next poll() reads them at once.
  void note_readable() { readable_ = true; }

  // Called each time wait() is about to block (the console shows its screen).
  void set_before_block(std::function<void()> hook) { before_block_ = std::move(hook); }

  // Another descriptor that ends a blocking wait() when readable (the resize
  // event: the screen is drawn again); `on_ready` runs then.
  void add_wake_fd(int fd, std::function<void()> on_ready);
  // Something else due at a time (the console's message): wait() calls the
  // before-block hook again by then.
  void add_deadline(std::function<std::optional<Clock::time_point>()> due) { deadlines_.push_back(std::move(due)); }

  int fd() const { return fd_; }
  // True while a lone ESC or an unfinished sequence waits for its timeout.
  bool has_pending_partial() const { return decoder_.has_pending(); }
  // When the pending bytes are resolved; nothing when none are pending.
  std::optional<Clock::time_point> pending_deadline() const;
  // Reads what the terminal has and resolves a partial sequence whose time is
  // up; poll() and wait() call it before they look for a key.
  void pump();

  KeyDecoder& decoder() { return decoder_; }

 private:
  bool read_available();  // true when bytes came
  void terminal_gone();

  int fd_;
  std::chrono::milliseconds escape_timeout_;
  KeyDecoder decoder_;
  Clock::time_point last_byte_{};
  Clock::time_point last_look_{};
  bool readable_ = false;
  std::function<void()> before_block_;
  std::vector<std::pair<int, std::function<void()>>> wake_fds_;
  std::vector<std::function<std::optional<Clock::time_point>()>> deadlines_;
};

// Adds the key sequences terminfo lists for $TERM (function keys, cursor and
// editing keys, their modified forms) to `decoder`. False when $TERM is unknown.
bool add_terminfo_keys(KeyDecoder& decoder, int fd);

}  // namespace ferrule::host

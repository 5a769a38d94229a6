#include "emulation/escape_sequence.hpp"

#include <array>
#include <string>

#include "core/char_paths.hpp"
#include "core/program.hpp"
#include "core/serial_line.hpp"
#include "core/text_entry.hpp"
#include "platform/keyboard.hpp"

namespace ferrule {
namespace {

constexpr std::size_t line_limit = 255;

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white)
// to the console's colour numbers.
constexpr std::array<int, 8> console_color{0, 4, 2, 6, 1, 5, 3, 7};

int length_of(std::string_view seq) { return static_cast<int>(seq.size()); }

void set_colors_from_sequence(Program& p, std::string_view seq) {
  State& s = p.s;
  const int fields = length_of(seq) / 3;
  for (int k = 1; k <= fields; ++k) {
    const int value = escape_field_value(seq, 3 * k).value_or(-1);
    if (value >= 30 && value <= 37) {
      s.settings.fg_color = console_color[static_cast<std::size_t>(value - 30)];
    } else if (value >= 40 && value <= 47) {
      s.settings.bg_color = console_color[static_cast<std::size_t>(value - 40)];
    } else if (value == 0) {
      s.settings.fg_color = s.screen.base_fg_color;
      s.settings.bg_color = s.screen.base_bg_color;
      s.screen.attr_bold = 0;
      s.screen.attr_blink = 0;
    } else if (value == 1) {
      s.screen.attr_bold = 8;
    } else if (value == 5) {
      s.screen.attr_blink = 16;
    } else if (value == 2) {
      clear_from_line(p);
    }
  }
  // Bits rather than sums: a bright or blinking base colour stays in 0-31.
  p.console.set_colors(s.settings.fg_color | s.screen.attr_bold | s.screen.attr_blink, s.settings.bg_color);
}

void position_cursor_from_sequence(Program& p, std::string_view seq) {
  const int length = length_of(seq);
  const auto row = escape_field_value(seq, length - 5);
  const auto col = escape_field_value(seq, length - 2);
  if (!row || !col || *row < 1 || *row > 25 || *col < 1 || *col > 80) return;
  p.console.locate(*row, *col);
}

void play_from_sequence(Program& p, std::string_view seq) {
  // What lies between "ESC [" and the SO; an invalid string plays nothing.
  p.sound.play_remote(seq.substr(2, seq.size() - 3));
}

// This screen has one text mode and one page: anything else would only hide
// the screen from the user. The colour switch changes nothing visible.
void set_screen_from_sequence(Program& p, std::string_view seq) {
  const int length = length_of(seq);
  const auto mode = escape_field_value(seq, length - 11);
  const auto color_switch = escape_field_value(seq, length - 8);
  const auto active_page = escape_field_value(seq, length - 5);
  const auto shown_page = escape_field_value(seq, length - 2);
  if (!mode || !color_switch || !active_page || !shown_page) return;
  if (*mode != 0 || *active_page != 0 || *shown_page != 0 || *color_switch < 0 || *color_switch > 255) return;
  p.console.set_mode(0, *color_switch, 0, 0);
}

// Nobody is there to take the line any more.
bool line_gone(Program& p) { return p.serial.line_lost(); }

// Keys that end the entry unsent and then run: a remote that asks again after
// every answer (or line noise that looks like the request) never keeps the
// user from leaving or hanging up.
bool ends_line_prompt(Key key) { return key == Key::extended(scan::alt_x) || key == Key::extended(scan::alt_h); }

// The remote gets only what the user types, after Enter. Not while a
// temporary Alt key is being typed or a file is being sent: those keys are
// meant for something else. Nor once a command key has ended an entry: that
// command runs first.
void prompt_line_from_sequence(Program& p) {
  State& s = p.s;
  if (s.modes.tempkey_entry || s.modes.transmit_active || !s.entry.prompt_command_key.empty()) return;
  const bool was_visible = p.console.cursor_visible();
  const unsigned drops = p.serial.carrier_drops();
  print(p, "? ");
  p.console.locate({}, {}, true);
  std::string line;
  bool answered = false, call_lost = false;
  for (;;) {
    const Key key = p.keyboard.poll();
    if (key.empty()) {
      if (line_gone(p)) break;
      // Whoever asked has hung up. The line is not read meanwhile.
      call_lost = call_lost_since(p, drops, Drops::received);
      if (call_lost) break;
      p.idle.idle();
      continue;
    }
    if (key == Key::character('\r')) {
      answered = true;
      break;
    }
    if (ends_line_prompt(key)) {
      s.entry.prompt_command_key = key;
      break;
    }
    if (!key.is_character()) {
      p.sound.beep();  // other command keys do nothing here: say so
      continue;
    }
    if (key == Key::character('\x1b')) {  // Esc: the whole entry
      for (std::size_t i = 0; i < line.size(); ++i) erase_left(p);
      line.clear();
      continue;
    }
    if (key.ch() == State::bs_char) {
      if (!line.empty()) {
        erase_left(p);
        line.pop_back();
      }
      continue;
    }
    if (static_cast<unsigned char>(key.ch()) < 32) continue;
    if (line.size() >= line_limit) {
      p.sound.beep();
      continue;
    }
    print(p, key.text());
    line += key.ch();
  }
  print(p, "\r");
  p.console.locate({}, {}, was_visible);
  if (answered) p.serial.write_line(line);
  if (call_lost) show_carrier_lost(p);
}

}  // namespace

std::optional<int> escape_field_value(std::string_view seq, int position) {
  if (position < 1 || position > length_of(seq)) return std::nullopt;
  // The last field of "ESC [m" is the "m" alone.
  const std::string_view field = seq.substr(static_cast<std::size_t>(position - 1), 2);
  std::size_t at = 0;
  while (at < field.size() && field[at] == ' ') ++at;
  int sign = 1;
  if (at < field.size() && (field[at] == '+' || field[at] == '-')) {
    if (field[at] == '-') sign = -1;
    ++at;
  }
  int value = 0;
  while (at < field.size() && field[at] >= '0' && field[at] <= '9') value = value * 10 + (field[at++] - '0');
  return sign * value;
}

void process_escape_sequence(Program& p) {
  // Ended before it acts, so that nothing an action does leaves it open.
  const std::string seq = p.s.screen.escape.esc_seq;
  const int final_position = p.s.screen.escape.esc_final;
  p.s.screen.escape.end();
  // ESC and one character other than "[": both are dropped.
  if (seq.size() <= 2) return;
  switch (final_position) {
    case 1:
      position_cursor_from_sequence(p, seq);
      break;
    case 2:
    case 3:
      set_colors_from_sequence(p, seq);
      break;
    case 4:
      play_from_sequence(p, seq);
      break;
    case 5:
      set_screen_from_sequence(p, seq);
      break;
    case 6:
      prompt_line_from_sequence(p);
      break;
    default:
      break;
  }
}

}  // namespace ferrule

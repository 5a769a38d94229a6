#include "emulation/ansi_terminal.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "core/char_paths.hpp"
#include "core/next.hpp"
#include "core/program.hpp"
#include "core/send_path.hpp"

namespace ferrule {
namespace {

constexpr int last_row = 24;
constexpr int last_col = 80;

// ANSI colour order to the console's colour numbers, as the classic reading has it.
constexpr std::array<int, 8> console_color{0, 4, 2, 6, 1, 5, 3, 7};

int row_of(Program& p) { return p.console.cursor_row(); }
int col_of(Program& p) { return p.console.cursor_col(); }
void go(Program& p, int row, int col) { p.console.locate(std::clamp(row, 1, last_row), std::clamp(col, 1, last_col)); }

void show_colors(Program& p) {
  const State& s = p.s;
  const AnsiModes& m = s.screen.ansi_modes;
  int fg = s.settings.fg_color | s.screen.attr_bold | s.screen.attr_blink;
  int bg = s.settings.bg_color & 7;
  if (m.reverse) {
    fg = (s.settings.bg_color & 7) | s.screen.attr_bold | s.screen.attr_blink;
    bg = s.settings.fg_color & 7;
  }
  if (m.hidden) fg = bg | s.screen.attr_blink;
  p.console.set_colors(fg, bg);
}

void base_colors(State& s) {
  s.settings.fg_color = s.screen.base_fg_color;
  s.settings.bg_color = s.screen.base_bg_color;
  s.screen.attr_bold = 0;
  s.screen.attr_blink = 0;
  s.screen.ansi_modes.reverse = false;
  s.screen.ansi_modes.hidden = false;
}

void set_graphics(Program& p, const AnsiAction& a) {
  State& s = p.s;
  const int n = std::max(a.count, 1);  // "ESC [ m" is "ESC [ 0 m"
  for (int i = 0; i < n; ++i) {
    const int v = a.param(i);
    if (v >= 30 && v <= 37) {
      s.settings.fg_color = console_color[static_cast<std::size_t>(v - 30)];
    } else if (v >= 40 && v <= 47) {
      s.settings.bg_color = console_color[static_cast<std::size_t>(v - 40)];
    } else if (v >= 90 && v <= 97) {
      s.settings.fg_color = console_color[static_cast<std::size_t>(v - 90)] + 8;
    } else if (v >= 100 && v <= 107) {
      s.settings.bg_color = console_color[static_cast<std::size_t>(v - 100)];  // no bright backgrounds here
    } else if (v == 38 || v == 48) {
      // Colours this screen does not have: the whole group is skipped.
      i += a.param(i + 1) == 5 ? 2 : a.param(i + 1) == 2 ? 4 : 0;
    } else {
      switch (v) {
        case 0:
          base_colors(s);
          break;
        case 1:
          s.screen.attr_bold = 8;
          break;
        case 22:
          s.screen.attr_bold = 0;
          break;
        case 5:
          s.screen.attr_blink = 16;
          break;
        case 25:
          s.screen.attr_blink = 0;
          break;
        case 7:
          s.screen.ansi_modes.reverse = true;
          break;
        case 27:
          s.screen.ansi_modes.reverse = false;
          break;
        case 8:
          s.screen.ansi_modes.hidden = true;
          break;
        case 28:
          s.screen.ansi_modes.hidden = false;
          break;
        case 39:
          s.settings.fg_color = s.screen.base_fg_color;
          break;
        case 49:
          s.settings.bg_color = s.screen.base_bg_color;
          break;
        case 10:
        case 11:
        case 12:
          s.screen.ansi.set_font(v);
          break;
        default:
          break;
      }
    }
  }
  show_colors(p);
}

void line_feed(Program& p) {
  if (row_of(p) < last_row) {
    p.console.locate(row_of(p) + 1, {});
  } else {
    p.console.shift_rows(1, 1);
  }
}

void reverse_line_feed(Program& p) {
  if (row_of(p) > 1) {
    p.console.locate(row_of(p) - 1, {});
  } else {
    p.console.shift_rows(1, -1);
  }
}

void erase_display(Program& p, int how) {
  const int row = row_of(p), col = col_of(p);
  switch (how) {
    case 0:
      p.console.blank(row, col, last_col);
      for (int r = row + 1; r <= last_row; ++r) p.console.blank(r, 1, last_col);
      break;
    case 1:
      for (int r = 1; r < row; ++r) p.console.blank(r, 1, last_col);
      p.console.blank(row, 1, col);
      break;
    case 2:
      // As on the PC's console: the cursor goes home too, which boards rely on.
      clear_from_line(p);
      break;
    default:
      break;
  }
}

void erase_line(Program& p, int how) {
  const int row = row_of(p), col = col_of(p);
  if (how == 0) p.console.blank(row, col, last_col);
  if (how == 1) p.console.blank(row, 1, col);
  if (how == 2) p.console.blank(row, 1, last_col);
}

void save_cursor(Program& p) {
  State& s = p.s;
  AnsiModes::Saved& saved = s.screen.ansi_modes.saved;
  saved = {true,
           row_of(p),
           col_of(p),
           s.settings.fg_color,
           s.settings.bg_color,
           s.screen.attr_bold,
           s.screen.attr_blink,
           s.screen.ansi_modes.reverse,
           s.screen.ansi_modes.hidden};
}

void restore_cursor(Program& p, bool colors) {
  State& s = p.s;
  const AnsiModes::Saved& saved = s.screen.ansi_modes.saved;
  go(p, saved.row, saved.col);
  if (!colors || !saved.set) return;
  s.settings.fg_color = saved.fg;
  s.settings.bg_color = saved.bg;
  s.screen.attr_bold = saved.bold;
  s.screen.attr_blink = saved.blink;
  s.screen.ansi_modes.reverse = saved.reverse;
  s.screen.ansi_modes.hidden = saved.hidden;
  show_colors(p);
}

void reset_terminal(Program& p) {
  State& s = p.s;
  base_colors(s);
  show_colors(p);
  s.screen.ansi.reset();
  s.screen.ansi_modes = AnsiModes{};
  clear_from_line(p);
  p.console.locate({}, {}, true);
}

void set_mode(Program& p, const AnsiAction& a, bool on) {
  if (a.marker != '?') return;  // every other mode is accepted and ignored
  for (int i = 0; i < a.count; ++i) {
    if (a.param(i) == 7) p.s.screen.ansi_modes.wrap = on;
    if (a.param(i) == 25) p.console.locate({}, {}, on);
  }
}

void report(Program& p, const AnsiAction& a) {
  if (a.marker != 0) return;
  if (a.param(0) == 6) {
    send_text(p, "\x1b[" + std::to_string(row_of(p)) + ";" + std::to_string(col_of(p)) + "R");
  } else if (a.param(0) == 5) {
    send_text(p, "\x1b[0n");
  }
}

void repeat_glyph(Program& p, int n) {
  p.console.write_glyphs(std::string(static_cast<std::size_t>(n), static_cast<char>(p.s.screen.ansi.last_glyph())),
                         p.s.screen.ansi_modes.wrap);
}

void control(Program& p, std::uint8_t c) {
  switch (c) {
    case 7:
      p.sound.beep();
      break;
    case 8:
      if (col_of(p) > 1) p.console.locate({}, col_of(p) - 1);
      break;
    case 9:
      p.console.locate({}, p.s.screen.ansi_modes.tabs.next(col_of(p), 1));
      break;
    case 10:
      line_feed(p);
      break;
    case 12:
      clear_from_line(p);
      break;
    case 13:
      p.console.locate({}, 1);
      break;
    default:
      break;
  }
}

void escape(Program& p, const AnsiAction& a) {
  if (a.intermediate != 0) return;  // character sets and the like: this screen has one
  switch (a.final) {
    case '7':
      save_cursor(p);
      break;
    case '8':
      restore_cursor(p, true);
      break;
    case 'c':
      reset_terminal(p);
      break;
    case 'H':
      p.s.screen.ansi_modes.tabs.set(col_of(p));
      break;
    case 'D':
      line_feed(p);
      break;
    case 'E':
      p.console.locate({}, 1);
      line_feed(p);
      break;
    case 'M':
      reverse_line_feed(p);
      break;
    default:
      break;
  }
}

void csi(Program& p, const AnsiAction& a) {
  if (a.intermediate != 0) return;
  if (a.final == 'h' || a.final == 'l') return set_mode(p, a, a.final == 'h');
  if (a.final == 'n') return report(p, a);
  if (a.marker != 0) return;  // private forms of the rest are not ours
  const int row = row_of(p), col = col_of(p);
  const int n = a.count_param(0);
  AnsiModes& m = p.s.screen.ansi_modes;
  switch (a.final) {
    case 'H':
    case 'f':
      go(p, a.count_param(0), a.count_param(1));
      break;
    case 'A':
      go(p, row - n, col);
      break;
    case 'B':
      go(p, row + n, col);
      break;
    case 'C':
      go(p, row, col + n);
      break;
    case 'D':
      go(p, row, col - n);
      break;
    case 'E':
      go(p, row + n, 1);
      break;
    case 'F':
      go(p, row - n, 1);
      break;
    case 'G':
    case '`':
      go(p, row, n);
      break;
    case 'd':
      go(p, n, col);
      break;
    case 'J':
      erase_display(p, a.param(0));
      break;
    case 'K':
      erase_line(p, a.param(0));
      break;
    case '@':
      p.console.shift_cells(-n);
      break;
    case 'P':
      p.console.shift_cells(n);
      break;
    case 'X':
      p.console.blank(row, col, std::min(last_col, col + n - 1));
      break;
    case 'L':
      p.console.shift_rows(row, -n);
      break;
    case 'M':
      p.console.shift_rows(row, n);
      break;
    case 'S':
      p.console.shift_rows(1, n);
      break;
    case 'T':
      p.console.shift_rows(1, -n);
      break;
    case 'b':
      repeat_glyph(p, n);
      break;
    case 'm':
      set_graphics(p, a);
      break;
    case 's':
      save_cursor(p);
      break;
    case 'u':
      restore_cursor(p, false);
      break;
    case 'c':
      if (a.param(0) == 0) send_text(p, "\x1b[?1;0c");
      break;
    case 'g':
      if (a.param(0) == 0) m.tabs.clear(col);
      if (a.param(0) == 3) m.tabs.clear_all();
      break;
    case 'I':
      p.console.locate({}, m.tabs.next(col, n));
      break;
    case 'Z':
      p.console.locate({}, m.tabs.previous(col, n));
      break;
    default:
      break;
  }
}

}  // namespace

Next process_ansi_text(Program& p) {
  State& s = p.s;
  // The host was told 24 rows: a command's message on row 25 leaves the cursor there.
  if (row_of(p) > last_row) p.console.locate(last_row, {});
  const std::string& text = s.received.rx_text;
  while (s.received.rx_pos < text.size()) {
    const std::string_view rest = std::string_view(text).substr(s.received.rx_pos);
    if (const std::size_t run = s.screen.ansi.plain_run(rest); run > 0) {
      p.console.write_glyphs(rest.substr(0, run), s.screen.ansi_modes.wrap);
      s.received.rx_pos += run;
      continue;
    }
    if (const std::size_t run = s.screen.ansi.parameter_run(rest); run > 0) {
      s.received.rx_pos += run;
      continue;
    }
    // The line ends of a stream of text, acted on as the reader would have them.
    if (!s.screen.ansi.in_sequence() && (rest[0] == '\r' || rest[0] == '\n')) {
      control(p, static_cast<std::uint8_t>(rest[0]));
      ++s.received.rx_pos;
      continue;
    }
    const AnsiAction a = s.screen.ansi.feed(static_cast<std::uint8_t>(text[s.received.rx_pos++]));
    switch (a.kind) {
      case AnsiKind::none:
        break;
      case AnsiKind::glyph:
        p.console.write_glyphs(std::string_view(reinterpret_cast<const char*>(&a.ch), 1), s.screen.ansi_modes.wrap);
        break;
      case AnsiKind::control:
        control(p, a.ch);
        break;
      case AnsiKind::csi:
        csi(p, a);
        break;
      case AnsiKind::escape:
        escape(p, a);
        break;
      case AnsiKind::music:
        p.sound.play_remote(a.text);
        break;
      case AnsiKind::delete_line_then_text:
        p.console.shift_rows(row_of(p), 1);
        p.console.write_glyphs(a.text, s.screen.ansi_modes.wrap);
        --s.received.rx_pos;  // the byte that decided it is read again
        break;
      case AnsiKind::classic:
        s.screen.escape.esc_active = true;
        s.screen.escape.esc_seq = a.text;
        s.screen.escape.esc_final = escape_final_position(a.text.back());
        return Next::escape_sequence;
    }
  }
  return Next::serial_pass_end;
}

}  // namespace ferrule

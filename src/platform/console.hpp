// Console: an 80x25 text screen of cells (a CP437 byte, foreground 0-15 plus 16
// for blinking, background 0-7). Rows and columns count from 1. Rows 1-24
// scroll; row 25 never does. Writing acts on the control characters 7 (beep),
// 9 (tab to 1, 9, 17, ...), 10 and 13 (line end), 12 (clear), 28 (right) and
// 29 (left); every other code is shown as its glyph. Texts are CP437 bytes.
// Throws Failure 5 for a position, colour or mode out of range. read_line
// blocks on the keyboard.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ferrule {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t fg = 7;  // 0-15, +16 blinking
  std::uint8_t bg = 0;  // 0-7
  bool operator==(const Cell&) const = default;
};

class Console {
 public:
  static constexpr int rows = 25;
  static constexpr int cols = 80;

  virtual ~Console() = default;
  virtual void set_mode(int mode, int color_switch, int active_page, int shown_page) = 0;
  virtual void set_colors(int fg, int bg) = 0;
  virtual int fg() const = 0;
  virtual int bg() const = 0;
  virtual void clear() = 0;  // all 25 rows in the current background; cursor to 1,1
  // Each value left empty stays as it is.
  virtual void locate(std::optional<int> row, std::optional<int> col, std::optional<bool> visible = {}) = 0;
  virtual int cursor_row() const = 0;
  virtual int cursor_col() const = 0;
  virtual bool cursor_visible() const = 0;
  virtual std::uint8_t char_at(int row, int col) const = 0;
  virtual Cell cell_at(int row, int col) const = 0;
  virtual void write(std::string_view text) = 0;
  // Every byte a glyph, control codes too. Without `wrap` the glyphs past
  // column 80 overwrite column 80 and the cursor stays there.
  virtual void write_glyphs(std::string_view text, bool wrap) = 0;
  // Blanks in the colours in force over columns from..to of a row; the cursor stays.
  virtual void blank(int row, int from_col, int to_col) = 0;
  // Rows top..24 move up n rows (down for n < 0), blank rows coming in; the cursor stays.
  virtual void shift_rows(int top, int n) = 0;
  // The cursor's row from the cursor on moves left n cells (right for n < 0),
  // blanks coming in at the end (at the cursor); the cursor stays.
  virtual void shift_cells(int n) = 0;
  // A line typed with echo, ended by Enter (not included); Backspace edits.
  virtual std::string read_line() = 0;
};

}  // namespace ferrule

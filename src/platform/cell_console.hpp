// The screen model behind every console: 80x25 cells, colours, cursor and the
// control-character rules of write(). A renderer (the terminal on the host, the
// readable fake in tests) derives from it and draws from the cells; per-row
// dirty flags and a version counter tell it what changed since it last looked.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console.hpp"
#include "platform/keyboard.hpp"

namespace ferrule {

class CellConsole : public Console {
 public:
  // The longest line read_line takes; further keys beep.
  static constexpr std::size_t max_line = 255;

  // `beep` is what character 7 does (the sound service's beep); it may be empty.
  CellConsole(Keyboard& keyboard, std::function<void()> beep);

  void set_mode(int mode, int color_switch, int active_page, int shown_page) override;
  void set_colors(int fg, int bg) override;
  int fg() const override { return fg_; }
  int bg() const override { return bg_; }
  void clear() override;
  void locate(std::optional<int> row, std::optional<int> col, std::optional<bool> visible = {}) override;
  int cursor_row() const override { return row_; }
  int cursor_col() const override { return col_; }
  bool cursor_visible() const override { return visible_; }
  std::uint8_t char_at(int row, int col) const override { return cell_at(row, col).ch; }
  Cell cell_at(int row, int col) const override;
  void write(std::string_view text) override;
  void write_glyphs(std::string_view text, bool wrap) override;
  void blank(int row, int from_col, int to_col) override;
  void shift_rows(int top, int n) override;
  void shift_cells(int n) override;
  std::string read_line() override;

  int mode() const { return mode_; }
  int color_switch() const { return color_switch_; }

  // For renderers. Every change to cells, cursor or visibility moves the
  // version on; a row whose cells changed stays dirty until clear_dirty().
  std::uint64_t version() const { return version_; }
  bool row_dirty(int row) const { return dirty_[static_cast<std::size_t>(row - 1)]; }
  void clear_dirty() { dirty_.fill(false); }
  const Cell* row_cells(int row) const { return &cells_[row_start(row)]; }

 protected:
  // Called once at the end of every write(), so a renderer can draw a stream
  // now and then instead of after every character.
  virtual void after_write() {}
  // Called before read_line blocks on the keyboard: the user must see the screen.
  virtual void before_key_wait() {}

 private:
  static constexpr int scrolling_rows = rows - 1;
  // Rows 1-24 are a ring starting at top_, so a scroll moves no cells; row 25 stays put.
  std::size_t row_start(int row) const {
    const int stored = row > scrolling_rows ? row - 1 : (top_ + row - 1) % scrolling_rows;
    return static_cast<std::size_t>(stored * cols);
  }
  Cell& at(int row, int col) { return cells_[row_start(row) + static_cast<std::size_t>(col - 1)]; }
  void put_glyph(std::uint8_t ch);
  // Blanks in the current colours over n cells of one row (n <= cols).
  void fill_blank(Cell* dst, std::size_t n);
  void line_end();
  void scroll_up();
  void control(std::uint8_t ch);
  void mark(int row) { dirty_[static_cast<std::size_t>(row - 1)] = true; }
  void touch() { ++version_; }

  Keyboard& keyboard_;
  std::function<void()> beep_;
  std::array<Cell, rows * cols> cells_{};
  std::array<bool, rows> dirty_{};
  std::array<Cell, cols> blank_row_{};  // blanks in the colours fill_blank() last used
  int top_ = 0;
  std::uint64_t version_ = 0;
  std::uint8_t fg_ = 7;
  std::uint8_t bg_ = 0;
  int row_ = 1;
  int col_ = 1;
  bool visible_ = true;
  int mode_ = 0;
  int color_switch_ = 1;
};

}  // namespace ferrule

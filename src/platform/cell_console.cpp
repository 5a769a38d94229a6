/*
 * Keeps a grid of coloured cells and a cursor, and applies text to them. write() copies runs of
 * glyphs and passes control codes to control(), while write_glyphs() takes each byte as a glyph;
 * both end rows through line_end(). Scrolling turns a ring of rows by moving top_, so a cell
 * reference obtained from at() names another screen row afterwards and must be fetched again.
 * read_line() sits on top and echoes keys through write().
 */
#include "platform/cell_console.hpp"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "platform/failure.hpp"

namespace ferrule {
namespace {

constexpr std::uint8_t bell = 7, tab = 9, line_feed = 10, form_feed = 12, carriage_return = 13, cursor_right = 28,
                       cursor_left = 29;
constexpr std::uint8_t backspace_key = 8, enter_key = 13;
constexpr int last_scrolling_row = 24;

// The codes write() acts on; every other byte is a glyph.
constexpr std::array<bool, 256> make_controls() {
  // Built at compile time, so write() needs one lookup per byte, and a byte index cannot leave the
  // table.
  std::array<bool, 256> t{};
  for (std::uint8_t c : {bell, tab, line_feed, form_feed, carriage_return, cursor_right, cursor_left}) t[c] = true;
  return t;
}
constexpr std::array<bool, 256> is_control = make_controls();

bool in_range(int v, int lo, int hi) { return v >= lo && v <= hi; }

void store_glyphs_plain(Cell* dst, const std::uint8_t* src, std::size_t n, std::uint8_t fg, std::uint8_t bg) {
  for (std::size_t k = 0; k < n; ++k) dst[k] = Cell{src[k], fg, bg};
}

#if defined(__x86_64__) && defined(__GNUC__)
// Sixteen glyphs make 48 bytes of cells: three shuffles place them, the
// colours fill the bytes between. A stream of text is mostly this.
__attribute__((target("ssse3"))) void store_glyphs_wide(Cell* dst, const std::uint8_t* src, std::size_t n,
                                                        std::uint8_t fg, std::uint8_t bg) {
  // The masks and the 48-byte step rely on three-byte cells laid out as glyph, foreground,
  // background.
  static_assert(sizeof(Cell) == 3);
  alignas(16) std::uint8_t colours[48];
  // Glyph positions hold 0, so the OR below lets the shuffled glyph through unchanged.
  for (int k = 0; k < 48; ++k) colours[k] = k % 3 == 0 ? 0 : k % 3 == 1 ? fg : bg;
  const __m128i c0 = _mm_load_si128(reinterpret_cast<const __m128i*>(colours));
  const __m128i c1 = _mm_load_si128(reinterpret_cast<const __m128i*>(colours + 16));
  const __m128i c2 = _mm_load_si128(reinterpret_cast<const __m128i*>(colours + 32));
  // An index of -1 makes the shuffle write 0, leaving that byte to the colours. Byte 3 takes glyph
  // 1, the start of the second cell; glyph 5 lands in byte 15 and its colours open the next block.
  const __m128i m0 = _mm_setr_epi8(0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5);
  const __m128i m1 = _mm_setr_epi8(-1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1);
  const __m128i m2 = _mm_setr_epi8(-1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1);
  auto* out = reinterpret_cast<std::uint8_t*>(dst);
  std::size_t k = 0;
  // Cells may start at any address, hence the unaligned stores. Of 40 glyphs two rounds place 32,
  // and the plain loop after them places the last 8.
  for (; k + 16 <= n; k += 16, out += 48) {
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(_mm_shuffle_epi8(g, m0), c0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_or_si128(_mm_shuffle_epi8(g, m1), c1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_or_si128(_mm_shuffle_epi8(g, m2), c2));
  }
  store_glyphs_plain(dst + k, src + k, n - k, fg, bg);
}
#endif

// n glyphs in the given colours into consecutive cells.
void store_glyphs(Cell* dst, const std::uint8_t* src, std::size_t n, std::uint8_t fg, std::uint8_t bg) {
#if defined(__x86_64__) && defined(__GNUC__)
  // The CPU is asked once, on the first call. The wide version is compiled for SSSE3 and must not
  // run without it.
  static const bool wide = __builtin_cpu_supports("ssse3");
  if (wide && n >= 16) return store_glyphs_wide(dst, src, n, fg, bg);
#endif
  store_glyphs_plain(dst, src, n, fg, bg);
}

}  // namespace

CellConsole::CellConsole(Keyboard& keyboard, std::function<void()> beep) : keyboard_(keyboard), beep_(std::move(beep)) {
  // Marks each row as changed, so a renderer's first look finds the whole screen to draw.
  dirty_.fill(true);
}

void CellConsole::set_mode(int mode, int color_switch, int active_page, int shown_page) {
  // Text mode only, and one page: the other modes and pages have no meaning on this screen.
  if (mode != 0 || !in_range(color_switch, 0, 255) || active_page != 0 || shown_page != 0)
    fail(err::illegal_function_call, "screen mode");
  mode_ = mode;
  color_switch_ = color_switch;
}

void CellConsole::set_colors(int fg, int bg) {
  // Tested as int, because the casts below would turn 256 into 0.
  if (!in_range(fg, 0, 31) || !in_range(bg, 0, 7)) fail(err::illegal_function_call, "colour");
  fg_ = static_cast<std::uint8_t>(fg);
  bg_ = static_cast<std::uint8_t>(bg);
}

void CellConsole::clear() {
  // top_ can stay where it is: all cells become equal, so the ring's starting point makes no
  // difference.
  cells_.fill(Cell{' ', fg_, bg_});
  dirty_.fill(true);
  row_ = 1;
  col_ = 1;
  touch();
}

void CellConsole::locate(std::optional<int> row, std::optional<int> col, std::optional<bool> visible) {
  // Both positions are checked before either is stored; an argument left out keeps its present
  // value.
  if ((row && !in_range(*row, 1, rows)) || (col && !in_range(*col, 1, cols)))
    fail(err::illegal_function_call, "cursor position");
  if (row) row_ = *row;
  if (col) col_ = *col;
  if (visible) visible_ = *visible;
  touch();
}

Cell CellConsole::cell_at(int row, int col) const {
  if (!in_range(row, 1, rows) || !in_range(col, 1, cols)) fail(err::illegal_function_call, "screen position");
  return cells_[row_start(row) + static_cast<std::size_t>(col - 1)];
}

void CellConsole::write(std::string_view text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (is_control[p[i]]) {
      control(p[i++]);
      continue;
    }
    // A run of glyphs up to the end of the row is copied in one go.
    const std::size_t room = static_cast<std::size_t>(cols - col_ + 1);
    // col_ is between 1 and 80 here, so room is at least 1. At column 75 room is 6: of ten glyphs
    // six fill the row, line_end() moves on, and four go to the next row.
    const std::size_t limit = std::min(n, i + room);
    std::size_t end = i + 1;
    while (end < limit && !is_control[p[end]]) ++end;
    store_glyphs(&at(row_, col_), p + i, end - i, fg_, bg_);
    // Must come before line_end(), which can change row_. A scroll marks rows 1-24 only, so text
    // on row 25 depends on this call.
    mark(row_);
    col_ += static_cast<int>(end - i);
    // The wrap happens as soon as column 80 is filled, not when the next glyph arrives.
    if (col_ > cols) line_end();
    i = end;
  }
  touch();
  after_write();
}

void CellConsole::write_glyphs(std::string_view text, bool wrap) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (!wrap && col_ == cols) {  // each glyph lands on column 80: the last one stays
      at(row_, cols) = Cell{p[n - 1], fg_, bg_};
      mark(row_);
      break;
    }
    // Without wrap, column 80 is held back for the last glyph. "ABCDE" from column 78 puts A and B
    // in 78 and 79, then E in 80; C and D are not shown and the cursor stays at 80.
    const std::size_t room = static_cast<std::size_t>(cols - col_ + (wrap ? 1 : 0));
    const std::size_t count = std::min(n - i, room);
    store_glyphs(&at(row_, col_), p + i, count, fg_, bg_);
    mark(row_);
    col_ += static_cast<int>(count);
    i += count;
    if (col_ > cols) line_end();
  }
  touch();
  after_write();
}

void CellConsole::blank(int row, int from_col, int to_col) {
  if (!in_range(row, 1, rows) || !in_range(from_col, 1, cols) || !in_range(to_col, 1, cols))
    fail(err::illegal_function_call, "screen position");
  // An empty range changes nothing, so the version does not move either.
  if (from_col > to_col) return;
  fill_blank(&at(row, from_col), static_cast<std::size_t>(to_col - from_col + 1));
  mark(row);
  touch();
  after_write();
}

// Positive n moves rows top to 24 up, negative n moves them down, and the rows left free are
// blanked. Row 25 and the cursor stay as they are.
void CellConsole::shift_rows(int top, int n) {
  if (!in_range(top, 1, last_scrolling_row)) fail(err::illegal_function_call, "screen position");
  const int span = last_scrolling_row - top + 1;
  // A shift of the full span or more leaves only blanks.
  n = std::clamp(n, -span, span);
  if (top == 1 && n > 0) {
    // With all 24 rows moving up, turning the ring avoids copying cells.
    for (int k = 0; k < n; ++k) scroll_up();
  } else if (n > 0) {
    // Goes from the top down so that a row is read before it is overwritten. With top 20 and n 2,
    // rows 22 to 24 go to 20 to 22, and 23 and 24 are blanked.
    for (int r = top; r + n <= last_scrolling_row; ++r) std::copy_n(&at(r + n, 1), cols, &at(r, 1));
    for (int r = last_scrolling_row - n + 1; r <= last_scrolling_row; ++r) fill_blank(&at(r, 1), cols);
  } else if (n < 0) {
    // The other direction needs the other order: with top 20 and n -2, row 22 goes to 24 first,
    // then 21 to 23 and 20 to 22.
    for (int r = last_scrolling_row; r + n >= top; --r) std::copy_n(&at(r + n, 1), cols, &at(r, 1));
    for (int r = top; r < top - n; ++r) fill_blank(&at(r, 1), cols);
  }
  for (int r = top; r <= last_scrolling_row; ++r) mark(r);
  touch();
  after_write();
}

// Works from the cursor to the end of its row: positive n pulls cells left over the cursor,
// negative n opens a gap there. Cells left of the cursor and the cursor itself stay put.
void CellConsole::shift_cells(int n) {
  const int span = cols - col_ + 1;
  n = std::clamp(n, -span, span);
  Cell* row = &at(row_, 1);
  Cell* first = row + (col_ - 1);
  Cell* end = row + cols;
  const Cell blank_cell{' ', fg_, bg_};
  if (n > 0) {
    std::copy(first + n, end, first);
    std::fill(end - n, end, blank_cell);
  } else if (n < 0) {
    // The ranges overlap with the target to the right, so the copy runs from the end. At n = -span
    // nothing is copied and the fill below blanks the whole stretch.
    std::copy_backward(first, end + n, end);
    std::fill(first, first - n, blank_cell);
  }
  mark(row_);
  touch();
  after_write();
}

void CellConsole::fill_blank(Cell* dst, std::size_t n) {
  // A row of blanks kept for the colours last used: one copy instead of a store per byte of each cell.
  const Cell blank_cell{' ', fg_, bg_};
  // The row is only ever filled as a whole after construction, so its first cell tells whether the
  // colours still match.
  if (!(blank_row_[0] == blank_cell)) blank_row_.fill(blank_cell);
  // The source holds a single row, so the count is capped at its length.
  std::memcpy(static_cast<void*>(dst), blank_row_.data(), std::min<std::size_t>(n, cols) * sizeof(Cell));
}

void CellConsole::put_glyph(std::uint8_t ch) {
  at(row_, col_) = Cell{ch, fg_, bg_};
  mark(row_);
  if (++col_ > cols) line_end();
}

// Rows 1-24 scroll; a line ended on row 24 or on row 25 scrolls them and
// leaves the cursor at the start of row 24.
void CellConsole::line_end() {
  col_ = 1;
  if (row_ >= last_scrolling_row) {
    scroll_up();
    row_ = last_scrolling_row;
  } else {
    ++row_;
  }
}

void CellConsole::scroll_up() {
  // Moving top_ first turns the old row 1 into row 24, still with its old text, which the next
  // line blanks. With top_ going from 0 to 1, row 24 is stored at (1 + 23) % 24 = 0.
  top_ = (top_ + 1) % scrolling_rows;
  fill_blank(&at(last_scrolling_row, 1), cols);
  // No cells moved, but each of these row numbers now shows different ones.
  std::fill(dirty_.begin(), dirty_.begin() + last_scrolling_row, true);
}

void CellConsole::control(std::uint8_t ch) {
  switch (ch) {
    case bell:
      if (beep_) beep_();
      break;
    case tab:
      // Writes at least one blank and stops at columns 1, 9, 17 and so on. From column 73 it fills
      // up to 80, wraps to column 1 of the next row and stops there.
      do put_glyph(' ');
      while ((col_ - 1) % 8 != 0);
      break;
    // Either code ends a line by itself, so CR LF moves down two rows.
    case line_feed:
    case carriage_return:
      line_end();
      break;
    case form_feed:
      clear();
      break;
    case cursor_right:
      if (col_ < cols) ++col_;  // stays at column 80
      break;
    case cursor_left:
      // Stepping back from column 1 to the end of the row above lets read_line() erase across a
      // wrap. At the top left corner the cursor stays.
      if (col_ > 1) {
        --col_;
      } else if (row_ > 1) {
        --row_;
        col_ = cols;
      }
      break;
    default:
      put_glyph(ch);
  }
}

std::string CellConsole::read_line() {
  std::string line;
  for (;;) {
    before_key_wait();
    const Key key = keyboard_.wait();
    if (!key.is_character()) continue;  // extended keys have no place in a line
    const auto ch = static_cast<std::uint8_t>(key.ch());
    if (ch == enter_key) {
      write("\r");
      return line;
    }
    if (ch == backspace_key) {
      if (!line.empty()) {
        line.pop_back();
        // Code 0x1d is cursor_left: step back, blank the glyph, step back again.
        write("\x1d \x1d");
      }
      continue;
    }
    // The codes write() acts on are all below 32, so an echoed key takes one cell, which is what
    // the erase above counts on.
    if (ch < 32) continue;  // other control keys are not part of a line
    // Enter and backspace were handled earlier, so a full line can still be finished or shortened.
    if (line.size() >= max_line) {
      if (beep_) beep_();
      continue;
    }
    line.push_back(static_cast<char>(ch));
    write(key.text());
  }
}

}  // namespace ferrule

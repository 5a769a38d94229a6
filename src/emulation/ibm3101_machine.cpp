/*
 * Turns each received byte into a new cursor position and one screen action for the caller to
 * carry out. A byte is first read by the state that earlier bytes left, then as printable text or
 * a control code. State and pending row live in the struct, so a sequence split between two
 * batches continues when the caller saves and restores them. hold() has to run before feed() when
 * the fields come from outside, because feed() steps from the current row and column.
 */
#include "emulation/ibm3101_machine.hpp"

#include <algorithm>

namespace ferrule {
namespace {

constexpr std::uint8_t bs = 8, lf = 10, ff = 12, cr = 13, syn = 22, esc = 27, fs = 28, rs = 30;

// A row or column character of ESC Y: its code minus 31, or 1 when that is off the screen.
int position_from(std::uint8_t c, int last) {
  // A blank (32) gives 1. '8' (56) gives 25: a valid column, but as a row it is past 24 and
  // becomes 1.
  const int v = c - 31;
  return v >= 1 && v <= last ? v : 1;
}

}  // namespace

void Ibm3101Machine::hold() {
  if (state < 0 || state > 3) state = 0;
  pending_row = std::clamp(pending_row, 1, last_row);
  row = std::clamp(row, 1, last_row);
  col = std::clamp(col, 1, last_col);
}

Ibm3101Action Ibm3101Machine::feed(std::uint8_t c) {
  using A = Ibm3101Action;
  switch (state) {
    case 1:
      // Cleared before the letter is looked at, so an unknown one ends the sequence; Y alone sets
      // a further state.
      state = 0;
      switch (c) {
        case 'Y':
          state = 2;
          return A::none;
        case 'A':
          if (row > 1) --row;
          return A::move;
        case 'B':
          if (row < last_row) ++row;
          return A::move;
        case 'C':
          // From column 80 the cursor wraps to column 1 of the next row; on row 24 it wraps within
          // that row.
          if (++col > last_col) {
            col = 1;
            row = std::min(row + 1, last_row);
          }
          return A::move;
        case 'D':
          if (--col < 1) {
            col = last_col;
            row = std::max(row - 1, 1);
          }
          return A::move;
        case 'J':
          return A::erase_below;
        default:
          return A::none;
      }
    case 2:
      // Held apart from row, so the cursor stays put until the column has arrived too.
      pending_row = position_from(c, last_row);
      state = 3;
      return A::none;
    case 3:
      row = pending_row;
      col = position_from(c, last_col);
      state = 0;
      return A::move;
    default:
      break;
  }
  if (c >= 32) {
    // Follows the console, which advances by itself when the byte is shown.
    if (++col > last_col) {
      col = 1;
      row = std::min(row + 1, last_row);
    }
    return A::print;
  }
  if (c == cr) {
    col = 1;
    return A::move;
  }
  // Row 1 falls through to the later test, where the same code homes the cursor.
  if (c == rs && row > 1) {
    --row;
    return A::move;
  }
  if (c == lf || c == syn) {
    if (row < last_row) {
      ++row;
      return A::move;
    }
    return A::scroll;  // the column is kept, as on the rows above
  }
  if (c == bs) {
    if (col == 1) return A::none;
    --col;
    return A::move;
  }
  if (c == fs) {
    if (col == last_col) return A::none;
    ++col;
    return A::move;
  }
  if (c == rs) {  // on row 1
    row = col = 1;
    return A::move;
  }
  if (c == ff) {
    row = col = 1;
    return A::clear;
  }
  if (c == esc) state = 1;
  return A::none;
}

}  // namespace ferrule

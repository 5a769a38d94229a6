// The IBM 3101 screen controls as a pure state machine: one received byte in,
// the cursor it leaves and the one screen action to take out. Pure: no
// services, and the cursor always stays on rows 1-24, columns 1-80.
#pragma once

#include <cstdint>

namespace ferrule {

enum class Ibm3101Action {
  none,         // nothing to do on the screen
  print,        // show the byte at the console cursor (the console advances it)
  move,         // put the cursor at row, col and show it
  scroll,       // a line end on row 24 (the rows scroll), then move
  clear,        // blank rows 1-24, then move
  erase_below,  // blank from row, col to the end of the screen but column 80 of row 24, then move
};

struct Ibm3101Machine {
  static constexpr int last_row = 24;
  static constexpr int last_col = 80;

  int state = 0;        // esc3101_state: 0 normal, 1 after ESC, 2 after ESC Y, 3 row given
  int pending_row = 1;  // the row of a half-received ESC Y, taken when its column arrives
  int row = 1;          // cur_row
  int col = 1;          // cur_col

  Ibm3101Action feed(std::uint8_t c);
  // Values from outside (the real cursor, the saved fields) held to the screen.
  void hold();
};

}  // namespace ferrule

// The IBM 3101 state machine fed received bytes from any starting point (the
// first four bytes, held to the screen as the processor holds outside values):
// the state stays 0-3, the cursor on rows 1-24 and columns 1-80, only normal
// bytes of 32 and above print, and the console's cursor, moved as the
// processor moves it for each action, is always where the emulation's is.
#include <cstdint>

#include "emulation/ibm3101_machine.hpp"
#include "fuzz/fuzz_check.hpp"

using ferrule::Ibm3101Action;
using ferrule::Ibm3101Machine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Ibm3101Machine m;
  std::size_t i = 0;
  if (size >= 4) {
    m = Ibm3101Machine{static_cast<std::int8_t>(data[0]) % 6, static_cast<std::int8_t>(data[1]),
                       static_cast<std::int8_t>(data[2]), static_cast<std::int8_t>(data[3])};
    i = 4;
  }
  m.hold();
  int console_row = m.row, console_col = m.col;
  for (; i < size; ++i) {
    const std::uint8_t c = data[i];
    const Ibm3101Machine before = m;
    const Ibm3101Action action = m.feed(c);
    FUZZ_CHECK(m.state >= 0 && m.state <= 3);
    FUZZ_CHECK(m.row >= 1 && m.row <= Ibm3101Machine::last_row);
    FUZZ_CHECK(m.col >= 1 && m.col <= Ibm3101Machine::last_col);
    FUZZ_CHECK(m.pending_row >= 1 && m.pending_row <= Ibm3101Machine::last_row);
    switch (action) {
      case Ibm3101Action::print:
        FUZZ_CHECK(before.state == 0 && c >= 32 && m.state == 0);
        if (++console_col > Ibm3101Machine::last_col) {
          console_col = 1;
          if (console_row < Ibm3101Machine::last_row) ++console_row;  // row 24 scrolls instead
        }
        break;
      case Ibm3101Action::none:
        FUZZ_CHECK(m.row == before.row && m.col == before.col);
        break;
      case Ibm3101Action::scroll:
        FUZZ_CHECK(before.row == Ibm3101Machine::last_row && m.row == before.row && m.col == before.col);
        [[fallthrough]];
      case Ibm3101Action::move:
      case Ibm3101Action::clear:
      case Ibm3101Action::erase_below:
        console_row = m.row;
        console_col = m.col;
        break;
    }
    if (before.state == 2) FUZZ_CHECK(action == Ibm3101Action::none && m.state == 3);
    if (before.state == 3) FUZZ_CHECK(action == Ibm3101Action::move && m.state == 0 && m.row == before.pending_row);
    FUZZ_CHECK(console_row == m.row && console_col == m.col);
  }
  return 0;
}

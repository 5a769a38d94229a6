#include "emulation/ibm3101.hpp"

#include <string>

#include "core/char_paths.hpp"
#include "core/next.hpp"
#include "core/program.hpp"
#include "emulation/ibm3101_machine.hpp"

namespace ferrule {
namespace {

using M = Ibm3101Machine;

void move_cursor(Program& p, const M& m) { p.console.locate(m.row, m.col, true); }

// The rest of the screen from the emulation's cursor, stopping short of
// column 80 of row 24 so that the screen does not scroll.
void erase_below(Program& p, const M& m) {
  std::size_t blanks = 0;
  if (m.row < M::last_row) {
    blanks = static_cast<std::size_t>((M::last_col + 1 - m.col) + M::last_col * (M::last_row - 1 - m.row) +
                                      (M::last_col - 1));
  } else {
    blanks = static_cast<std::size_t>(M::last_col - m.col);
  }
  p.console.locate(m.row, m.col);
  p.console.write(std::string(blanks, ' '));
}

}  // namespace

Next toggle_3101(Program& p) {
  State& s = p.s;
  if (s.modes.emulate_3101) {
    s.modes.emulate_3101 = false;
    print_line(p);
    print_line(p, "===I.B.M. 3101 Operation Off");
    p.sound.beep();
  } else {
    s.modes.emulate_3101 = true;
    p.sound.beep();
    print_line(p);
    print_line(p, "===I.B.M. 3101 Operation On");
  }
  return Next::terminal_loop;
}

Next process_3101_text(Program& p) {
  State& s = p.s;
  // The emulation's cursor is where commands, local echo and the last batch
  // left the real one, held off row 25.
  M m{s.screen.esc3101_state, s.screen.esc3101_row, p.console.cursor_row(), p.console.cursor_col()};
  m.hold();
  if (m.row != p.console.cursor_row() || m.col != p.console.cursor_col()) p.console.locate(m.row, m.col);
  std::string run;  // printed bytes go to the console together
  auto flush_run = [&] {
    if (!run.empty()) p.console.write(run);
    run.clear();
  };
  for (const char c : s.received.rx_text) {
    const Ibm3101Action action = m.feed(static_cast<std::uint8_t>(c));
    if (action == Ibm3101Action::print) {
      run += c;
      continue;
    }
    flush_run();
    switch (action) {
      case Ibm3101Action::none:
      case Ibm3101Action::print:
        break;
      case Ibm3101Action::move:
        move_cursor(p, m);
        break;
      case Ibm3101Action::scroll:
        p.console.write("\n");
        move_cursor(p, m);
        break;
      case Ibm3101Action::clear:
        clear_from_line(p);
        move_cursor(p, m);
        break;
      case Ibm3101Action::erase_below:
        erase_below(p, m);
        move_cursor(p, m);
        break;
    }
  }
  flush_run();
  s.screen.esc3101_state = m.state;
  s.screen.esc3101_row = m.pending_row;
  s.screen.cur_row = m.row;
  s.screen.cur_col = m.col;
  // The user types on row 25 in split-screen mode.
  if (s.modes.split_screen) p.console.locate(25, s.screen.split_col, true);
  return Next::after_batch;
}

}  // namespace ferrule

/*
 * Works out the minutes between the connect time and the clock, shows them in a box at the top
 * right and puts the cursor back.
 */
#include "dialing/elapsed.hpp"

#include <string>

#include "core/next.hpp"
#include "core/program.hpp"

namespace ferrule {
namespace {

constexpr int minutes_a_day = 24 * 60;
constexpr int box_col = 39;
constexpr int last_text_col = 79;

int minute_of_day(std::string_view time) {
  // Hours are read at 0 and minutes at 3, so "09:05" gives 545; a part beyond the end of the text
  // counts as 0.
  const auto part = [&](std::size_t at) { return at < time.size() ? numeric_value(time.substr(at, 2)) : 0; };
  return part(0) * 60 + part(3);
}

}  // namespace

int elapsed_minutes(std::string_view from, std::string_view to) {
  if (from == "--") return 0;
  const int then = minute_of_day(from);
  const int now = minute_of_day(to);
  // Times carry no date, so an earlier "now" means midnight has passed: 23:50 to 00:10 is 10 -
  // 1430 + 1440 = 20.
  return now < then ? now - then + minutes_a_day : now - then;
}

Next show_elapsed_time(Program& p) {
  const State& s = p.s;
  const int minutes = elapsed_minutes(s.dial.connect_time, p.clock.time_of_day());
  const std::string bar(1, State::vbar_char);
  print_at(p, 1, box_col, box_top());
  const std::string label = bar + "  Elapsed time this call = ";
  print_at(p, 2, box_col, label);
  p.console.set_colors(s.settings.hi_color, s.settings.bg_color);
  // A long count stops at column 79 rather than running onto the next row.
  const std::size_t room = last_text_col - (box_col + label.size()) + 1;
  print(p, (number_text(minutes) + " min     ").substr(0, room));
  set_normal_colors(p);
  print_at(p, 2, 78, bar);
  print_at(p, 3, box_col, "\xc0" + std::string(38, '\xcd') + "\xd9");
  p.console.locate(s.screen.cur_row, s.screen.cur_col);
  return Next::terminal_loop;
}

}  // namespace ferrule

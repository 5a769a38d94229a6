/*
 * Appends the text of the screen, without its colours, to a file, followed by a dated title
 * between two rules. The command opens and writes under separate trace steps, then leaves the
 * channel, the status line and the cursor to dump_closing_steps.
 */
#include "utilities/screen_dump.hpp"

#include "core/program.hpp"
#include "core/status_line.hpp"

namespace ferrule {

std::string dump_title(std::string_view date, std::string_view time) {
  return "===FERRULE SCREENDUMP - " + std::string(date) + " at " + std::string(time) + "===";
}

Next screen_dump_command(Program& p) {
  State& s = p.s;
  p.sound.play("MBL32N33");
  // One reading of the clock for the status line and the closing line.
  const std::string date = p.clock.date();
  const std::string time = p.clock.time_of_day();
  // View and delete use this channel too, so it is freed before the open.
  p.files.close(borrowed_channel);
  {
    StepGuard guard(p.trace, Step::dump_open);
    p.files.open(borrowed_channel, s.settings.screendump_file, FileMode::append);
  }
  s.entry.status_msg = " Appending to " + s.settings.screendump_file + " at " + time;
  show_status_message(p);
  {
    StepGuard guard(p.trace, Step::dump_write);
    for (int row = 1; row <= 24; ++row) {
      std::string line(79, ' ');
      // Columns count from 1 and the string from 0: column 79 lands at index 78.
      for (int col = 1; col <= 79; ++col)
        line[static_cast<std::size_t>(col - 1)] = static_cast<char>(p.console.char_at(row, col));
      p.files.write_line(borrowed_channel, line);
    }
    p.files.write_line(borrowed_channel, std::string(79, '-'));
    p.files.write_line(borrowed_channel, dump_title(date, time));
    p.files.write_line(borrowed_channel, std::string(79, '='));
    p.files.close(borrowed_channel);
  }
  return dump_closing_steps(p);
}

Next dump_closing_steps(Program& p) {
  p.sound.tone(660, 2);
  p.sound.beep();
  {
    // On a full disk the close fails once more; the channel is closed all the same.
    StepGuard guard(p.trace, Step::dump_write);
    // After a dump that went well this is a second close.
    p.files.close(borrowed_channel);
  }
  // Replaces the "Appending to" message.
  redraw_line25(p);
  p.console.locate(p.s.screen.cur_row, p.s.screen.cur_col);
  return Next::terminal_loop;
}

}  // namespace ferrule

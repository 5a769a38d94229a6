/*
 * Asks before leaving the program, and ends it by throwing ProgramExit, so nothing after a call to
 * exit_program runs. The missing-port ending skips the question.
 */
#include "utilities/exit.hpp"

#include "core/next.hpp"
#include "core/program.hpp"
#include "core/text_entry.hpp"
#include "core/wrap_words.hpp"

namespace ferrule {

Next exit_command(Program& p) {
  p.sound.beep();
  p.console.clear();
  print_line(p, "===EXIT TO DOS===");
  print_line(p);
  print_line(p, "WARNING!  If you proceed you will terminate the program.");
  print(p, "Do you want to do this (y/n)?");
  p.s.entry.reply = wait_key(p).text();
  upper_reply(p);
  // The reply is in upper case by now, so y counts too; the lines below run only on a refusal.
  if (p.s.entry.reply == "Y") exit_program(p, 0);
  print_line(p);
  print_line(p);
  print_line(p, p.s.names.proceed_msg);
  return Next::terminal_loop;
}

void exit_program(Program& p, int status) {
  print_line(p);
  print_line(p);
  print_line(p);
  print_line(p, std::string(32, ' ') + "Have a good day!");
  print_line(p);
  print_line(p);
  print(p, "(returning to DOS)");
  p.sound.play("MBL32N36N32L16N36");
  // Whoever catches this gets the status; a catch-all on the way would swallow the exit.
  throw ProgramExit{status};
}

void no_serial_port_exit(Program& p) {
  p.sound.beep();
  print_line(p);
  print_line(p, "*** This program requires that you have a serial port.");
  if (!p.serial_failure_detail.empty()) print_wrapped(p, "*** " + p.serial_failure_detail);
  exit_program(p, 1);
}

}  // namespace ferrule

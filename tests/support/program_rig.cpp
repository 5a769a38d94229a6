#include "support/program_rig.hpp"

#include <gtest/gtest.h>

#include "app/startup.hpp"
#include "app/terminal_loop.hpp"
#include "errors/error_trap.hpp"
#include "errors/steps.hpp"
#include "settings/defaults.hpp"

namespace ferrule::fake {

ProgramRig::ProgramRig()
    : program(Platform{screen, keyboard, sound, serial_log, printer, files, clock, idle}), s(program.s) {}

std::optional<int> ProgramRig::start() {
  if (keyboard.empty()) keyboard.type(" ");
  try {
    return run_program(program);
  } catch (const RunFinished&) {
    take_failing_step(program);  // the end of a run is no failure of the step it left
    return std::nullopt;
  }
}

std::optional<int> ProgramRig::run() {
  try {
    terminal_mode(program);
  } catch (const RunFinished&) {
    take_failing_step(program);  // the end of a run is no failure of the step it left
    return std::nullopt;
  } catch (const ProgramExit& e) {
    return e.status;
  } catch (const ResumeAt& r) {
    ADD_FAILURE() << "a resume point for start-up reached the terminal loop: " << static_cast<int>(r.point);
  }
  return std::nullopt;
}

void ProgramRig::arrive(std::string bytes) {
  const auto count = bytes.size();
  serial.send(std::move(bytes));
  world.advance_by(serial.line().character_time() * static_cast<long>(count + 2));
}

Next ProgramRig::step(Next next) { return run_step(program, next); }

void ProgramRig::set_up_terminal() {
  s = initial_state();
  set_builtin_defaults(program);
  parse_defaults(program);
  serial.open(s.comm_device);
  screen.clear();
  s.cur_row = 1;
  s.cur_col = 1;
}

}  // namespace ferrule::fake

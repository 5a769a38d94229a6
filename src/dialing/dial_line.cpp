/*
 * Dials a number, then notes it and the time, so both change only after write_line returns.
 */
#include "dialing/dial_line.hpp"

#include <string>

#include "core/program.hpp"

namespace ferrule {

void send_dial_line(Program& p, std::string_view number) {
  State& s = p.s;
  p.serial.write_line(s.dial.dial_command + std::string(number));
  s.dial.last_number = number;
  s.dial.connect_time = p.clock.time_of_day();
}

}  // namespace ferrule

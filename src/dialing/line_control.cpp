/*
 * Drains waiting modem input into one string, and reopens the line with its 450-baud flag cleared.
 */
#include "dialing/line_control.hpp"

#include "core/program.hpp"

namespace ferrule {

std::string read_all_waiting(Program& p) {
  std::string text;
  while (!p.serial.nothing_waiting()) text += p.serial.read(p.serial.waiting());
  return text;
}

void reopen_comm_device(Program& p) {
  p.serial.close();
  p.serial.open(p.s.comm_device);
  p.s.baud450_on = 0;
}

}  // namespace ferrule

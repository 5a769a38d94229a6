/*
 * Opens the serial line, sets its speed and switches, reads what has arrived, and puts carrier and
 * transfer notes on the status line. Both opening functions record the new open string and clear
 * baud450_on, because set_450_baud programs the UART directly, outside that string, and has to be
 * called again after an open.
 */
#include "core/serial_line.hpp"

#include <cstdint>
#include <utility>

#include "core/program.hpp"
#include "core/status_line.hpp"

namespace ferrule {

void reopen_serial_device(Program& p, const std::string& open_string) {
  p.serial.reopen(open_string);
  p.s.line.comm_device = open_string;
  p.s.line.baud450_on = 0;
}

void drop_and_reopen_serial_device(Program& p, const std::string& open_string) {
  p.serial.close();
  p.serial.open(open_string);
  p.s.line.comm_device = open_string;
  p.s.line.baud450_on = 0;
}

void set_450_baud(Program& p) {
  using namespace uart_reg;
  const int lcr_port = p.s.line.uart_lcr_port;
  // The other registers are found from the line control port, so uart_lcr_port must be set before
  // this runs.
  const int base = lcr_port - line_control;
  const auto lcr = p.uart.in(lcr_port);
  // The divisor 256: 115200 / 256 = 450 bits a second.
  p.uart.out(lcr_port, static_cast<std::uint8_t>(lcr | dlab_bit));
  p.uart.out(base + divisor_low, 0);
  p.uart.out(base + divisor_high, 1);
  // Until this bit is cleared, the first two ports address the divisor and not the data and
  // interrupt registers.
  p.uart.out(lcr_port, static_cast<std::uint8_t>(p.uart.in(lcr_port) & ~dlab_bit));
  p.s.line.baud450_on = 1;
}

std::string build_open_string(const Program& p) {
  const State& s = p.s;
  return s.line.comm_port + s.line.baud_rate + "," + s.line.parity + "," + s.line.data_bits + "," + s.line.stop_bits +
         s.line.comm_init;
}

void apply_default_switches(Program& p) {
  State& s = p.s;
  s.settings.echo_on = s.defaults.default_echo;
  s.settings.messages_on = s.defaults.default_messages;
  s.settings.strip_count = s.defaults.default_strip_count;
  for (int n = 1; n <= 3; ++n) {
    s.settings.active_strip(n) = s.defaults.strip_char(n);
    s.settings.active_replace(n) = s.defaults.replace_char(n);
  }
  s.settings.active_pacing = s.defaults.pacing;
}

// Bytes that arrive during the reading are taken too; with nothing waiting the result is empty.
std::string read_all_waiting(Program& p) {
  std::string text;
  while (!p.serial.nothing_waiting()) text += p.serial.read(p.serial.waiting());
  return text;
}

// `drops` must come from an earlier carrier_drops call with the same `counted`.
bool call_lost_since(Program& p, unsigned drops, Drops counted) { return p.serial.carrier_drops(counted) != drops; }

void show_carrier_lost(Program& p) {
  p.s.entry.status_msg = carrier_lost_text;
  show_status_message(p);
}

void show_transfer_note(Program& p) {
  if (p.s.transfer.transfer_note.empty()) return;
  // The exchange empties the note, so it is shown once.
  p.s.entry.status_msg = std::exchange(p.s.transfer.transfer_note, {});
  show_status_message(p);
}

}  // namespace ferrule

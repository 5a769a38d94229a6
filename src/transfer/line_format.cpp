/*
 * Turns the parity and data bits settings into a line control value and writes it to the UART
 * without reopening the port. The switch to 8 bits uses the same path with other settings swapped
 * in for one call. Restoring looks at the transfer modes, so a transfer that ends must clear its
 * own first or the line stays at 8 bits.
 */
#include "transfer/line_format.hpp"

#include <algorithm>

#include "core/program.hpp"

namespace ferrule {

// Seven bits with even parity give 2 | 0x18 = 0x1A; at 8 bits the parity setting is ignored. An
// unknown length or parity letter leaves lcr_value alone, and that earlier value is written again.
void set_line_format(Program& p) {
  State& s = p.s;
  if (s.line.data_bits == "8") {
    s.line.lcr_value = uart_reg::word_8_bits;
  } else if (s.line.data_bits.size() == 1 && s.line.data_bits[0] >= '4' && s.line.data_bits[0] <= '7') {
    // Word length in bits 0-1 (4 bits cannot be had: the shortest word, 5).
    const int word = std::max(0, s.line.data_bits[0] - '5');
    // Negative means no known letter was found, since parity_none is itself 0.
    int parity_bits = -1;
    if (s.line.parity == "N") parity_bits = uart_reg::parity_none;
    if (s.line.parity == "E") parity_bits = uart_reg::parity_even;
    if (s.line.parity == "O") parity_bits = uart_reg::parity_odd;
    if (s.line.parity == "M") parity_bits = uart_reg::parity_mark;
    if (s.line.parity == "S") parity_bits = uart_reg::parity_space;
    if (parity_bits >= 0) s.line.lcr_value = word | parity_bits;
  }
  p.uart.out(s.line.uart_lcr_port, static_cast<std::uint8_t>(s.line.lcr_value));
}

void switch_to_8_bits(Program& p) {
  State& s = p.s;
  s.line.saved_parity = s.line.parity;
  s.line.saved_data_bits = s.line.data_bits;
  s.line.parity = "N";
  s.line.data_bits = "8";
  set_line_format(p);
  s.line.parity = s.line.saved_parity;
  s.line.data_bits = s.line.saved_data_bits;
}

bool eight_bit_transfer_running(const State& s) {
  const bool receiving = s.modes.capture_on && (s.prompt.recv_binary || s.modes.recv_option == "X" ||
                                                s.modes.recv_option == "Y" || s.modes.recv_option == "Z");
  const bool transmitting = s.modes.transmit_active && (s.modes.xmit_option == "B" || s.modes.xmit_option == "X" ||
                                                        s.modes.xmit_option == "Y" || s.modes.xmit_option == "Z");
  return receiving || transmitting;
}

void restore_line_format(Program& p) {
  if (eight_bit_transfer_running(p.s)) {
    switch_to_8_bits(p);
  } else {
    set_line_format(p);
  }
}

// Both bits must be set: with only the holding register empty, the last character may still be
// shifting out.
void wait_transmitter_empty(Program& p) {
  // The register model reports the drain of the port's output; between
  // reads the wait sleeps a tick instead of spinning.
  constexpr auto empty = uart_reg::transmitter_empty;
  while ((p.uart.in(p.s.line.uart_lsr_port) & empty) != empty) p.clock.wait_for_tick_change();
}

}  // namespace ferrule

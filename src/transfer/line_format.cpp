#include "transfer/line_format.hpp"

#include <algorithm>

#include "core/program.hpp"

namespace ferrule {

void set_line_format(Program& p) {
  State& s = p.s;
  if (s.data_bits == "8") {
    s.lcr_value = uart_reg::word_8_bits;
  } else if (s.data_bits.size() == 1 && s.data_bits[0] >= '4' && s.data_bits[0] <= '7') {
    // Word length in bits 0-1 (4 bits cannot be had: the shortest word, 5).
    const int word = std::max(0, s.data_bits[0] - '5');
    int parity_bits = -1;
    if (s.parity == "N") parity_bits = uart_reg::parity_none;
    if (s.parity == "E") parity_bits = uart_reg::parity_even;
    if (s.parity == "O") parity_bits = uart_reg::parity_odd;
    if (s.parity == "M") parity_bits = uart_reg::parity_mark;
    if (s.parity == "S") parity_bits = uart_reg::parity_space;
    if (parity_bits >= 0) s.lcr_value = word | parity_bits;
  }
  p.uart.out(s.uart_lcr_port, static_cast<std::uint8_t>(s.lcr_value));
}

void switch_to_8_bits(Program& p) {
  State& s = p.s;
  s.saved_parity = s.parity;
  s.saved_data_bits = s.data_bits;
  s.parity = "N";
  s.data_bits = "8";
  set_line_format(p);
  s.parity = s.saved_parity;
  s.data_bits = s.saved_data_bits;
}

bool eight_bit_transfer_running(const State& s) {
  const bool receiving =
      s.capture_on && (s.recv_binary || s.recv_option == "X" || s.recv_option == "Y" || s.recv_option == "Z");
  const bool transmitting = s.transmit_active && (s.xmit_option == "B" || s.xmit_option == "X" ||
                                                  s.xmit_option == "Y" || s.xmit_option == "Z");
  return receiving || transmitting;
}

void restore_line_format(Program& p) {
  if (eight_bit_transfer_running(p.s)) {
    switch_to_8_bits(p);
  } else {
    set_line_format(p);
  }
}

void wait_transmitter_empty(Program& p) {
  // The register model reports the drain of the port's output; between
  // reads the wait sleeps a tick instead of spinning.
  constexpr auto empty = uart_reg::transmitter_empty;
  while ((p.uart.in(p.s.uart_lsr_port) & empty) != empty) p.clock.wait_for_tick_change();
}

}  // namespace ferrule

// A model of the 8250 UART registers at 0x3F8-0x3FF (COM1) and 0x2F8-0x2FF
// (COM2), applied to the open serial line: the line control register sets word
// length, parity (mark and space included) and stop bits, bit 6 the break and
// bit 7 opens the divisor latch (115200 / divisor sets the speed); the line
// status register reports bits 5 and 6 from whether the output has drained.
// Registers of an adapter that is not open read 0xFF and ignore writes.
#pragma once

#include <cstdint>

namespace ferrule {

// Registers, as offsets from an adapter's base address, and the bits the program uses.
namespace uart_reg {
inline constexpr int divisor_low = 0, divisor_high = 1, line_control = 3, line_status = 5;
// Line control: word length - 5 in bits 0-1, two stop bits, parity, break, divisor latch.
inline constexpr std::uint8_t word_8_bits = 0x03, two_stop_bits = 0x04;
inline constexpr std::uint8_t parity_none = 0x00, parity_odd = 0x08, parity_even = 0x18, parity_mark = 0x28,
                              parity_space = 0x38;  // stick parity with even select
inline constexpr std::uint8_t break_bit = 0x40, dlab_bit = 0x80;
// Line status: a character received; the holding register and the shifter both empty.
inline constexpr std::uint8_t data_ready = 0x01, transmitter_empty = 0x60;
}  // namespace uart_reg

class SerialPort;

class Uart {
 public:
  explicit Uart(SerialPort& serial) : serial_(serial) {}
  std::uint8_t in(int address);
  void out(int address, std::uint8_t value);

 private:
  SerialPort& serial_;
  std::uint8_t lcr_[3] = {0, 0x03, 0x03};  // by adapter number
  std::uint8_t dll_[3] = {0, 0, 0};
  std::uint8_t dlm_[3] = {0, 0, 0};
};

}  // namespace ferrule

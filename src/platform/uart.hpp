// A model of the 8250 UART registers at 0x3F8-0x3FF (COM1) and 0x2F8-0x2FF
// (COM2), applied to the open serial line: the line control register sets word
// length, parity (mark and space included) and stop bits, bit 6 the break and
// bit 7 opens the divisor latch (115200 / divisor sets the speed); the line
// status register reports bits 5 and 6 from whether the output has drained.
// Registers of an adapter that is not open read 0xFF and ignore writes.
#pragma once

#include <cstdint>

namespace ferrule {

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

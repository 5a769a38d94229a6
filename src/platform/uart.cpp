/*
 * Presents two PC serial ports as 8250-style registers on top of `serial_`, turning port reads
 * into queries and port writes into calls on it. Format and speed stay in `serial_`; only the
 * break and latch bits and the two divisor bytes are kept here, per adapter. A speed change takes
 * three steps in order: set the latch bit in line control, write the divisor bytes, clear the
 * latch bit. An address of neither port, or of an adapter `serial_` is not using, reads 0xFF and
 * ignores writes.
 */
#include "platform/uart.hpp"

#include "platform/serial.hpp"

namespace ferrule {
namespace {

constexpr int clock_rate = 115200;  // 1.8432 MHz / 16
using namespace uart_reg;

// 1 for 0x3F8-0x3FF, 2 for 0x2F8-0x2FF, else 0; `offset` is the register.
int adapter_of(int address, int& offset) {
  offset = address & 7;
  if ((address & ~7) == 0x3F8) return 1;
  if ((address & ~7) == 0x2F8) return 2;
  return 0;
}

std::uint8_t format_bits(const LineSettings& f) {
  // Sizes 5 to 8 become 0 to 3; an out-of-range size falls back to 0, the code for 5 bits.
  std::uint8_t v = static_cast<std::uint8_t>(f.data_bits >= 5 && f.data_bits <= 8 ? f.data_bits - 5 : 0);
  if (f.stop_bits == 2) v |= two_stop_bits;
  switch (f.parity) {
    case 'O':
      v |= parity_odd;
      break;
    case 'E':
      v |= parity_even;
      break;
    case 'M':
      v |= parity_mark;
      break;
    case 'S':
      v |= parity_space;
      break;
    default:
      break;
  }
  return v;
}

LineSettings decode(std::uint8_t v, int baud) {
  LineSettings f;
  f.data_bits = 5 + (v & 3);
  f.stop_bits = (v & two_stop_bits) ? 2 : 1;
  if (!(v & 0x08)) {
    f.parity = 'N';
  } else if (v & 0x20) {
    f.parity = (v & 0x10) ? 'S' : 'M';  // stick parity: even select holds the bit at 0
  } else {
    f.parity = (v & 0x10) ? 'E' : 'O';
  }
  f.speed = baud;
  return f;
}

// Integer division: 9600 gives 12, and a speed above 115200 gives 0.
int divisor_for(int baud) { return baud > 0 ? clock_rate / baud : 0; }

}  // namespace

std::uint8_t Uart::in(int address) {
  int offset = 0;
  int a = adapter_of(address, offset);
  if (a == 0 || serial_.adapter() != a) return 0xFF;
  const LineSettings f = serial_.line_settings();
  const bool dlab = lcr_[a] & dlab_bit;
  switch (offset) {
    case divisor_low:
      return dlab ? dll_[a] : 0;
    case divisor_high:
      return dlab ? dlm_[a] : 0;
    case 2:
      return 0x01;  // no interrupt pending
    case line_control:
      // The format is rebuilt from the live settings, so a change made outside these registers
      // shows too.
      return static_cast<std::uint8_t>(format_bits(f) | (lcr_[a] & (break_bit | dlab_bit)));
    case line_status: {
      std::uint8_t lsr = serial_.output_drained() ? transmitter_empty : 0x00;
      if (!serial_.nothing_waiting()) lsr |= data_ready;
      return lsr;
    }
    default:
      return 0;
  }
}

void Uart::out(int address, std::uint8_t value) {
  int offset = 0;
  int a = adapter_of(address, offset);
  if (a == 0 || serial_.adapter() != a) return;
  const bool dlab = lcr_[a] & dlab_bit;
  if (offset == divisor_low || offset == divisor_high) {
    if (dlab) (offset == divisor_low ? dll_ : dlm_)[a] = value;
    return;  // a data byte or the interrupt enables: not modelled
  }
  if (offset != line_control) return;

  const LineSettings f = serial_.line_settings();
  const std::uint8_t old = lcr_[a];
  if ((value & 0x3F) != format_bits(f)) {
    LineSettings want = decode(value, f.speed);
    serial_.set_line_format(want.data_bits, want.parity, want.stop_bits);
  }
  if ((value ^ old) & break_bit) serial_.set_break(value & break_bit);
  if (!(old & dlab_bit) && (value & dlab_bit)) {
    // Opening the latch shows the divisor of the speed in force.
    int d = divisor_for(f.speed);
    dll_[a] = static_cast<std::uint8_t>(d & 0xFF);
    dlm_[a] = static_cast<std::uint8_t>((d >> 8) & 0xFF);
  }
  if ((old & dlab_bit) && !(value & dlab_bit)) {
    int d = dll_[a] | (dlm_[a] << 8);
    // Zero would divide by zero. An unchanged divisor is skipped because rounding could alter the
    // speed: 50000 shows as 2, which converts back to 57600.
    if (d != 0 && d != divisor_for(f.speed)) serial_.set_speed(clock_rate / d);
  }
  lcr_[a] = value & (break_bit | dlab_bit);
}

}  // namespace ferrule

#include "platform/uart.hpp"

#include <gtest/gtest.h>

#include "support/fake_clock.hpp"
#include "support/scripted_port.hpp"

namespace ferrule {
namespace {

using fake::FakeClock;
using fake::ScriptedPort;
using fake::VirtualWorld;
using namespace std::chrono_literals;

constexpr int lcr1 = 0x3FB, lsr1 = 0x3FD, dll1 = 0x3F8, dlm1 = 0x3F9;
constexpr int lcr2 = 0x2FB, dll2 = 0x2F8, dlm2 = 0x2F9;

class UartTest : public ::testing::Test {
 protected:
  VirtualWorld world;
  FakeClock clock{world};
  ScriptedPort serial{world, clock};
  Uart uart{serial};
};

TEST_F(UartTest, LineControlPatternsSetTheFormat) {
  struct Case {
    std::uint8_t lcr;
    int data_bits;
    char parity;
    int stop_bits;
  };
  const Case cases[] = {
      {0x02, 7, 'N', 1}, {0x1A, 7, 'E', 1}, {0x0A, 7, 'O', 1},
      {0x2A, 7, 'M', 1}, {0x3A, 7, 'S', 1},  // stick parity with even select: space
      {0x03, 8, 'N', 1}, {0x07, 8, 'N', 2}, {0x1E, 7, 'E', 2},
      {0x00, 5, 'N', 1}, {0x39, 6, 'S', 1},
  };
  serial.open("COM1:1200,O,6,2,CS,DS");  // a format none of the rows equals
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.lcr));
    uart.out(lcr1, 0x0D);  // 6 bits, odd, 2 stop: something else first
    uart.out(lcr1, c.lcr);
    const auto& s = serial.link().settings();
    EXPECT_EQ(s.data_bits, c.data_bits);
    EXPECT_EQ(s.parity, c.parity);
    EXPECT_EQ(s.stop_bits, c.stop_bits);
    EXPECT_EQ(uart.in(lcr1), c.lcr);  // reads back what the line runs at
  }
}

TEST_F(UartTest, LineControlReadsTheFormatTheOpenSet) {
  serial.open("COM1:300,E,7,1,CS,DS");
  EXPECT_EQ(uart.in(lcr1), 0x1A);
  // Writing back the value read changes nothing on the line.
  auto before = serial.link().events().size();
  uart.out(lcr1, uart.in(lcr1));
  EXPECT_EQ(serial.link().events().size(), before);
}

TEST_F(UartTest, DivisorLatchSetsTheSpeed) {
  serial.open("COM1:300,E,7,1,CS,DS");
  // The 450-baud switch: open the latch, divisor 256, close it.
  uart.out(lcr1, uart.in(lcr1) | 0x80);
  EXPECT_EQ(uart.in(dll1), 0x80);  // 384 for 300 baud
  EXPECT_EQ(uart.in(dlm1), 0x01);
  uart.out(dll1, 0);
  uart.out(dlm1, 1);
  EXPECT_EQ(serial.link().speed(), 300);  // nothing until the latch closes
  uart.out(lcr1, uart.in(lcr1)&0x7F);
  EXPECT_EQ(serial.link().speed(), 450);
  EXPECT_EQ(serial.line_settings(), (LineSettings{7, 'E', 1, 450}));
  EXPECT_EQ(uart.in(lcr1), 0x1A);  // format left as the open set it
}

TEST_F(UartTest, DivisorTable) {
  struct Case {
    int divisor;
    int baud;
  };
  const Case cases[] = {{256, 450}, {384, 300}, {96, 1200}, {12, 9600}, {6, 19200}, {1, 115200}, {1047, 110}};
  serial.open("COM1:2400,N,8,1,CS,DS");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.divisor);
    uart.out(lcr1, 0x83);
    uart.out(dll1, static_cast<std::uint8_t>(c.divisor & 0xFF));
    uart.out(dlm1, static_cast<std::uint8_t>(c.divisor >> 8));
    uart.out(lcr1, 0x03);
    EXPECT_EQ(serial.link().speed(), c.baud);
  }
  // Divisor 0 is no speed: ignored.
  uart.out(lcr1, 0x83);
  uart.out(dll1, 0);
  uart.out(dlm1, 0);
  uart.out(lcr1, 0x03);
  EXPECT_EQ(serial.link().speed(), 110);
}

TEST_F(UartTest, BreakBit) {
  serial.open("COM1:300,E,7,1,CS,DS");
  std::uint8_t lcr = uart.in(lcr1);
  uart.out(lcr1, lcr | 0x40);
  EXPECT_TRUE(serial.link().in_break());
  EXPECT_EQ(uart.in(lcr1), lcr | 0x40);
  uart.out(lcr1, lcr);
  EXPECT_FALSE(serial.link().in_break());
  // A format write (bits 6 and 7 clear) ends a break too.
  uart.out(lcr1, lcr | 0x40);
  uart.out(lcr1, 0x03);
  EXPECT_FALSE(serial.link().in_break());
}

TEST_F(UartTest, LineStatusFollowsTheOutput) {
  serial.open("COM1:300,N,8,1,CS,DS");
  EXPECT_EQ(uart.in(lsr1)&0x60, 0x60);
  serial.write("hello");
  EXPECT_EQ(uart.in(lsr1)&0x60, 0);
  world.advance_by(1s);
  EXPECT_EQ(uart.in(lsr1)&0x60, 0x60);
}

TEST_F(UartTest, ClosedOrOtherAdapterReadsFFAndIgnoresWrites) {
  EXPECT_EQ(uart.in(lcr1), 0xFF);
  EXPECT_EQ(uart.in(lsr1), 0xFF);
  serial.open("COM1:300,E,7,1,CS,DS");
  EXPECT_EQ(uart.in(lcr2), 0xFF);
  EXPECT_EQ(uart.in(0x3F0), 0xFF);  // not a UART port at all
  uart.out(lcr2, 0x83);
  uart.out(dll2, 0);
  uart.out(dlm2, 1);
  uart.out(lcr2, 0x03);
  EXPECT_EQ(serial.line_settings(), (LineSettings{7, 'E', 1, 300}));
}

TEST_F(UartTest, SecondAdapterHasItsOwnPorts) {
  serial.link().set_adapter_present(2, true);
  serial.open("COM2:300,E,7,1,CS,DS");
  EXPECT_EQ(uart.in(lcr1), 0xFF);
  uart.out(lcr2, uart.in(lcr2) | 0x80);
  uart.out(dll2, 0);
  uart.out(dlm2, 1);
  uart.out(lcr2, uart.in(lcr2)&0x7F);
  EXPECT_EQ(serial.link().speed(), 450);
}

}  // namespace
}  // namespace ferrule

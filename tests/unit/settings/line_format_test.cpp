// The line control register written from parity and data bits, and the
// 8-bit switch around binary transfers, seen on the line beneath the UART.
#include "transfer/line_format.hpp"

#include <gtest/gtest.h>

#include "core/program.hpp"
#include "support/program_rig.hpp"

namespace ferrule::fake {
namespace {

// One row pairs the user's two setting strings with the register value they must produce and the
// format the link must then run at. The expected line parity is separate because it can differ
// from the setting.
struct FormatCase {
  const char* parity;
  const char* data_bits;
  int value;  // written to the register
  int line_bits;
  char line_parity;
};

class SetLineFormat : public ::testing::TestWithParam<FormatCase> {};

// The result is checked in the saved lcr_value, on the link and by reading port 0x3FB back, so a
// value that was stored but never written would fail.
TEST_P(SetLineFormat, WritesTheRegisterAndTheLineFollows) {
  const FormatCase& c = GetParam();
  ProgramRig rig;
  rig.set_up_terminal();
  rig.s.line.stop_bits = "2";  // never consulted: one stop bit always
  rig.s.line.parity = c.parity;
  rig.s.line.data_bits = c.data_bits;
  set_line_format(rig.program);
  EXPECT_EQ(rig.s.line.lcr_value, c.value);
  EXPECT_EQ(rig.serial.link().settings().data_bits, c.line_bits);
  EXPECT_EQ(rig.serial.link().settings().parity, c.line_parity);
  EXPECT_EQ(rig.serial.link().settings().stop_bits, 1);
  EXPECT_EQ(rig.program.uart.in(0x3FB), c.value);
}

// For E with 7 bits, 0x1A is 0x02 for seven data bits, 0x08 to enable parity and 0x10 to make it
// even. With 8 bits, N, E and O all give 0x03, so the line runs without parity.
INSTANTIATE_TEST_SUITE_P(Table, SetLineFormat,
                         ::testing::Values(FormatCase{"N", "7", 0x02, 7, 'N'}, FormatCase{"E", "7", 0x1A, 7, 'E'},
                                           FormatCase{"O", "7", 0x0A, 7, 'O'}, FormatCase{"M", "7", 0x2A, 7, 'M'},
                                           FormatCase{"S", "7", 0x3A, 7, 'S'}, FormatCase{"E", "8", 0x03, 8, 'N'},
                                           FormatCase{"N", "8", 0x03, 8, 'N'}, FormatCase{"O", "8", 0x03, 8, 'N'},
                                           FormatCase{"E", "6", 0x19, 6, 'E'}, FormatCase{"N", "5", 0x00, 5, 'N'}));

TEST(SetLineFormat, ACombinationWithoutARowWritesThePreviousValueAgain) {
  ProgramRig rig;
  rig.set_up_terminal();
  rig.s.line.parity = "O";
  rig.s.line.data_bits = "7";
  set_line_format(rig.program);
  for (const char* parity : {"X", ""}) {
    rig.s.line.parity = parity;
    set_line_format(rig.program);
    EXPECT_EQ(rig.s.line.lcr_value, 0x0A);
    EXPECT_EQ(rig.serial.link().settings().parity, 'O');
  }
  // Parity E is usable here, so the data bits alone fail to match. Neither setting is applied by
  // itself: with 7 still in force, E would have given 0x1A.
  rig.s.line.parity = "E";
  rig.s.line.data_bits = "9";
  set_line_format(rig.program);
  EXPECT_EQ(rig.s.line.lcr_value, 0x0A);
}

TEST(SetLineFormat, EndsABreak) {
  ProgramRig rig;
  rig.set_up_terminal();
  // Bit 0x40 holds the line in break. The assertion below proves the break began, otherwise the
  // last check would pass without testing anything.
  rig.program.uart.out(0x3FB, 0x1A | 0x40);
  ASSERT_TRUE(rig.serial.link().in_break());
  set_line_format(rig.program);
  EXPECT_FALSE(rig.serial.link().in_break());
}

// The switch changes the link but leaves the three setting strings alone, which is why a plain
// set_line_format afterwards can restore 7 bits and odd parity.
TEST(SwitchTo8Bits, RunsTheLineAt8N1AndKeepsTheUsersFormatForTheEnd) {
  ProgramRig rig;
  rig.set_up_terminal();
  rig.s.line.parity = "O";
  rig.s.line.data_bits = "7";
  rig.s.line.stop_bits = "2";
  switch_to_8_bits(rig.program);
  EXPECT_EQ(rig.serial.link().settings().data_bits, 8);
  EXPECT_EQ(rig.serial.link().settings().parity, 'N');
  EXPECT_EQ(rig.s.line.parity, "O");
  EXPECT_EQ(rig.s.line.data_bits, "7");
  EXPECT_EQ(rig.s.line.stop_bits, "2");
  set_line_format(rig.program);
  EXPECT_EQ(rig.serial.link().settings().data_bits, 7);
  EXPECT_EQ(rig.serial.link().settings().parity, 'O');
  EXPECT_EQ(rig.serial.link().settings().stop_bits, 1);
}

}  // namespace
}  // namespace ferrule::fake

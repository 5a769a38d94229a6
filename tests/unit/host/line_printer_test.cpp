/*
 * Follows printed text on its way to a device. PrinterLines turns carriage returns and the line
 * width into line ends, LinePrinter sends the result to a file or to a command written after a
 * bar, and FakePrinter imitates it on a virtual clock with failures on request. A printer has to
 * be open before it is written to, and it is picked by its LPT name. Faults are thrown as Failure,
 * whose number failure_of returns for comparison.
 */
#include "host/files/line_printer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "formats/printer_lines.hpp"
#include "platform/failure.hpp"
#include "support/fake_printer.hpp"
#include "support/test_helpers.hpp"

namespace ferrule {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fake::failure_of;

TEST(PrinterLines, LineEndsAndWidthTable) {
  // A line break is added as soon as the column reaches the width, without waiting for another
  // character. At width 3, "abc\r" therefore gets one break after c and a second for the carriage
  // return, which leaves an empty line. The line feed after a carriage return is left out only
  // when for_echo and width 255 come together.
  struct Case {
    const char* what;
    int width;
    bool for_echo;
    std::string text, device_gets;
  } cases[] = {
      {"CR gets a line feed", 80, false, "ab\rcd\r", "ab\r\ncd\r\n"},
      {"echo below 255 still gets line feeds", 80, true, "ab\r", "ab\r\n"},
      {"echo at 255 gets CR alone", 255, true, "ab\rcd\r", "ab\rcd\r"},
      {"255 without echo gets line feeds", 255, false, "ab\r", "ab\r\n"},
      {"a line feed written passes as it is", 80, false, "a\r\nb", "a\r\n\nb"},
      {"the device starts a new line after width characters", 5, false, "abcdefghijkl", "abcde\r\nfghij\r\nkl"},
      {"a full line ends at once", 3, false, "abc\r", "abc\r\n\r\n"},
      {"a carriage return starts the count again", 4, false, "abc\rdefg", "abc\r\ndefg\r\n"},
      {"controls take no column", 3, false, "a\x07\tbc", "a\x07\tbc\r\n"},
      {"255 never wraps", 255, true, std::string(600, 'x'), std::string(600, 'x')},
      {"width 1", 1, false, "ab", "a\r\nb\r\n"},
  };
  for (const auto& c : cases) {
    PrinterLines lines;
    lines.start(c.width, c.for_echo);
    EXPECT_EQ(lines.apply(c.text), c.device_gets) << c.what;
  }
}

TEST(PrinterLines, TheColumnCarriesAcrossWrites) {
  PrinterLines lines;
  lines.start(4, false);
  EXPECT_EQ(lines.apply("ab"), "ab");
  // "ab" left the column at 2, so c and d fill the line to 4 and force a break, and e then stands
  // alone in column 1.
  EXPECT_EQ(lines.apply("cde"), "cd\r\ne");
  EXPECT_EQ(lines.column(), 1);
}

TEST(PrinterLines, DeviceNames) {
  struct Case {
    const char* name;
    int number;
  } cases[] = {{"LPT1:", 1}, {"lpt2:", 2}, {"LPT3", 3}, {"LPT4:", 0}, {"LPT0:", 0},
               {"COM1:", 0}, {"PRN", 0},   {"", 0},     {"LPT1::", 0}};
  // Zero means that the name is no printer. Case is ignored and one closing colon is optional, but
  // only the numbers 1 to 3 exist and nothing may follow the colon.
  for (const auto& c : cases) EXPECT_EQ(printer_number(c.name), c.number) << c.name;
}

class LinePrinterTest : public ::testing::Test {
 protected:
  std::string contents(const std::string& name) { return temp_.contents(name); }
  fake::TempFolder temp_{"lpt"};
  // Members are initialised in the order they are declared, so this has to stay below temp_, which
  // it reads.
  std::string folder_ = temp_.str();
};

TEST_F(LinePrinterTest, AFileDestinationIsAppendedToWithTheLineRules) {
  // The stream is a temporary that closes at the end of the statement, so its text is in the file
  // before the printer opens it.
  std::ofstream(folder_ + "/ferrule.prn") << "before\r\n";
  host::LinePrinter printer({{1, folder_ + "/ferrule.prn"}});
  printer.set_width("LPT1:", 4);
  printer.open("LPT1:", false);
  EXPECT_TRUE(printer.is_open());
  printer.write("abcdef\r");
  printer.close();
  EXPECT_FALSE(printer.is_open());
  printer.close();  // closing a closed printer does nothing
  // The width is kept by printer number, so setting it through "lpt1" also holds for "LPT1:". At
  // 255 and opened for echo, the last line ends in a bare carriage return.
  printer.set_width("lpt1", 255);
  printer.open("LPT1:", true);
  printer.write("echo\r");
  printer.close();
  EXPECT_EQ(contents("ferrule.prn"), "before\r\nabcd\r\nef\r\necho\r");
}

TEST_F(LinePrinterTest, APipeFeedsACommand) {
  host::LinePrinter printer({{2, "|cat > '" + folder_ + "/piped.txt'"}});
  printer.open("LPT2:", false);
  printer.write("through\rthe pipe\r");
  printer.close();  // waits for the command, so its output is complete now
  EXPECT_EQ(contents("piped.txt"), "through\r\nthe pipe\r\n");
  // This is a status as the wait functions report it, where 0 means a normal exit with code 0.
  EXPECT_EQ(printer.last_command_status(), 0);
}

TEST_F(LinePrinterTest, ADeadCommandIsOutOfPaperWithItsExitStatusNotACrash) {
  host::LinePrinter printer({{1, "|exit 3"}});
  printer.open("LPT1:", false);
  // More than a pipe holds, so the write must find the reader gone.
  try {
    printer.write(std::string(1 << 20, 'x'));
    ADD_FAILURE() << "the write went through";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number, err::out_of_paper);
    EXPECT_EQ(f.detail, "|exit 3: the command ended (exit status 3)");
  }
  // The failed write has closed the printer by itself, which is why it can be opened again without
  // a close() first.
  EXPECT_FALSE(printer.is_open());
  // It opens again, and the next write finds the command gone again.
  printer.open("LPT1:", false);
  EXPECT_EQ(failure_of([&] { printer.write(std::string(1 << 20, 'x')); }), err::out_of_paper);
  EXPECT_FALSE(printer.is_open());
  printer.close();
  // The status outlives the printer's closing. The exit code has to be unpacked with the macros,
  // because the raw value is not 3.
  EXPECT_TRUE(WIFEXITED(printer.last_command_status()));
  EXPECT_EQ(WEXITSTATUS(printer.last_command_status()), 3);
  // The printer opens again after the fault.
  printer.open("LPT1:", false);
  printer.close();
}

TEST_F(LinePrinterTest, ACommandThatTakesNothingTimesOut) {
  // The command reads nothing for a long while, then drains the pipe and ends at its close.
  host::LinePrinter printer({{1, "|sleep 2; cat >/dev/null"}}, 50ms);
  printer.open("LPT1:", false);
  // The constructor's 50 ms limits how long a write may make no progress. The text is larger than
  // the pipe can hold, so the write gets stuck while the command sleeps.
  EXPECT_EQ(failure_of([&] { printer.write(std::string(1 << 20, 'x')); }), err::device_timeout);
  printer.close();
}

TEST_F(LinePrinterTest, RefusalsTable) {
  // Printer 2 is left without a destination, and printer 3 points into a folder that does not
  // exist, so the two ways an open can fail give different errors.
  host::LinePrinter printer({{1, folder_ + "/ok.prn"}, {3, folder_ + "/no/such/folder/x.prn"}});
  struct Case {
    const char* what;
    std::function<void()> action;
    int error;
  } cases[] = {
      {"an unmapped printer", [&] { printer.open("LPT2:", false); }, err::device_unavailable},
      {"not a printer name", [&] { printer.open("COM1:", false); }, err::device_unavailable},
      {"a destination that cannot be opened", [&] { printer.open("LPT3:", false); }, err::out_of_paper},
      {"a write while closed", [&] { printer.write("x"); }, err::bad_file_number},
      {"width 0", [&] { printer.set_width("LPT1:", 0); }, err::illegal_function_call},
      {"width 256", [&] { printer.set_width("LPT1:", 256); }, err::illegal_function_call},
      {"width of no printer", [&] { printer.set_width("PRN", 80); }, err::device_unavailable},
  };
  // All actions share one printer and run in order, so each refusal has to leave it closed for the
  // next.
  for (const auto& c : cases) EXPECT_EQ(failure_of(c.action), c.error) << c.what;
  EXPECT_FALSE(printer.is_open());
  // The refused widths 0 and 256 did not replace the default.
  EXPECT_EQ(printer.width(1), 80);
  printer.open("LPT1:", false);
  EXPECT_EQ(failure_of([&] { printer.open("LPT1:", false); }), err::file_already_open);
}

TEST(FakePrinter, RecordsWhatTheDeviceGotAndFailsOnRequest) {
  fake::VirtualWorld world;
  fake::FakePrinter printer(world);
  printer.set_width("LPT1:", 255);
  printer.open("LPT1:", true);
  printer.write("one\r");
  printer.fail_next_write(err::out_of_paper);
  EXPECT_EQ(failure_of([&] { printer.write("lost\r"); }), err::out_of_paper);
  printer.write("two\r");
  // Writes fail from one second on until two. At 1.5 seconds the write is refused, while at
  // exactly two seconds it already works again.
  printer.fail_writes_at(fake::Time(1s), err::device_timeout);
  printer.recover_at(fake::Time(2s));
  world.advance_to(fake::Time(1500ms));
  EXPECT_EQ(failure_of([&] { printer.write("x"); }), err::device_timeout);
  world.advance_to(fake::Time(2s));
  printer.write("three");
  printer.close();
  // Text from a failed write is not recorded, so "lost" and "x" are absent. Unlike LinePrinter
  // after its command has died, the fake stays open after a failure. Taking the text also empties
  // the record, so the later check sees only what follows.
  EXPECT_EQ(printer.take_printed(), "one\rtwo\rthree");

  printer.set_width("LPT1:", 80);
  printer.fail_next_open(err::device_fault);
  EXPECT_EQ(failure_of([&] { printer.open("LPT1:", false); }), err::device_fault);
  printer.open("LPT1:", false);
  printer.write("crlf\r");
  EXPECT_EQ(printer.printed(), "crlf\r\n");
  printer.close();
  printer.disconnect(2);
  EXPECT_EQ(failure_of([&] { printer.open("LPT2:", false); }), err::device_unavailable);
  // Only opens that succeeded are counted: the first one and the one after the device fault.
  EXPECT_EQ(printer.open_count(), 2);
}

}  // namespace
}  // namespace ferrule

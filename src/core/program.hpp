// The program: its state record and the platform services it runs on.
// Routines are free functions taking Program&.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/next.hpp"
#include "core/state.hpp"
#include "errors/steps.hpp"
#include "formats/letter_case.hpp"
#include "platform/platform.hpp"
#include "platform/uart.hpp"

namespace ferrule {

// Channels of the program's files. The printer is a service of its own, so
// printer echo and a file transmission never compete for channel 3.
inline constexpr int serial_channel = 1;
inline constexpr int capture_channel = 2;
inline constexpr int transmit_channel = 3;
// Lent for one command at a time (view and delete, the key files, the screen
// dump), so that a capture or a transmission never gives up its file, its
// place, or reopens it by name.
inline constexpr int borrowed_channel = 4;

// Ends the program with an exit status; thrown by the exit routines and
// caught only by run_program.
struct ProgramExit {
  int status;
};

// How received text is read: as an ANSI terminal reads it, or the classic
// way (fixed parameter fields, eight final characters, line feeds dropped).
enum class Emulation { ansi, classic };

// The services are the platform's, reached as p.console, p.serial, ...
struct Program : Platform {
  explicit Program(const Platform& platform) : Platform(platform), uart(platform.serial) {}

  Uart uart;

  State s;
  Emulation emulation = Emulation::ansi;  // a choice of the command line: start-up keeps it

  FailureTrace trace;
  // The terminal loop's entry point being run; empty outside the loop.
  std::optional<Next> loop_entry;
  std::string serial_failure_detail;  // why the serial port could not be had
  std::string startup_notice;         // said on row 25 once start-up is done
  bool zmodem_autostart = true;       // the remote's ZMODEM header starts a receive by itself
  // What a typed Backspace sends on the line in terminal mode: BS, or DEL for
  // hosts that erase with it. Echo and prompts take Backspace as BS either way.
  char backspace_code = State::bs_char;
  // The disk trouble start-up met last, so that the same one is not met twice.
  int disk_failure_number = 0;
  Step disk_failure_step = Step::none;
};

// Screen helpers used everywhere: text at the cursor, a line end, colours.
void print(Program& p, std::string_view text);
void print_line(Program& p, std::string_view text = {});
void print_at(Program& p, int row, int col, std::string_view text);
// 79 blanks on a row, the cursor left at its start.
void blank_row(Program& p, int row);
// Pieces of the boxes drawn in columns 39 to 78.
std::string box_top();
std::string box_bottom();
std::string box_line(std::string_view text);  // text cut or padded to 38, between vertical bars
void set_normal_colors(Program& p);           // fg_color on bg_color
void set_reverse_colors(Program& p);          // bg_color on fg_color
// A number as the program prints it: a blank or minus sign, the digits, a blank.
std::string number_text(int n);
// The same without the trailing blank.
std::string number_field(int n);
// The decimal number at the start of a text (blanks before it skipped),
// fractions kept; 0 when the text starts otherwise.
double leading_number(std::string_view text);
// The same rounded to the nearest integer and held to -32768..32767.
int numeric_value(std::string_view text);
// "<<" + text + ">>" at the cursor in hi_color.
void show_error_note(Program& p, std::string_view text);
// Runs tick_wait for `ticks`. It clears nothing: the XMODEM exchanges clear
// their error count after their waits themselves.
void wait_ticks(Program& p, double ticks);

}  // namespace ferrule

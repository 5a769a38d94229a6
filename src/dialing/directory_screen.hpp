// Alt-D: the dialing directory screen, dialing an entry or a number typed by hand.
#pragma once

#include <string>
#include <string_view>

namespace ferrule {

struct Program;
enum class Next;

// The line routines of the settings layer, handed in by the program's top
// layer so that the directory stays a subsystem of its own.
struct LineRoutines {
  void (*reopen_serial_device)(Program& p, const std::string& open_string);
  void (*set_450_baud)(Program& p);
  Next (*parameter_screen)(Program& p);
  std::string (*build_open_string)(const Program& p);
};

// Runs until the user leaves, dials or dials by hand. Every way out, a resume
// of the error handler included, closes the directory file and reopens the capture.
Next directory_screen(Program& p, const LineRoutines& line);

// The page directory_page with its heading and the dial prompt's texts.
void show_directory_page(Program& p);
// Puts the entry's parameters and switches in force and sends its dial line.
// A refused open string (64) changes nothing on the line.
void dial_entry(Program& p, const LineRoutines& line, int entry, bool plus, bool minus);
// The line parameters chosen, then a number typed; Enter alone cancels.
void manual_dial(Program& p, const LineRoutines& line);
// The digits a stored number is dialled with, wrapped in the chosen services.
std::string dial_digits(const Program& p, std::string_view number, bool plus, bool minus);

}  // namespace ferrule

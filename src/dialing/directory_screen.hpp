// Alt-D: the dialing directory screen, dialing an entry or a number typed by hand.
#pragma once

#include <string>
#include <string_view>

namespace ferrule {

struct Program;
enum class Next;

// Manual dial's choice 3 runs the parameter screen of the settings layer,
// handed in by the program's top layer so that the directory stays a
// subsystem of its own.
using ParameterScreen = Next (*)(Program& p);

// Runs until the user leaves, dials or dials by hand. Every way out, a resume
// of the error handler included, closes the directory file and reopens the capture.
Next directory_screen(Program& p, ParameterScreen parameter_screen);

// The page directory_page with its heading and the dial prompt's texts.
void show_directory_page(Program& p);
// Puts the entry's parameters and switches in force and sends its dial line.
// A refused open string (64) changes nothing on the line.
void dial_entry(Program& p, int entry, bool plus, bool minus);
// The line settings chosen, then a number typed; Enter alone cancels.
void manual_dial(Program& p, ParameterScreen parameter_screen);
// The digits a stored number is dialled with, wrapped in the chosen services.
std::string dial_digits(const Program& p, std::string_view number, bool plus, bool minus);

}  // namespace ferrule

/*
 * Makes the cheap checks first, then loads the terminfo entry for the type and looks for cup, the
 * capability that addresses the cursor; the first check that fails gives the reason.
 */
#include "host/terminal/terminal_check.hpp"

#include <unistd.h>

#include <cstring>

// terminfo last: <term.h> defines a macro for every capability name.
#include <curses.h>
#include <term.h>

namespace ferrule::host {

std::string terminal_unusable(int in_fd, int out_fd, const char* term) {
  if (!::isatty(in_fd)) return "standard input is not a terminal";
  if (!::isatty(out_fd)) return "standard output is not a terminal";
  if (term == nullptr || *term == '\0') return "TERM is not set";
  const std::string type = term;
  if (type == "dumb") return "TERM is dumb, a terminal that cannot move its cursor";
  // A private terminal entry, looked at and dropped again.
  TERMINAL* const previous = cur_term;
  int status = 0;
  // With a status pointer setupterm returns ERR for an unknown type; with a null one it would
  // print a message and exit the program.
  if (setupterm(const_cast<char*>(term), out_fd, &status) != OK) {
    set_curterm(previous);
    return "the terminal type \"" + type + "\" is unknown";
  }
  TERMINAL* const mine = cur_term;
  const char* cup = tigetstr(const_cast<char*>("cup"));
  const bool addressable = cup != nullptr && cup != reinterpret_cast<const char*>(-1);
  // The caller's entry becomes current before ours is freed, so cur_term never points at freed
  // memory.
  set_curterm(previous);
  del_curterm(mine);
  if (!addressable) return "the terminal type \"" + type + "\" cannot move its cursor";
  return {};
}

}  // namespace ferrule::host

// Keyboard: keys as the program sees them: "" (none), one character (control
// characters included: Enter 13, Backspace 8, Tab 9, Esc 27) or two characters,
// NUL and a PC scan code, for an extended key. poll() never blocks; wait()
// blocks until a key is typed. Throws nothing.
#pragma once

#include <string>

#include "formats/keys.hpp"

namespace ferrule {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual std::string poll() = 0;
  virtual std::string wait() = 0;
};

}  // namespace ferrule

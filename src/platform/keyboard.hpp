// Keyboard: keys as the program sees them (see Key): none, a character or an
// extended key. poll() never blocks and gives Key::none() when no key is
// waiting; wait() blocks until a key is typed. Throws nothing.
#pragma once

#include "formats/keys.hpp"

namespace ferrule {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual Key poll() = 0;
  virtual Key wait() = 0;
};

}  // namespace ferrule

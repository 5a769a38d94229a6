// Idle: what a poll loop calls when a pass found nothing to do. Blocks until a
// key is typed, serial input arrives, the screen needs drawing again (a
// resize) or something the platform keeps in time falls due (a lone ESC
// becomes a key), so that a program sitting idle neither uses CPU nor wakes.
// It may also return early (a signal). Throws nothing.
#pragma once

namespace ferrule {

class Idle {
 public:
  virtual ~Idle() = default;
  virtual void idle() = 0;
};

}  // namespace ferrule

// Idle: what a poll loop calls when a pass found nothing to do. Blocks until a
// key is typed, serial input arrives, the screen needs drawing again (a
// resize) or something the platform keeps in time falls due (a lone ESC
// becomes a key), so that a program sitting idle neither uses CPU nor wakes.
// It may also return early (a signal). Throws nothing.
#pragma once

#include <chrono>

namespace ferrule {

class Idle {
 public:
  virtual ~Idle() = default;
  virtual void idle() = 0;
  // The same, returning after `at_most` at the latest (something of the
  // program's own falls due then).
  virtual void idle_at_most(std::chrono::nanoseconds at_most) = 0;
};

}  // namespace ferrule

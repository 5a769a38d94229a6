// Idle: what a poll loop calls when a pass found nothing to do. Blocks until a
// key is typed, serial input arrives or a short timeout (about 50 ms) passes,
// so that a program sitting idle uses no measurable CPU. Throws nothing.
#pragma once

namespace ferrule {

class Idle {
 public:
  virtual ~Idle() = default;
  virtual void idle() = 0;
};

}  // namespace ferrule

#include "platform/clock.hpp"

namespace ferrule {

void tick_wait(Clock& clock, double wait_ticks) {
  // Counted as signed 16-bit numbers, with 65536 added once the counter wraps.
  const double start = static_cast<std::int16_t>(clock.read_tick_count());
  for (;;) {
    double now = static_cast<std::int16_t>(clock.read_tick_count());
    if (now < start) now += 65536;
    if (now >= start + wait_ticks) return;
    clock.wait_for_tick_change();
  }
}

}  // namespace ferrule

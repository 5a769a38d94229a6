#include "core/send_path.hpp"

#include <algorithm>
#include <cstdint>

#include "core/program.hpp"
#include "errors/error_trap.hpp"

namespace ferrule {
namespace {

int ticks_since_progress(Program& p) {
  return static_cast<std::uint16_t>(p.clock.read_tick_count() - p.s.line.send_progress_tick);
}

}  // namespace

void send_text(Program& p, std::string_view text) {
  State& s = p.s;
  if (text.empty()) return;
  if (!s.line.send_pending.empty()) {
    s.line.send_pending += text;  // the loop's next pass pushes it, behind what waits
    return;
  }
  // A stall is timed from when text first has to wait.
  s.line.send_progress_tick = p.clock.read_tick_count();
  s.line.send_pending = text;
  push_pending(p);
}

void push_pending(Program& p, bool may_time_out) {
  State& s = p.s;
  if (s.line.send_pending.empty() || !p.serial.is_open()) return;
  StepGuard guard(p.trace, Step::serial_send);
  const int room = p.serial.send_space();
  if (room > 0) {
    // Room means the line took bytes since the queue was last filled.
    const auto n = std::min(static_cast<std::size_t>(room), s.line.send_pending.size());
    p.serial.write(std::string_view(s.line.send_pending).substr(0, n));
    s.line.send_pending.erase(0, n);
    s.line.send_progress_tick = p.clock.read_tick_count();
    return;
  }
  if (may_time_out && ticks_since_progress(p) > send_stall_ticks) fail(err::device_timeout, "the line takes nothing");
}

void idle_sending(Program& p) {
  if (p.s.line.send_pending.empty() || !p.serial.is_open()) {
    p.idle.idle();
    return;
  }
  const int ticks_left = std::max(1, send_stall_ticks + 1 - ticks_since_progress(p));
  p.idle.idle_at_most(std::chrono::nanoseconds(static_cast<std::int64_t>(ticks_left * 1e9 / ticks_per_second)));
}

}  // namespace ferrule

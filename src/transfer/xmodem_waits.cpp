/*
 * Polls the serial line, the keyboard, the call and the tick counter for both XMODEM directions,
 * idling between looks. A lost call and a cancel key both end a wait as Woke::cancel_key with
 * abort_request set; callers that must tell them apart ask xmodem_call_lost. The ten-second period
 * lives in timer_start, not in the wait, so it runs on across several waits until it is restarted.
 */
#include "transfer/xmodem_waits.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "core/program.hpp"
#include "core/serial_line.hpp"
#include "platform/keyboard.hpp"
#include "transfer/xmodem_block.hpp"

namespace ferrule {
namespace {

// The counter is 16 bits: a difference wraps with it.
constexpr int tick_counter_mask = 0xFFFF;

// The mask keeps a difference right across the wrap: from 65530 to 4 is -65526, masked to 10
// ticks.
int ticks_since(Clock& clock, int start) { return (clock.read_tick_count() - start) & tick_counter_mask; }

// Only a key typed now: a cancel asked for earlier is the caller's business.
bool cancel_key_typed(Program& p) {
  const bool asked_before = p.s.transfer.abort_request;
  check_cancel_key(p);
  return p.s.transfer.abort_request && !asked_before;
}

}  // namespace

bool xmodem_call_lost(Program& p) {
  const State& s = p.s;
  return call_lost_since(p, s.modes.recv_option == "X" ? s.transfer.receive_drops : s.transfer.transmit_drops);
}

Woke wait_tick_or_input(Program& p) {
  const std::uint16_t start = p.clock.read_tick_count();
  for (;;) {
    // Tested before the input: a lost call ends the wait even with characters still unread.
    if (xmodem_call_lost(p)) {
      p.s.transfer.abort_request = true;
      return Woke::cancel_key;
    }
    if (!p.serial.nothing_waiting()) return Woke::input;
    if (cancel_key_typed(p)) return Woke::cancel_key;
    if (p.clock.read_tick_count() != start) return Woke::tick;
    p.idle.idle_at_most(p.clock.time_to_tick_change());
  }
}

// An empty result means silence or a cancel, so callers look at abort_request to tell which.
std::string read_burst(Program& p, int quiet_ticks) {
  for (int quiet = 0; quiet < quiet_ticks;) {
    switch (wait_tick_or_input(p)) {
      case Woke::input:
        return p.serial.read(p.serial.waiting());
      case Woke::cancel_key:
      // wait_tick_or_input has no deadline; the case only completes the switch.
      case Woke::deadline:
        return {};
      case Woke::tick:
        // The first change may end a tick that was mostly gone; from the
        // second on a whole tick passed without input.
        if (++quiet >= 2) p.s.xmodem.xmodem_errors = 0;
        break;
    }
  }
  return {};
}

void flush_serial_input(Program& p) {
  while (!p.serial.nothing_waiting()) p.serial.read(p.serial.waiting());
}

void check_cancel_key(Program& p) {
  const Key key = p.keyboard.poll();
  if (key == Key::extended(scan::alt_r) || key == Key::extended(scan::alt_t)) p.s.transfer.abort_request = true;
}

void start_ten_second_timer(State::Xmodem& x, Clock& clock) { x.timer_start = clock.read_tick_count(); }

bool ten_seconds_passed(const State::Xmodem& x, Clock& clock) {
  return ticks_since(clock, x.timer_start) >= ten_seconds_ticks;
}

// Single ticks are swallowed here: Woke::tick means the whole period is over. It then comes back
// at once, even with input waiting, until the timer is restarted.
Woke wait_ten_seconds_or_input(Program& p) {
  for (;;) {
    if (ten_seconds_passed(p.s.xmodem, p.clock)) return Woke::tick;
    const Woke woke = wait_tick_or_input(p);
    if (woke != Woke::tick) return woke;
  }
}

Woke wait_ten_seconds_or_input(Program& p, std::chrono::nanoseconds deadline) {
  for (;;) {
    if (xmodem_call_lost(p)) {
      p.s.transfer.abort_request = true;
      return Woke::cancel_key;
    }
    if (ten_seconds_passed(p.s.xmodem, p.clock)) return Woke::tick;
    if (!p.serial.nothing_waiting()) return Woke::input;
    if (cancel_key_typed(p)) return Woke::cancel_key;
    const auto now = p.clock.elapsed();
    // Tested after the input, so an answer already waiting at the deadline still wins.
    if (now >= deadline) return Woke::deadline;
    p.idle.idle_at_most(std::min<std::chrono::nanoseconds>(deadline - now, p.clock.time_to_tick_change()));
  }
}

void count_timeout(Program& p) {
  State& s = p.s;
  if (s.xmodem.timeout_count < timeout_periods - 1) {
    start_ten_second_timer(p.s.xmodem, p.clock);
    ++s.xmodem.timeout_count;
  } else {
    // The timer is left expired: only abort_request stops the caller now.
    s.transfer.abort_request = true;
  }
}

bool error_pause(Program& p) {
  State& s = p.s;
  // False tells the caller to cancel; a verified block or an ACK clears the rounds.
  if (s.xmodem.error_rounds >= error_pauses) return false;
  wait_ticks(p, error_pause_ticks);
  wait_ticks(p, 1);
  s.xmodem.xmodem_errors = 0;
  ++s.xmodem.error_rounds;
  return true;
}

// Nothing goes to a call that has ended (a modem would take it for commands).
void send_control(Program& p, char c) {
  if (!xmodem_call_lost(p)) p.serial.write(std::string(1, c));
}

void send_cancel(Program& p) {
  if (!xmodem_call_lost(p)) p.serial.write(xmodem::cancel_text());
}

void discard_until_quiet(Program& p) {
  flush_serial_input(p);
  start_ten_second_timer(p.s.xmodem, p.clock);
  // The ten-second bound ends this even if the sender never falls quiet.
  while (!ten_seconds_passed(p.s.xmodem, p.clock) && !read_burst(p, one_second_ticks).empty()) {
  }
}

void drain_output(Program& p) {
  using namespace std::chrono_literals;
  // Gives up after 2000 sleeps, so a line that never drains cannot hold the program.
  for (auto waited = 0ms; waited < 2000ms && !p.serial.output_drained(); waited += 1ms) p.clock.sleep(1ms);
}

}  // namespace ferrule

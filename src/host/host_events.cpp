/*
 * Registers callbacks with the idle, the keyboard and the clock, all in the constructor; after
 * that they run from inside those objects' waits. The callbacks hold references to the
 * constructor's arguments, and only the drawing hooks are ever taken back, so the objects must
 * outlive any later wait.
 */
#include "host/host_events.hpp"

#include <chrono>
#include <optional>

#include "host/host_clock.hpp"
#include "host/host_idle.hpp"
#include "host/serial/host_serial_port.hpp"
#include "host/terminal/curses_console.hpp"
#include "host/terminal/terminal_keyboard.hpp"
#include "platform/note_sound.hpp"

namespace ferrule::host {

HostEvents::HostEvents(HostIdle& idle, TerminalKeyboard& keyboard, HostSerialPort& serial, CursesConsole& console,
                       NoteSound& sound, HostClock& clock)
    : idle_(idle), keyboard_(keyboard), clock_(clock) {
  idle.add_wake_fd(keyboard.fd(), [&keyboard] { keyboard.note_readable(); });
  idle.add_wake_fd(serial.input_event_fd(), [&serial] { serial.clear_input_event(); });
  idle.add_wake_fd(serial.room_event_fd(), [&serial] { serial.clear_room_event(); });
  // A source rather than a fixed descriptor, because the open adapter can change between waits.
  idle.add_wake_source([&serial] { return serial.caller_read_fd(); }, [&serial] { serial.read_from_caller(); });
  idle.add_wake_fd(CursesConsole::resize_event_fd(), [] { CursesConsole::clear_resize_event(); });
  keyboard.add_wake_fd(CursesConsole::resize_event_fd(), [] { CursesConsole::clear_resize_event(); });
  idle.add_deadline([&console] { return console.message_due(); });
  keyboard.add_deadline([&console] { return console.message_due(); });
  idle.add_deadline(
      [&keyboard]() -> std::optional<HostIdle::Clock::time_point> { return keyboard.pending_deadline(); });
  idle.add_deadline([&sound]() -> std::optional<HostIdle::Clock::time_point> {
    auto end = sound.next_note_end();
    if (!end) return std::nullopt;
    // The note's end is on CLOCK_MONOTONIC and the idle's deadlines on steady_clock, so only the
    // time left is carried over. Rounding up avoids waking before the note has ended.
    return HostIdle::Clock::now() + std::chrono::ceil<HostIdle::Clock::duration>(*end - HostClock::monotonic_now());
  });
  // While text streams in the program idles between batches: the screen is
  // drawn at once when it was last drawn long enough ago, else at the due time.
  idle.add_deadline([&console] { return console.present_due(); });
  // Idle waits draw only when a drawing is due, while the keyboard's and the clock's waits draw
  // unconditionally.
  idle.set_before_block([&console] { console.present_if_due(); });
  idle.set_before_brief_block([&console] { console.present_if_due(); });
  keyboard.set_before_block([&console] { console.present(); });
  clock.set_before_block([&console] { console.present(); });
}

void HostEvents::forget_screen() {
  // HostIdle tests a hook before calling it, so an empty function means none.
  idle_.set_before_block({});
  idle_.set_before_brief_block({});
  keyboard_.set_before_block({});
  clock_.set_before_block({});
}

}  // namespace ferrule::host

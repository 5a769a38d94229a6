// The host's event wiring: what wakes the program's idle wait and the
// keyboard's wait, which deadlines end them early, and what is drawn before
// any of the waits blocks.
#pragma once

namespace ferrule {
class NoteSound;
}

namespace ferrule::host {

class CursesConsole;
class HostClock;
class HostIdle;
class HostSerialPort;
class TerminalKeyboard;

class HostEvents {
 public:
  HostEvents(HostIdle& idle, TerminalKeyboard& keyboard, HostSerialPort& serial, CursesConsole& console,
             NoteSound& sound, HostClock& clock);
  ~HostEvents() { forget_screen(); }
  HostEvents(const HostEvents&) = delete;
  HostEvents& operator=(const HostEvents&) = delete;

  // No wait draws the screen any more: closing the line later may still wait
  // on the clock, and the screen is gone by then.
  void forget_screen();

 private:
  HostIdle& idle_;
  TerminalKeyboard& keyboard_;
  HostClock& clock_;
};

}  // namespace ferrule::host

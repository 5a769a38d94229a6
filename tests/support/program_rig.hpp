// The whole program on the fakes: one virtual world, every service faked,
// the program's state record reachable for setup and assertions.
#pragma once

#include <optional>
#include <string>

#include "core/program.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_files.hpp"
#include "support/fake_printer.hpp"
#include "support/fake_screen.hpp"
#include "support/recording_sound.hpp"
#include "support/scripted_remote.hpp"
#include "support/virtual_world.hpp"

namespace ferrule::fake {

struct ProgramRig {
  ProgramRig();

  VirtualWorld world;
  FakeClock clock{world};
  FakeIdle idle{world};
  ScriptedKeyboard keyboard{world};
  RecordingSound sound{world, clock};
  FakeScreen screen{world, keyboard, [this] { sound.beep(); }};
  ScriptedRemote serial{world, clock};
  FakeFiles files;
  FakePrinter printer{world};
  Program program;
  State& s;

  // Runs the whole program from start-up (the acknowledgements page takes the
  // first key typed) until it idles in terminal mode with nothing scheduled.
  // Returns the exit status when the program ended instead.
  std::optional<int> start();
  // Goes on in terminal mode after start() (or after set_up_terminal()) until idle again.
  std::optional<int> run();
  // Terminal mode without start-up: the built-in defaults in force, the line
  // open, the screen clear, the cursor at 1,1.
  void set_up_terminal();

  std::string row(int r) const { return screen.row_text(r); }
  int beeps() const { return static_cast<int>(sound.output().beeps().size()); }
};

}  // namespace ferrule::fake

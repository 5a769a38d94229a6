// A sound output that records what it was given, on virtual time, and the
// Sound the program uses on the fakes: NoteSound over that output and the
// fake clock, so foreground music advances virtual time.
#pragma once

#include <vector>

#include "platform/note_sound.hpp"
#include "support/fake_clock.hpp"
#include "support/virtual_world.hpp"

namespace ferrule::fake {

class RecordingSoundOutput : public SoundOutput {
 public:
  struct Played {
    Time start;  // when the note begins, each one after the one before
    Note note;
  };

  explicit RecordingSoundOutput(VirtualWorld& world) : world_(world) {}

  void beep() override { beeps_.push_back(world_.now()); }
  void play(const std::vector<Note>& notes) override;

  const std::vector<Time>& beeps() const { return beeps_; }
  const std::vector<Played>& notes() const { return notes_; }
  // When the last note given ends.
  Time sounding_until() const { return end_; }

 private:
  VirtualWorld& world_;
  std::vector<Time> beeps_;
  std::vector<Played> notes_;
  Time end_{0};
};

class RecordingSound : public Sound {
 public:
  RecordingSound(VirtualWorld& world, FakeClock& clock)
      : output_(world), sound_(output_, clock, [&world] { return world.now(); }) {}

  void beep() override { sound_.beep(); }
  void tone(int frequency_hz, double ticks) override { sound_.tone(frequency_hz, ticks); }
  void play(std::string_view music) override { sound_.play(music); }
  bool play_remote(std::string_view music) override { return sound_.play_remote(music); }

  const RecordingSoundOutput& output() const { return output_; }
  const NoteSound& note_sound() const { return sound_; }

 private:
  RecordingSoundOutput output_;
  NoteSound sound_;
};

}  // namespace ferrule::fake

// Sound outputs of the Linux host. With `--sound bell` (the default) a beep
// rings the user's terminal bell and tones and music are silent; with
// `--sound off` nothing sounds; with `--sound tone` beeps, tones and music are
// square waves on the audio device (tone_output.hpp), the bell when there is
// none.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/note_sound.hpp"

namespace ferrule::host {

// Writes BEL to standard output (the user's terminal).
void ring_terminal_bell();

class BellOutput : public SoundOutput {
 public:
  // `ring` lets the console route the bell through its own output.
  explicit BellOutput(std::function<void()> ring = ring_terminal_bell) : ring_(std::move(ring)) {}
  void beep() override { ring_(); }
  void play(const std::vector<Note>&) override {}  // a bell cannot hold a pitch

 private:
  std::function<void()> ring_;
};

class SilentOutput : public SoundOutput {
 public:
  void beep() override {}
  void play(const std::vector<Note>&) override {}
};

enum class SoundMode { off, bell, tone };

// The output for `--sound`.
std::unique_ptr<SoundOutput> make_sound_output(SoundMode mode, std::function<void()> ring = ring_terminal_bell);

}  // namespace ferrule::host

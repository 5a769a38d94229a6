// `--sound tone`: notes as square waves through ALSA's "default" device (which
// reaches PulseAudio or PipeWire where they run). Nothing is opened, and the
// ALSA library is not even loaded, until the first beep or note. Samples are
// written by a thread of the output's own that sleeps on a condition
// variable while nothing is queued, so the program's
// thread never waits on the device and a silent program never wakes. When the
// device cannot be opened the output becomes the terminal bell for good, with
// no message.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/sound/sound_outputs.hpp"

namespace ferrule::host {

class ToneOutput : public SoundOutput {
 public:
  static constexpr int sample_rate = 48000;

  explicit ToneOutput(std::function<void()> ring = ring_terminal_bell, std::string device = "default");
  // What is queued still sounds, for at most a second: a closing tune is heard.
  ~ToneOutput() override;
  ToneOutput(const ToneOutput&) = delete;
  ToneOutput& operator=(const ToneOutput&) = delete;

  // 800 Hz for a quarter of a second, queued like a note.
  void beep() override;
  void play(const std::vector<Note>& notes) override;

  // False once the device has failed to open and the bell has taken over.
  bool audible() const;

 private:
  struct Player;
  bool ready();

  BellOutput bell_;
  std::string device_;
  enum class State { unopened, playing, bell } state_ = State::unopened;
  std::unique_ptr<Player> player_;
};

}  // namespace ferrule::host

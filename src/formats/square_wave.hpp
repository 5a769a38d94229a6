// Notes as square waves: 16-bit mono samples, a note's sound at its frequency
// and its silence (and a rest) as zeros. Pure: no device, no clock. Notes are
// rendered a piece at a time, so an hour-long tone never needs its length in
// memory, and where each note ends is counted from the start of the queue, so
// rounding to whole samples never drifts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "formats/music.hpp"

namespace ferrule::host {

class SquareWave {
 public:
  static constexpr std::int16_t default_amplitude = 6000;  // a square wave at full scale is harsh

  explicit SquareWave(int sample_rate, std::int16_t amplitude = default_amplitude);

  // Sounds after the notes added before.
  void add(const Note& note);
  bool empty() const { return segments_.empty(); }
  // Forgets what is queued; the next note starts where the last sample ended.
  void clear();
  // Writes up to `max` samples; fewer only when the queue runs out.
  std::size_t render(std::int16_t* out, std::size_t max);

 private:
  struct Segment {
    double frequency_hz;  // 0 for silence
    std::int64_t end;     // sample number where it ends
  };
  void push(double frequency_hz, double seconds);

  int rate_;
  std::int16_t amplitude_;
  std::deque<Segment> segments_;
  double queued_seconds_ = 0;  // end of the last segment, from sample 0
  std::int64_t position_ = 0;  // next sample to write
  double phase_ = 0;           // 0-1 within the current period
};

// All samples of `notes` at `sample_rate`.
std::vector<std::int16_t> render_notes(const std::vector<Note>& notes, int sample_rate);

// A WAV file (RIFF, PCM, 16-bit mono) holding `samples`.
std::string wav_file(const std::vector<std::int16_t>& samples, int sample_rate);

}  // namespace ferrule::host

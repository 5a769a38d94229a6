/*
 * Queues notes as segments that each end at an absolute sample number, then turns the queue into
 * samples piece by piece. add puts in a note's sound and silence through push, and render works
 * from position_ towards the front segment's end. render_notes drains such a queue into one
 * vector, and wav_file puts a header before samples.
 */
#include "formats/square_wave.hpp"

#include <algorithm>
#include <cmath>

namespace ferrule::host {

SquareWave::SquareWave(int sample_rate, std::int16_t amplitude) : rate_(sample_rate), amplitude_(amplitude) {}

void SquareWave::push(double frequency_hz, double seconds) {
  // Written this way round so that a NaN is refused too.
  if (!(seconds > 0)) return;
  queued_seconds_ += seconds;
  // Rounded to the nearest sample (the sum is never negative).
  const auto end = static_cast<std::int64_t>(queued_seconds_ * rate_ + 0.5);
  // The time stays in queued_seconds_ even when no segment is made: at 1000 samples a second, a
  // first 0.0004 s adds nothing, and a second one brings the sum to 0.8 samples, which rounds to
  // 1.
  if (end <= (segments_.empty() ? position_ : segments_.back().end)) return;  // shorter than one sample
  segments_.push_back(Segment{frequency_hz, end});
}

void SquareWave::add(const Note& note) {
  push(note.is_rest() ? 0 : note.frequency_hz, note.sound_seconds);
  push(0, note.silence_seconds);
}

void SquareWave::clear() {
  segments_.clear();
  // Without this, clearing at 2 s a queue that reached 10 s would make a following 1 s note end at
  // 11 s.
  queued_seconds_ = static_cast<double>(position_) / rate_;
  phase_ = 0;
}

std::size_t SquareWave::render(std::int16_t* out, std::size_t max) {
  std::size_t written = 0;
  while (written < max && !segments_.empty()) {
    const Segment& s = segments_.front();
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(s.end - position_, max - written));
    if (s.frequency_hz <= 0) {
      std::fill_n(out + written, n, std::int16_t{0});
    } else {
      // 1000 Hz at 8000 samples a second steps by 0.125: four samples high, four low.
      const double step = s.frequency_hz / rate_;
      for (std::size_t i = 0; i < n; ++i) {
        out[written + i] = phase_ < 0.5 ? amplitude_ : static_cast<std::int16_t>(-amplitude_);
        phase_ += step;
        phase_ -= std::floor(phase_);
      }
    }
    written += n;
    position_ += static_cast<std::int64_t>(n);
    if (position_ >= s.end) {
      segments_.pop_front();
      phase_ = 0;  // every note starts on a rising edge
    }
  }
  return written;
}

std::vector<std::int16_t> render_notes(const std::vector<Note>& notes, int sample_rate) {
  SquareWave wave(sample_rate);
  for (const Note& note : notes) wave.add(note);
  std::vector<std::int16_t> samples;
  // A count of 0 means an empty queue, as each segment ends past the position.
  std::int16_t chunk[4096];
  while (const std::size_t n = wave.render(chunk, std::size(chunk))) samples.insert(samples.end(), chunk, chunk + n);
  return samples;
}

namespace {

void put_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

}  // namespace

std::string wav_file(const std::vector<std::int16_t>& samples, int sample_rate) {
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  const auto rate = static_cast<std::uint32_t>(sample_rate);
  std::string out;
  out.reserve(44 + data_bytes);
  out += "RIFF";
  // Counts what follows this field: 4 bytes of "WAVE", 24 of format chunk and 8 of data header,
  // then the samples.
  put_le(out, 36 + data_bytes, 4);
  out += "WAVEfmt ";
  put_le(out, 16, 4);        // format chunk size
  put_le(out, 1, 2);         // PCM
  put_le(out, 1, 2);         // mono
  put_le(out, rate, 4);      // samples a second
  put_le(out, rate * 2, 4);  // bytes a second
  put_le(out, 2, 2);         // bytes a frame
  put_le(out, 16, 2);        // bits a sample
  out += "data";
  put_le(out, data_bytes, 4);
  for (std::int16_t s : samples) put_le(out, static_cast<std::uint16_t>(s), 2);
  return out;
}

}  // namespace ferrule::host

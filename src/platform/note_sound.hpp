// Sound built on the music parser: notes are handed as data to an output that
// sounds them one after another, while the waiting happens here on the clock.
// Like the speaker queue of the classic machine, at most 32 notes may be
// waiting to sound: a background play that would queue more waits until the
// older ones have played, so a loop that plays background music again and
// again is paced by the music instead of spinning.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/music.hpp"
#include "platform/clock.hpp"
#include "platform/sound.hpp"

namespace ferrule {

// Where notes end up: a speaker, a terminal bell or nothing.
class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  virtual void beep() = 0;
  // Queues notes to sound after those given before; returns at once.
  virtual void play(const std::vector<Note>& notes) = 0;
};

class NoteSound : public Sound {
 public:
  static constexpr std::size_t queue_capacity = 32;
  // Music from the line fills the queue only this far: the program's own
  // short tunes (start, exit) always find room and never wait behind it.
  static constexpr std::size_t remote_queue_capacity = queue_capacity - 8;
  using Now = std::function<std::chrono::nanoseconds()>;

  // `now` is a steady time in the same time line as clock.sleep().
  NoteSound(SoundOutput& output, Clock& clock, Now now);

  void beep() override;
  // 37-32767 Hz for 0-65535 ticks, else Failure 5; 0 ticks sounds nothing.
  // Waits in the foreground like a note (MF/MB of the last music string).
  void tone(int frequency_hz, double ticks) override;
  // Throws Failure 5 for an invalid string, before anything sounds.
  void play(std::string_view music) override;
  bool play_remote(std::string_view music) override;

  const MusicState& music_state() const { return state_; }
  const MusicState& remote_music_state() const { return remote_state_; }
  // When the note sounding now ends, in the time line of `now`; nothing when
  // no note is sounding.
  std::optional<std::chrono::nanoseconds> next_note_end();

 private:
  void perform(const std::vector<Note>& notes);
  void drop_finished(std::chrono::nanoseconds now);

  SoundOutput& output_;
  Clock& clock_;
  Now now_;
  MusicState state_;
  MusicState remote_state_;                           // the line's tempo and lengths never touch the program's tunes
  std::deque<std::chrono::nanoseconds> queued_ends_;  // end times of notes not yet over
};

}  // namespace ferrule

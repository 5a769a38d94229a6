/*
 * Hands notes to the output straight away and keeps its own timetable of when each one ends, so it
 * can wait without asking the output. tone, play and play_remote all go through perform, which
 * extends queued_ends_ and sleeps when needed. Finished notes are dropped before the queue is
 * read, as its size and front only mean something then. Program and remote music keep separate
 * settings but share this one timetable.
 */
#include "platform/note_sound.hpp"

#include <algorithm>
#include <cmath>

#include "platform/failure.hpp"

namespace ferrule {
namespace {

// Rounded up to a whole nanosecond.
std::chrono::nanoseconds to_duration(double seconds) {
  const double ns = seconds * 1e9;
  auto whole = static_cast<std::int64_t>(ns);
  if (static_cast<double>(whole) < ns) ++whole;
  return std::chrono::nanoseconds(whole);
}

}  // namespace

NoteSound::NoteSound(SoundOutput& output, Clock& clock, Now now)
    : output_(output), clock_(clock), now_(std::move(now)) {}

void NoteSound::beep() { output_.beep(); }

void NoteSound::tone(int frequency_hz, double ticks) {
  // Written as a negated range so that a NaN, which fails every comparison, is refused too.
  if (frequency_hz < 37 || frequency_hz > 32767 || !(ticks >= 0 && ticks <= 65535)) fail(err::illegal_function_call);
  if (ticks == 0) return;
  perform({Note{static_cast<double>(frequency_hz), ticks / ticks_per_second, 0, state_.foreground}});
}

void NoteSound::play(std::string_view music) {
  auto notes = parse_music(music, state_);
  if (!notes) fail(err::illegal_function_call, "invalid music string");
  // A string such as "T120" holds no notes, yet its settings are already in state_ for the next
  // one.
  if (!notes->empty()) perform(*notes);
}

bool NoteSound::play_remote(std::string_view music) {
  auto notes = parse_music(music, remote_state_);
  if (!notes) return false;
  drop_finished(now_());
  // The program may have up to 32 notes queued, more than the 24 allowed here, and the unsigned
  // subtraction would then wrap to a huge number.
  const std::size_t room =
      remote_queue_capacity > queued_ends_.size() ? remote_queue_capacity - queued_ends_.size() : 0;
  // Surplus notes are dropped, but remote_state_ keeps the settings from the whole string.
  if (notes->size() > room) notes->resize(room);
  // As background notes within the smaller limit they give perform no reason to sleep.
  for (Note& note : *notes) note.foreground = false;
  if (!notes->empty()) perform(*notes);
  return true;
}

void NoteSound::drop_finished(std::chrono::nanoseconds now) {
  while (!queued_ends_.empty() && queued_ends_.front() <= now) queued_ends_.pop_front();
}

std::optional<std::chrono::nanoseconds> NoteSound::next_note_end() {
  drop_finished(now_());
  if (queued_ends_.empty()) return std::nullopt;
  return queued_ends_.front();
}

void NoteSound::perform(const std::vector<Note>& notes) {
  output_.play(notes);
  auto now = now_();
  drop_finished(now);
  // Each note starts when the one before it ends; return once the last
  // foreground note is over and no more than queue_capacity notes are left.
  auto end = queued_ends_.empty() ? now : queued_ends_.back();
  auto until = now;
  for (const Note& note : notes) {
    end += to_duration(note.seconds());
    queued_ends_.push_back(end);
    if (note.foreground) until = std::max(until, end);
  }
  // With 40 notes queued the index is 40 - 32 - 1 = 7: once the eighth note has ended, 32 are
  // left.
  if (queued_ends_.size() > queue_capacity)
    until = std::max(until, queued_ends_[queued_ends_.size() - queue_capacity - 1]);
  if (until > now) clock_.sleep(until - now);
  // Taking the later time removes the notes waited for even if now_ reads a little short of until.
  drop_finished(std::max(until, now_()));
}

}  // namespace ferrule

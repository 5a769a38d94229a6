/*
 * Lays notes end to end on virtual time, beginning now or when the previous music ends, whichever
 * is later.
 */
#include "support/recording_sound.hpp"

#include <algorithm>
#include <cmath>

namespace ferrule::fake {

void RecordingSoundOutput::play(const std::vector<Note>& notes) {
  Time start = std::max(world_.now(), end_);
  for (const Note& note : notes) {
    notes_.push_back(Played{start, note});
    start += Time(static_cast<std::int64_t>(std::ceil(note.seconds() * 1e9)));
  }
  end_ = start;
}

}  // namespace ferrule::fake

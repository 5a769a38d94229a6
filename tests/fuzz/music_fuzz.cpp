// Music strings: a refused string leaves the carried-over settings alone, a
// good one leaves them in range, and every note is finite, audible or a rest,
// and no longer than the longest note the notation can write. Letters in either
// case and blanks anywhere read the same.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/music.hpp"
#include "fuzz/fuzz_check.hpp"

using ferrule::Articulation;
using ferrule::MusicState;
using ferrule::Note;

namespace {

// A whole note at the slowest tempo, with every dot allowed.
const double longest_note = 240.0 / 32 * std::pow(1.5, ferrule::max_dots) * 1.000001;

bool same(const std::optional<std::vector<Note>>& a, const std::optional<std::vector<Note>>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (a->size() != b->size()) return false;
  for (std::size_t i = 0; i < a->size(); ++i) {
    const Note& x = (*a)[i];
    const Note& y = (*b)[i];
    if (x.frequency_hz != y.frequency_hz || x.sound_seconds != y.sound_seconds ||
        x.silence_seconds != y.silence_seconds || x.foreground != y.foreground)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  MusicState before;
  before.octave = in.ConsumeIntegralInRange(0, 6);
  before.length = in.ConsumeIntegralInRange(1, 64);
  before.tempo = in.ConsumeIntegralInRange(32, 255);
  before.articulation = static_cast<Articulation>(in.ConsumeIntegralInRange(0, 2));
  before.foreground = in.ConsumeBool();
  const std::string music = in.ConsumeRemainingBytesAsString();

  MusicState state = before;
  const auto notes = ferrule::parse_music(music, state);
  if (!notes) {
    FUZZ_CHECK(state == before);
  } else {
    FUZZ_CHECK(state.octave >= 0 && state.octave <= 6);
    FUZZ_CHECK(state.length >= 1 && state.length <= 64);
    FUZZ_CHECK(state.tempo >= 32 && state.tempo <= 255);
    FUZZ_CHECK(notes->size() <= music.size());
    const double lowest = ferrule::note_frequency(1) * 0.999999, highest = ferrule::note_frequency(84) * 1.000001;
    for (const Note& n : *notes) {
      FUZZ_CHECK(std::isfinite(n.frequency_hz) && std::isfinite(n.sound_seconds) && std::isfinite(n.silence_seconds));
      FUZZ_CHECK(n.is_rest() || (n.frequency_hz >= lowest && n.frequency_hz <= highest));
      FUZZ_CHECK(n.sound_seconds >= 0 && n.silence_seconds >= 0);
      FUZZ_CHECK(n.seconds() > 0 && n.seconds() <= longest_note);
      FUZZ_CHECK(!n.is_rest() || n.sound_seconds == 0);
    }
  }

  std::string other_case = music, no_blanks;
  for (char& c : other_case) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  for (char c : music)
    if (c != ' ') no_blanks += c;
  for (const std::string& variant : {other_case, no_blanks}) {
    MusicState again = before;
    FUZZ_CHECK(same(ferrule::parse_music(variant, again), notes));
    FUZZ_CHECK(again == state);
  }
  return 0;
}

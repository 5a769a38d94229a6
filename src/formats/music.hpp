// Music strings as data. parse_music reads the whole notation into a list of
// notes and never touches a device, so a string can be refused before any of
// it sounds:
//   A-G  note, then # or + (sharp) or - (flat), an optional length 1-64, dots
//   N n  note number 0-84 (0 a rest; 37 is middle C), dots allowed
//   O n  octave 0-6; > and < step one octave up or down (held at 0 and 6)
//   L n  default length 1-64 (4 a quarter note)
//   P n  pause of length 1-64, dots allowed
//   T n  tempo 32-255 quarter notes a minute
//   MF MB foreground / background; MN ML MS notes sound 7/8, all, 3/4 of their length
// Blanks are ignored and letters may be in either case. Each dot makes a note
// half as long again.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace ferrule {

enum class Articulation { normal, legato, staccato };

struct Note {
  double frequency_hz = 0;  // 0 for a rest
  double sound_seconds = 0;
  double silence_seconds = 0;  // after the sound, before the next note
  bool foreground = true;

  bool is_rest() const { return frequency_hz <= 0; }
  double seconds() const { return sound_seconds + silence_seconds; }
};

// What one string leaves behind for the next, as the settings of a music
// statement carry over: a string that only says "N40" plays at the octave,
// length, tempo and mode the previous one left.
struct MusicState {
  int octave = 4;
  int length = 4;
  int tempo = 120;
  Articulation articulation = Articulation::normal;
  bool foreground = true;

  bool operator==(const MusicState&) const = default;
};

// More dots than this on one note are refused: each multiplies the length by
// 1.5, and a few hundred would make a note last for ever.
inline constexpr int max_dots = 8;

// Frequency of note number n (1-84) in equal temperament, N46 being 440 Hz.
double note_frequency(int n);

// The notes of `music`, or nothing when the string is invalid or a number is
// out of range. `state` changes only when the whole string is good.
std::optional<std::vector<Note>> parse_music(std::string_view music, MusicState& state);

}  // namespace ferrule

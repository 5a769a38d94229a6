/*
 * Parses a music string one command at a time into timed notes, each carrying its own frequency,
 * sound, silence and mode. A reader hides blanks and letter case, so the parser sees only
 * significant characters. Setting commands change a working copy of the caller's state, and each
 * note is computed from that copy as it stands then, so a command affects just the notes after it.
 * Any error leaves at once with nothing, and the copy is written back only after the last
 * character has been accepted.
 */
#include "formats/music.hpp"

#include <algorithm>
#include <cmath>

#include "formats/letter_case.hpp"

namespace ferrule {
namespace {

// Semitones above C of A to G.
constexpr int semitone_of[7] = {9, 11, 0, 2, 4, 5, 7};

// Reads the string with blanks skipped and letters in upper case.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Moves past blanks as a side effect, so after it returns false text_[pos_] is a valid,
  // non-blank character. The methods below call it before they index for that reason.
  bool at_end() {
    skip_blanks();
    return pos_ >= text_.size();
  }
  // The next character; only called when !at_end().
  char take() {
    skip_blanks();
    char c = text_[pos_++];
    return upper_char(c);
  }
  // Compares the raw character, not its capital, so `wanted` must be a symbol or an upper-case
  // letter typed as such. Nothing but blanks is consumed on a mismatch.
  bool take_if(char wanted) {
    if (at_end() || text_[pos_] != wanted) return false;
    ++pos_;
    return true;
  }
  // Digits as a number, saturated well above every range so a long run of
  // digits cannot overflow; nothing when there are no digits.
  std::optional<int> number() {
    // Blanks between digits are skipped too, so "1 6" reads as 16.
    if (at_end() || !is_digit(text_[pos_])) return std::nullopt;
    int value = 0;
    while (!at_end() && is_digit(text_[pos_])) value = std::min(value * 10 + (text_[pos_++] - '0'), 100000);
    return value;
  }
  // Consumes the whole run of dots but stops counting at max_dots + 1, which is enough for the
  // callers to refuse it.
  int dots() {
    int count = 0;
    while (take_if('.')) count = std::min(count + 1, max_dots + 1);
    return count;
  }

 private:
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  void skip_blanks() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

std::optional<int> number_in(Reader& reader, int low, int high) {
  auto n = reader.number();
  if (!n || *n < low || *n > high) return std::nullopt;
  return n;
}

// Seconds of a note of length `length` (4 a quarter) with `dots`.
double length_seconds(const MusicState& state, int length, int dots) {
  // A whole note is four quarters of 60 / tempo seconds, hence 240. At tempo 120 a length of 4
  // gives 240 / 480 = 0.5 s, and one dot makes it 0.75 s.
  double seconds = 240.0 / (length * state.tempo);
  for (int i = 0; i < dots; ++i) seconds *= 1.5;
  return seconds;
}

// Splits the time without changing the total, so articulation never shifts the next note: 0.5 s in
// normal mode is 0.4375 s of sound and 0.0625 s of silence.
Note tone_note(const MusicState& state, int n, double seconds) {
  double part = state.articulation == Articulation::legato     ? 1.0
                : state.articulation == Articulation::staccato ? 0.75
                                                               : 0.875;
  return Note{note_frequency(n), seconds * part, seconds - seconds * part, state.foreground};
}

Note rest_note(const MusicState& state, double seconds) { return Note{0, 0, seconds, state.foreground}; }

}  // namespace

double note_frequency(int n) {
  // Equal temperament from A = 440 Hz (note 46): a table of the twelve
  // semitones, then whole octaves, without the maths library.
  static constexpr double semitone[12] = {1.0,
                                          1.0594630943592953,
                                          1.122462048309373,
                                          1.189207115002721,
                                          1.2599210498948732,
                                          1.3348398541700344,
                                          1.4142135623730951,
                                          1.4983070768766815,
                                          1.5874010519681994,
                                          1.681792830507429,
                                          1.7817974362806785,
                                          1.8877486253633868};
  const int steps = n - 46;
  // Rounds down for negative steps, where plain division would round towards zero and give a
  // negative table index. Note 45 has steps -1, so octave -1 and index 11: 440 * 1.8877 / 2, about
  // 415.3 Hz.
  const int octave = steps >= 0 ? steps / 12 : -((11 - steps) / 12);
  double f = 440.0 * semitone[steps - octave * 12];
  for (int i = 0; i < octave; ++i) f *= 2.0;
  for (int i = 0; i > octave; --i) f /= 2.0;
  return f;
}

std::optional<std::vector<Note>> parse_music(std::string_view music, MusicState& state) {
  // Work on a copy so that a refused string leaves the caller's state untouched.
  MusicState s = state;
  std::vector<Note> notes;
  Reader r(music);
  while (!r.at_end()) {
    char c = r.take();
    switch (c) {
      case 'A':
      case 'B':
      case 'C':
      case 'D':
      case 'E':
      case 'F':
      case 'G': {
        // Notes count from 1 at C of octave 0, so A in octave 3 is 36 + 9 + 1 = 46.
        int n = 12 * s.octave + semitone_of[c - 'A'] + 1;
        if (r.take_if('#') || r.take_if('+'))
          ++n;
        else if (r.take_if('-'))
          --n;
        // Checked after the sharp or flat, which can leave the range at either end: C- in octave 0
        // gives 0 and B+ in octave 6 gives 85. Zero must not pass here, as it means a rest only
        // for N.
        if (n < 1 || n > 84) return std::nullopt;
        int length = s.length;
        // A length given here holds for this note alone; s.length stays as it was.
        if (auto given = r.number()) {
          if (*given < 1 || *given > 64) return std::nullopt;
          length = *given;
        }
        int dots = r.dots();
        if (dots > max_dots) return std::nullopt;
        notes.push_back(tone_note(s, n, length_seconds(s, length, dots)));
        break;
      }
      case 'N': {
        // N takes no length of its own, so the default length applies.
        auto n = number_in(r, 0, 84);
        if (!n) return std::nullopt;
        int dots = r.dots();
        if (dots > max_dots) return std::nullopt;
        double seconds = length_seconds(s, s.length, dots);
        notes.push_back(*n == 0 ? rest_note(s, seconds) : tone_note(s, *n, seconds));
        break;
      }
      case 'P': {
        auto length = number_in(r, 1, 64);
        if (!length) return std::nullopt;
        int dots = r.dots();
        if (dots > max_dots) return std::nullopt;
        notes.push_back(rest_note(s, length_seconds(s, *length, dots)));
        break;
      }
      case 'O': {
        auto octave = number_in(r, 0, 6);
        if (!octave) return std::nullopt;
        s.octave = *octave;
        break;
      }
      case 'L': {
        auto length = number_in(r, 1, 64);
        if (!length) return std::nullopt;
        s.length = *length;
        break;
      }
      case 'T': {
        auto tempo = number_in(r, 32, 255);
        if (!tempo) return std::nullopt;
        s.tempo = *tempo;
        break;
      }
      case '>':
        s.octave = std::min(s.octave + 1, 6);
        break;
      case '<':
        s.octave = std::max(s.octave - 1, 0);
        break;
      case 'M': {
        if (r.at_end()) return std::nullopt;
        switch (r.take()) {
          case 'F':
            s.foreground = true;
            break;
          case 'B':
            s.foreground = false;
            break;
          case 'N':
            s.articulation = Articulation::normal;
            break;
          case 'L':
            s.articulation = Articulation::legato;
            break;
          case 'S':
            s.articulation = Articulation::staccato;
            break;
          default:
            return std::nullopt;
        }
        break;
      }
      default:
        return std::nullopt;
    }
  }
  // Reached only when every command was good. An empty or blank string also gets here and gives an
  // empty list, not a failure.
  state = s;
  return notes;
}

}  // namespace ferrule

/*
 * Parses music strings and compares the resulting notes with tables of frequency, sounding time,
 * silent time and foreground flag. parse_music takes a string and a MusicState; octave, length,
 * tempo, articulation and mode stay in that state for the next string. A refused string gives no
 * notes and must leave the state as it was. The remaining tests cover very long input and the
 * frequencies of note numbers.
 */
#include "formats/music.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace ferrule {
namespace {

struct Expected {
  double hz;  // 0 for a rest
  double sound;
  double silence;
  bool foreground;
};

constexpr bool fg = true, bg = false;
// Lengths at tempo 120, articulation normal (7/8 sounds).
constexpr double l4 = 0.5, l16 = 0.125, l32 = 0.0625, l64 = 0.03125;

Expected normal(double hz, double total, bool mode = fg) { return {hz, total * 7 / 8, total / 8, mode}; }
// A rest puts its whole length in the silent part, with no 7/8 split.
Expected rest(double total, bool mode = fg) { return {0, 0, total, mode}; }

struct Case {
  std::string music;
  std::vector<Expected> notes;
};

void expect_notes(const std::string& music, const std::vector<Note>& got, const std::vector<Expected>& want) {
  // Guards the indexing below. A failed ASSERT leaves just this helper, not the test that called
  // it.
  ASSERT_EQ(got.size(), want.size()) << music;
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(music + " note " + std::to_string(i));
    EXPECT_NEAR(got[i].frequency_hz, want[i].hz, 0.01);
    EXPECT_NEAR(got[i].sound_seconds, want[i].sound, 1e-9);
    EXPECT_NEAR(got[i].silence_seconds, want[i].silence, 1e-9);
    EXPECT_EQ(got[i].foreground, want[i].foreground);
    EXPECT_EQ(got[i].is_rest(), want[i].hz == 0);
  }
}

TEST(Music, ParsesStringsFromAFreshState) {
  // Named after the N command: a note's number is 12 times the octave plus its semitone plus 1, so
  // O3C is 37. By the same count c4, the C of octave 4, is note 49.
  const double n32 = 196.00, n33 = 207.65, n35 = 233.08, n36 = 246.94, n37 = 261.63, n38 = 277.18, n39 = 293.66,
               n42 = 349.23, n46 = 440.0, c4 = 523.25;
  // Each dot multiplies the length by 1.5, so "O3C4.." lasts 0.5 * 1.5 * 1.5 = 1.125 s, not the
  // 0.875 s of printed notation. A whole note is four quarters: at T32 that is 4 * 60 / 32 = 7.5
  // s. "O2B#" is note 36 raised by one, 37, the same as O3C.
  const std::vector<Case> cases = {
      // The program's own tunes.
      {"MBL32N35N38L16N32", {normal(n35, l32, bg), normal(n38, l32, bg), normal(n32, l16, bg)}},
      {"MFL32N46L16N36", {normal(n46, l32), normal(n36, l16)}},
      {"MFL32N42L16N32", {normal(n42, l32), normal(n32, l16)}},
      {"MFL64N36", {normal(n36, l64)}},
      {"MBL32N33", {normal(n33, l32, bg)}},
      {"MBMSL64N39N46", {{n39, l64 * 3 / 4, l64 / 4, bg}, {n46, l64 * 3 / 4, l64 / 4, bg}}},
      {"MFL64N42", {normal(n42, l64)}},
      {"MBL32N36N32L16N36", {normal(n36, l32, bg), normal(n32, l32, bg), normal(n36, l16, bg)}},
      // Letters: octave 4 at first, octave 3 starts at middle C.
      {"C", {normal(c4, l4)}},
      {"O3C", {normal(n37, l4)}},
      {"O3A", {normal(440, l4)}},
      {"O3C#", {normal(n38, l4)}},
      {"O3C+", {normal(n38, l4)}},
      {"O3D-", {normal(n38, l4)}},
      {"O2B#", {normal(n37, l4)}},  // a sharp may cross into the next octave
      {"O3E#F", {normal(n42, l4), normal(n42, l4)}},
      {"O0C", {normal(32.70, l4)}},
      {"O6B", {normal(3951.07, l4)}},
      {"N1N84", {normal(32.70, l4), normal(3951.07, l4)}},
      // Lengths and dots: each dot makes a note half as long again.
      {"O3C16", {normal(n37, l16)}},
      {"O3C1", {normal(n37, 2.0)}},
      {"O3C4.", {normal(n37, 0.75)}},
      {"O3C4..", {normal(n37, 1.125)}},
      {"O3C.", {normal(n37, 0.75)}},
      {"N37.", {normal(n37, 0.75)}},
      {"L8O3CC2", {normal(n37, 0.25), normal(n37, 1.0)}},
      // Tempo.
      {"T60O3C", {normal(n37, 1.0)}},
      {"T32O3C1", {normal(n37, 7.5)}},
      {"T255L64O3C", {normal(n37, 240.0 / (64 * 255))}},
      // Articulation.
      {"MLO3C", {{n37, l4, 0, fg}}},
      {"MSO3C", {{n37, 0.375, 0.125, fg}}},
      {"MSMNO3C", {normal(n37, l4)}},
      // Rests: pauses and N0 are silent for their whole length, whatever the articulation.
      {"P4", {rest(l4)}},
      {"P8.", {rest(0.375)}},
      {"MLN0", {rest(l4)}},
      {"MBP64", {rest(l64, bg)}},
      // Octave steps, held at 0 and 6.
      {"O3>C", {normal(c4, l4)}},
      {"O3<C", {normal(130.81, l4)}},
      {"O6>C", {normal(2093.0, l4)}},
      {"O0<C", {normal(32.70, l4)}},
      // Case, blanks, mixed modes, empty strings.
      {"o3 c  d", {normal(n37, l4), normal(293.66, l4)}},
      {"l 16 o 3 c", {normal(n37, l16)}},
      {"mbo3c mfd", {normal(n37, l4, bg), normal(293.66, l4)}},
      {"", {}},
      {"   ", {}},
      {"MBT200L8O2", {}},
  };
  for (const auto& c : cases) {
    // A new state for each row, so an octave or tempo set by one string cannot change the next.
    MusicState state;
    auto notes = parse_music(c.music, state);
    ASSERT_TRUE(notes.has_value()) << c.music;
    expect_notes(c.music, *notes, c.notes);
  }
}

TEST(Music, RefusesInvalidStringsAndLeavesTheStateAlone) {
  // "O0C-" and "O6B#" use valid letters but land on notes 0 and 85, just outside 1 to 84.
  // "MFL32N46X" fails at its last character, after several commands that would have changed the
  // state.
  const std::vector<std::string> invalid = {
      "H",    "X",          "C;",  "=",   "O7",   "O",         "O-1",  "L0",    "L65", "L",    "T31",   "T256",
      "T",    "N85",        "N",   "N-1", "P0",   "P65",       "P",    "M",     "MX",  "C0",   "C65",   "O0C-",
      "O6B#", "C.........", "C#-", "12",  "N37X", "MFL32N46X", "C\tD", "O3C,D", "MB!", "L4.C", "T120.",
  };
  for (const auto& music : invalid) {
    MusicState state;
    // An octave other than the default of 4 shows up a parser that resets the state on failure.
    state.octave = 2;
    MusicState before = state;
    EXPECT_FALSE(parse_music(music, state).has_value()) << music;
    EXPECT_EQ(state, before) << music;
  }
  MusicState state;
  // The explicit length keeps the NUL and the D inside the view.
  EXPECT_FALSE(parse_music(std::string_view("C\0D", 3), state).has_value());
}

TEST(Music, StateCarriesOverFromOneStringToTheNext) {
  MusicState state;
  ASSERT_TRUE(parse_music("MBMSL16T60O2", state));
  EXPECT_EQ(state, (MusicState{2, 16, 60, Articulation::staccato, false}));
  auto notes = parse_music("C", state);
  ASSERT_TRUE(notes);
  // A sixteenth at T60 lasts 4 * 1 s / 16 = 0.25 s, and staccato sounds 3/4 of it: 0.1875 s, then
  // 0.0625 s of silence.
  expect_notes("C", *notes, {{130.81, 0.1875, 0.0625, bg}});

  // Steps move the octave for later strings too; a bad string changes nothing.
  ASSERT_TRUE(parse_music(">>", state));
  EXPECT_EQ(state.octave, 4);
  // The commands before the Q are valid and would alter mode, tempo, length and octave, so the
  // comparison below shows that none of them was kept.
  EXPECT_FALSE(parse_music("MFT120L4O1Q", state));
  EXPECT_EQ(state, (MusicState{4, 16, 60, Articulation::staccato, false}));
}

TEST(Music, HugeStringsAreBounded) {
  MusicState state;
  auto many = parse_music(std::string(100000, 'C'), state);
  ASSERT_TRUE(many);
  EXPECT_EQ(many->size(), 100000u);

  // Numbers far beyond every range, and runs of dots, are refused without overflow.
  EXPECT_FALSE(parse_music("L" + std::string(100000, '9') + "C", state));
  EXPECT_FALSE(parse_music("T" + std::string(50, '1'), state));
  EXPECT_FALSE(parse_music("C" + std::string(100000, '.'), state));
  // The slowest tempo, the longest length and the most dots allowed give the longest note, which
  // must still exceed the undotted 7.5 s.
  std::string most_dots = "T32C1" + std::string(max_dots, '.');
  auto longest = parse_music(most_dots, state);
  ASSERT_TRUE(longest);
  EXPECT_GT(longest->front().seconds(), 7.5);
}

TEST(Music, NoteNumbersFollowEqualTemperament) {
  // Note 46 is the 440 Hz reference, and 12 notes up or down double or halve the frequency.
  EXPECT_DOUBLE_EQ(note_frequency(46), 440.0);
  EXPECT_DOUBLE_EQ(note_frequency(58), 880.0);
  EXPECT_DOUBLE_EQ(note_frequency(34), 220.0);
  EXPECT_NEAR(note_frequency(37), 261.626, 0.001);
  for (int n = 1; n <= 84; ++n) {
    const double exact = 440.0 * std::pow(2.0, (n - 46) / 12.0);
    // The tolerance scales with the frequency, so low and high notes are held to the same relative
    // precision.
    EXPECT_NEAR(note_frequency(n), exact, exact * 1e-12) << n;
  }
}

}  // namespace
}  // namespace ferrule

#include "host/sound/tone_output.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/music.hpp"
#include "formats/square_wave.hpp"

namespace ferrule::host {
namespace {

constexpr int rate = ToneOutput::sample_rate;

std::vector<Note> notes_of(const char* music) {
  MusicState state;
  auto notes = parse_music(music, state);
  EXPECT_TRUE(notes) << music;
  return notes ? *notes : std::vector<Note>{};
}

std::uint32_t le(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// The samples of a WAV file, after checking it says 16-bit mono PCM at `rate`.
std::vector<std::int16_t> wav_samples(const std::string& wav) {
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le(wav, 4, 4), wav.size() - 8);
  EXPECT_EQ(le(wav, 20, 2), 1u);  // PCM
  EXPECT_EQ(le(wav, 22, 2), 1u);  // mono
  EXPECT_EQ(le(wav, 24, 4), static_cast<std::uint32_t>(rate));
  EXPECT_EQ(le(wav, 34, 2), 16u);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(le(wav, 40, 4), wav.size() - 44);
  std::vector<std::int16_t> samples((wav.size() - 44) / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(le(wav, 44 + 2 * i, 2));
  return samples;
}

// Frequency from the mean distance between rising edges.
double pitch_of(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
  std::size_t first = 0, last = 0, edges = 0;
  for (std::size_t i = from + 1; i < to; ++i) {
    if (s[i - 1] < 0 && s[i] > 0) {
      if (edges++ == 0) first = i;
      last = i;
    }
  }
  if (edges < 2) return 0;
  return rate * static_cast<double>(edges - 1) / static_cast<double>(last - first);
}

TEST(SquareWave, MusicStringsRenderToWavOfTheirLengthAndPitch) {
  struct Case {
    const char* music;
    double sound_seconds, total_seconds, hz;
  } cases[] = {
      {"T120 ML O3 A4", 0.5, 0.5, 440},           // N46, a quarter note at 120 a minute
      {"T120 ML O4 C4", 0.5, 0.5, 523.251},       // an octave above middle C
      {"T240 ML O2 A2", 0.5, 0.5, 220},           // a half note at twice the tempo
      {"T120 MN N46", 0.4375, 0.5, 440},          // normal: 7/8 sounds
      {"T120 MS O3 A4", 0.375, 0.5, 440},         // staccato: 3/4 sounds
      {"T120 ML O3 A8 P8", 0.25, 0.5, 440},       // a pause is silence
      {"T120 ML O3 A8.", 0.375, 0.375, 440},      // a dot: half as long again
      {"T120 ML O6 B16", 0.125, 0.125, 3951.07},  // the highest note
  };
  for (const Case& c : cases) {
    const auto samples = wav_samples(wav_file(render_notes(notes_of(c.music), rate), rate));
    const auto sound = static_cast<std::size_t>(std::llround(c.sound_seconds * rate));
    ASSERT_EQ(samples.size(), static_cast<std::size_t>(std::llround(c.total_seconds * rate))) << c.music;
    EXPECT_NEAR(pitch_of(samples, 0, sound), c.hz, c.hz * 0.002) << c.music;
    std::size_t sounding = 0;
    while (sounding < samples.size() && samples[sounding] != 0) ++sounding;
    EXPECT_EQ(sounding, sound) << c.music;
    for (std::size_t i = sound; i < samples.size(); ++i) ASSERT_EQ(samples[i], 0) << c.music << " at " << i;
  }
}

TEST(SquareWave, PiecesOfAnySizeGiveTheSameSamplesAndNoDrift) {
  // Notes of 60/255/16 s do not fall on whole samples; the total still does.
  const auto notes = notes_of("T255 L64 MN CDEFGAB>CDEFGAB<P64CDEFGAB CDEFGAB CDEFGAB");
  double seconds = 0;
  for (const Note& n : notes) seconds += n.seconds();
  const auto whole = render_notes(notes, rate);
  EXPECT_EQ(whole.size(), static_cast<std::size_t>(std::llround(seconds * rate)));
  for (std::size_t piece : {1u, 7u, 960u, 100000u}) {
    SquareWave wave(rate);
    for (const Note& n : notes) wave.add(n);
    std::vector<std::int16_t> got, chunk(piece);
    while (std::size_t n = wave.render(chunk.data(), piece)) got.insert(got.end(), chunk.begin(), chunk.begin() + n);
    EXPECT_EQ(got, whole) << "pieces of " << piece;
    EXPECT_TRUE(wave.empty());
  }
}

std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST(ToneOutput, WithoutADeviceBeepsRingTheBellQuietly) {
  const std::size_t threads = thread_count();
  int rings = 0;
  testing::internal::CaptureStderr();
  {
    ToneOutput out([&rings] { ++rings; }, "ferrule_no_such_device");
    EXPECT_TRUE(out.audible());  // nothing is tried before the first sound
    out.play(notes_of("T255 L64 CDE"));
    EXPECT_FALSE(out.audible());
    EXPECT_EQ(rings, 0);  // notes have no pitch on a bell
    out.beep();
    out.beep();
    EXPECT_EQ(rings, 2);
    EXPECT_EQ(thread_count(), threads);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ToneOutput, PlaysThroughADeviceOnItsOwnThread) {
  // ALSA's file device writes the samples to a file and needs no sound card.
  const auto path = std::filesystem::temp_directory_path() / ("ferrule_tone_" + std::to_string(::getpid()) + ".raw");
  const auto notes = notes_of("T200 L16 MB CDEFG P16 AB N0 N84");
  const std::size_t threads = thread_count();
  int rings = 0;
  {
    ToneOutput out([&rings] { ++rings; }, "file:FILE=" + path.string() + ",FORMAT=raw");
    EXPECT_EQ(thread_count(), threads);  // opened at the first sound, not before
    out.play(notes);
    ASSERT_TRUE(out.audible()) << "ALSA file device not available";
    EXPECT_EQ(thread_count(), threads + 1);
  }  // what is queued sounds before the output goes
  EXPECT_EQ(rings, 0);
  EXPECT_EQ(thread_count(), threads);
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  const auto want = render_notes(notes, rate);
  ASSERT_EQ(bytes.size(), want.size() * 2);
  EXPECT_EQ(std::memcmp(bytes.data(), want.data(), bytes.size()), 0);
}

}  // namespace
}  // namespace ferrule::host

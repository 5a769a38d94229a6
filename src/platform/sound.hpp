// Sound: beep, tones and music strings. play() takes the whole music notation
// (notes A-G with #, + or -, lengths and dots, N, O, L, P, T, MF, MB, MN, ML,
// MS); an invalid string throws Failure 5 before anything is played. In the
// foreground (MF, the initial mode) play() and tone() return only after the
// real duration of their notes on the clock; in the background (MB) they
// return at once. play_remote() is for music from the line: it never waits
// and never throws (see below).
#pragma once

#include <string_view>

namespace ferrule {

class Sound {
 public:
  virtual ~Sound() = default;
  virtual void beep() = 0;
  virtual void tone(int frequency_hz, double ticks) = 0;
  virtual void play(std::string_view music) = 0;
  // Music a remote sent: checked whole first (false, nothing played, when it
  // is invalid), always in the background with a music state of its own, and
  // notes that do not fit the queue are dropped instead of waited for.
  virtual bool play_remote(std::string_view music) = 0;
};

}  // namespace ferrule

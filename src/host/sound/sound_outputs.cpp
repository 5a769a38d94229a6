#include "host/sound/sound_outputs.hpp"

#include <unistd.h>

#include <cerrno>

#include "host/sound/tone_output.hpp"

namespace ferrule::host {

void ring_terminal_bell() {
  // A bell that cannot be written is not worth a failure: the program goes on.
  while (::write(STDOUT_FILENO, "\a", 1) < 0 && errno == EINTR) {
  }
}

std::unique_ptr<SoundOutput> make_sound_output(SoundMode mode, std::function<void()> ring) {
  switch (mode) {
    case SoundMode::off:
      break;
    case SoundMode::bell:
      return std::make_unique<BellOutput>(std::move(ring));
    case SoundMode::tone:
      return std::make_unique<ToneOutput>(std::move(ring));
  }
  return std::make_unique<SilentOutput>();
}

}  // namespace ferrule::host

#include "platform/host/sound_outputs.hpp"

#include <unistd.h>

#include <cerrno>

namespace ferrule::host {

void ring_terminal_bell() {
  // A bell that cannot be written is not worth a failure: the program goes on.
  while (::write(STDOUT_FILENO, "\a", 1) < 0 && errno == EINTR) {
  }
}

std::unique_ptr<SoundOutput> make_sound_output(bool bell, std::function<void()> ring) {
  if (bell) return std::make_unique<BellOutput>(std::move(ring));
  return std::make_unique<SilentOutput>();
}

}  // namespace ferrule::host

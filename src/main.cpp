#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/host/command_line.hpp"
#include "platform/host/keytest.hpp"

int main(int argc, char** argv) {
  using namespace ferrule::host;
  const ParsedCommandLine parsed = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "ferrule: %s\n", parsed.error.c_str());
    return 2;
  }
  const Options& options = parsed.options;
  if (options.help) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::puts("FERRULE " FERRULE_VERSION);
    return 0;
  }
  if (options.keytest) return run_keytest(STDIN_FILENO, STDOUT_FILENO);

  std::puts("FERRULE " FERRULE_VERSION ": the terminal is not built yet; try --keytest. Press a key.");
  termios saved{};
  const bool tty = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (tty) {
    termios raw = saved;
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  char key = 0;
  [[maybe_unused]] auto got = read(STDIN_FILENO, &key, 1);
  if (tty) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return 0;
}

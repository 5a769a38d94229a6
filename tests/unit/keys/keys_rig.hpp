// The terminal with the built-in defaults, for the key commands: keys typed by
// the test, runs to a key wait, and the key file as the program writes it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/keyboard.hpp"
#include "support/program_rig.hpp"

namespace ferrule::fake {

// ferrule.key as init_key_file writes it for these forty keys.
inline std::string key_file_image(const std::vector<std::string>& keys = std::vector<std::string>(40)) {
  std::string out = "INITIALIII" + std::string(116, ' ') + "  ";
  for (const auto& k : keys) {
    const std::string kept = k.substr(0, 126);
    out += kept + std::string(126 - kept.size(), ' ');
    out += static_cast<char>(kept.size() & 0xff);
    out += static_cast<char>(kept.size() >> 8);
  }
  return out;
}

inline std::string record_at(const std::string& image, int record) {
  return image.substr(static_cast<std::size_t>(record - 1) * 128, 128);
}

struct KeysRig : ProgramRig {
  KeysRig() {
    set_up_terminal();
    world.set_describer([this] { return screen.dump(); });
  }
  void command(int scan_code, const std::string& keys = "") {
    keyboard.press_extended(scan_code);
    keyboard.type(keys);
  }
  // Runs until the program waits for a key with every key typed so far taken
  // and `text` on row `r`.
  void to_key_wait(int r, const std::string& text) {
    Until until{"a key wait with \"" + text + "\" on row " + std::to_string(r),
                [r, text](const ProgramRig& rig, Wait w) {
                  return w == Wait::key && rig.keyboard.empty() && rig.row(r).find(text) != std::string::npos;
                }};
    ASSERT_EQ(run(until), std::nullopt);
  }
  void to_top() { ASSERT_EQ(run(), std::nullopt) << screen.dump(); }
  std::string key_file() { return files.contents("ferrule.key").value_or("(none)"); }
};

}  // namespace ferrule::fake

// The console of the fakes: the real screen model, read back by tests. Keys
// for read_line come from the scripted keyboard; the screen is named in the
// virtual world's failure messages.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/cell_console.hpp"
#include "support/fake_clock.hpp"
#include "support/virtual_world.hpp"

namespace ferrule::fake {

class FakeScreen : public CellConsole {
 public:
  // `beep` receives character 7 (the fake sound's beep); beeps are counted either way.
  FakeScreen(VirtualWorld& world, ScriptedKeyboard& keyboard, std::function<void()> beep = {});
  ~FakeScreen() override;
  FakeScreen(const FakeScreen&) = delete;
  FakeScreen& operator=(const FakeScreen&) = delete;

  std::string row_text(int row) const;  // 80 CP437 bytes
  std::string row_utf8(int row) const;  // as the user would see it, trailing blanks trimmed
  // Whether any row shows `cp437` (it may not run across rows).
  bool shows(std::string_view cp437) const;
  int beeps() const { return beeps_; }
  // All 25 rows with the cursor and colours, for failure messages.
  std::string dump() const;

 private:
  VirtualWorld& world_;
  int beeps_ = 0;
};

}  // namespace ferrule::fake

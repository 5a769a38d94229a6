// The whole program in terminal mode, on the fakes and virtual time, fed keys
// and received bytes the input chooses. It must never crash, end with an
// error, loop without idling (polling the line and the keyboard with no wait
// in between takes no key) or wait with nothing left to happen while it still
// holds a key typed ahead.
//
// Each input byte is one event:
//   0x00-0x7f  the remote sends the next (byte & 0x1f) + 1 input bytes, now or
//              after (byte >> 5) seconds
//   0x80-0xbf  a typed character: the next input byte
//   0xc0-0xef  an extended key: the next input byte picks its scan code
//   0xf0-0xff  the program runs until nothing is left to happen
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_check.hpp"
#include "support/program_rig.hpp"

using namespace ferrule;
using namespace ferrule::fake;

namespace {

// The keys that do something, most of them commands, and a few that do nothing here.
constexpr int scans[] = {
    scan::alt_q,     scan::alt_w,      scan::alt_e,     scan::alt_r,   scan::alt_t,     scan::alt_y,
    scan::alt_u,     scan::alt_i,      scan::alt_o,     scan::alt_p,   scan::alt_a,     scan::alt_s,
    scan::alt_d,     scan::alt_f,      scan::alt_g,     scan::alt_h,   scan::alt_j,     scan::alt_k,
    scan::alt_l,     scan::alt_z,      scan::alt_x,     scan::alt_c,   scan::alt_v,     scan::alt_b,
    scan::alt_n,     scan::alt_m,      scan::f1,        scan::f1 + 4,  scan::f10,       scan::home,
    scan::up,        scan::pg_up,      scan::left,      scan::right,   scan::end,       scan::down,
    scan::pg_dn,     scan::ins,        scan::shift_f1,  scan::ctrl_f1, scan::alt_f1,    scan::ctrl_prtsc,
    scan::ctrl_end,  scan::ctrl_pg_dn, scan::ctrl_home, scan::alt_1,   scan::alt_0,     scan::ctrl_pg_up,
    scan::shift_tab, scan::ctrl_2,     scan::refused,   scan::f11,     scan::ctrl_left, scan::ctrl_right,
    scan::alt_home,
};

// Paused at a key wait once the keys typed are used up, and at any other wait
// once nothing is left to happen: bytes scheduled and time all used up (bytes
// received may wait unread at a prompt).
struct Settle {
  Wait at = Wait::idle;
  Until until() {
    return {"nothing left to happen", [this](const ProgramRig& rig, Wait w) {
              if (!rig.keyboard.empty() || (w != Wait::key && rig.world.has_events())) return false;
              at = w;
              return true;
            }};
  }
};

bool failed() { return ::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ProgramRig rig;
  rig.set_up_terminal();
  std::string text;
  for (int n = 1; text.size() < 1000; ++n) text += "line " + std::to_string(n) + "\r\n";
  rig.files.put("UP.TXT", text + "\x1a");
  rig.files.put("UP.BIN", std::string(300, '\x55'));
  Settle settle;
  // A program waiting for a key with none typed waits on: running it is for the next key.
  auto run = [&] {
    if (rig.paused() && settle.at == Wait::key && rig.keyboard.empty()) return std::optional<int>{};
    return rig.run(settle.until());
  };
  std::size_t i = 0;
  auto next = [&]() -> int { return i < size ? data[i++] : -1; };
  while (i < size) {
    const int b = next();
    if (b < 0x80) {
      std::string bytes;
      for (int n = (b & 0x1f) + 1; n > 0 && i < size; --n) bytes += static_cast<char>(next());
      rig.serial.send_at(rig.world.now() + std::chrono::seconds(b >> 5), std::move(bytes));
    } else if (b < 0xc0) {
      if (const int c = next(); c >= 0) rig.keyboard.type(std::string(1, static_cast<char>(c)));
    } else if (b < 0xf0) {
      if (const int c = next(); c >= 0) rig.keyboard.press_extended(scans[c % std::size(scans)]);
    } else {
      const std::optional<int> status = run();
      FUZZ_CHECK(!failed());
      if (status) {
        if (*status != 0) std::fprintf(stderr, "%s\n", rig.screen.dump().c_str());
        FUZZ_CHECK(*status == 0);
        return 0;
      }
    }
  }
  const std::optional<int> status = run();
  FUZZ_CHECK(!failed());
  if (status && *status != 0) std::fprintf(stderr, "%s\n", rig.screen.dump().c_str());
  FUZZ_CHECK(!status || *status == 0);
  return 0;
}

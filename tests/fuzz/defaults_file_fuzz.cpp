// The defaults file as start-up reads it, on the fakes: whatever ferrule.def
// holds, the program comes up in terminal mode (or leaves because the port it
// names is missing), the file is either left as it was or rebuilt with the
// built-in values, and every setting taken from it is in range.
#include <cstdint>
#include <optional>
#include <string>

#include "core/program.hpp"
#include "core/serial_line.hpp"
#include "fuzz/fuzz_check.hpp"
#include "settings/defaults.hpp"
#include "support/program_rig.hpp"

namespace {

// What start-up writes when it rebuilds the file.
const std::string& builtin_file() {
  static const std::string file = [] {
    ferrule::fake::ProgramRig rig;
    rig.start();
    return *rig.files.contents("ferrule.def");
  }();
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& builtin = builtin_file();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ferrule::fake::ProgramRig rig;
  rig.files.put("ferrule.def", bytes);
  std::optional<int> exit_status;
  try {
    exit_status = rig.start();
  } catch (const ferrule::fake::RunAborted& e) {
    std::fprintf(stderr, "run aborted: %s\n", e.what());
    std::abort();
  }
  // The fakes have COM1 only: a file naming another port ends the program the
  // way a missing port does.
  if (exit_status) FUZZ_CHECK(*exit_status == 1 && rig.s.line.comm_port != "COM1:");

  const auto after = rig.files.contents("ferrule.def");
  FUZZ_CHECK(after == bytes || after == builtin);

  const ferrule::State& s = rig.s;
  for (int i = 1; i <= 29; ++i)
    FUZZ_CHECK(s.defaults.defaults_label(i).size() <= 255 && s.defaults.defaults_value(i).size() <= 255);
  FUZZ_CHECK(s.defaults.defaults_value(5) == "Y" || s.defaults.defaults_value(5) == "N");
  FUZZ_CHECK(s.defaults.defaults_value(6) == "Y" || s.defaults.defaults_value(6) == "N");
  FUZZ_CHECK(s.defaults.default_strip_count >= 0 && s.defaults.default_strip_count <= 3);
  FUZZ_CHECK(!s.settings.logged_drive.empty() && s.settings.logged_drive.size() <= 2 &&
             s.settings.logged_drive.back() == ':');
  FUZZ_CHECK(s.settings.cr_substitute.size() <= 1);
  FUZZ_CHECK(s.settings.fg_color >= 0 && s.settings.fg_color <= 31 && s.settings.hi_color >= 0 &&
             s.settings.hi_color <= 31);
  FUZZ_CHECK(s.settings.bg_color >= 0 && s.settings.bg_color <= 7);
  FUZZ_CHECK(s.line.comm_open_string == ferrule::build_open_string(rig.program));
  return 0;
}

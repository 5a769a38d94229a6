/*
 * Runs the whole start-up against simulated files and a simulated serial line, once with no
 * defaults file and then with prepared ones, and checks the screen, the file and what was sent.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/program_rig.hpp"
#include "unit/settings/builtin_defaults_file.hpp"

namespace ferrule::fake {

TEST(StartUp, ShowsTheTitleAndProceeds) {
  ProgramRig rig;
  EXPECT_EQ(rig.start(), std::nullopt);
  EXPECT_EQ(rig.row(1).substr(0, 14), "===Proceed ...");
  EXPECT_TRUE(rig.files.exists("ferrule.def"));
}

// A bare CR is not "nothing": on a board's console it runs the last command again.
TEST(StartUp, SendsTheModemInitAsALineAndNothingWhenItIsEmpty) {
  struct Case {
    std::string modem_init;
    std::string sent;
  };
  for (const Case& c : {Case{"", ""}, Case{"ATZ", "ATZ\r"}}) {
    SCOPED_TRACE("modem_init \"" + c.modem_init + "\"");
    ProgramRig rig;
    std::string file = builtin_file;
    const std::string empty = "\"Modem init.\",\"\"";
    // The empty entry must occur in the built-in text exactly as spelled above; if it didn't, find
    // would return npos and replace would throw.
    file.replace(file.find(empty), empty.size(), "\"Modem init.\",\"" + c.modem_init + "\"");
    rig.files.put("ferrule.def", file);
    ASSERT_EQ(rig.start(), std::nullopt);
    EXPECT_EQ(rig.serial.sent(), c.sent);
  }
}

}  // namespace ferrule::fake

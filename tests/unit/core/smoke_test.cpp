/*
 * Starts the program once from a new rig and checks the title row, the byte sent and the
 * definition file it leaves.
 */
#include <gtest/gtest.h>

#include "support/program_rig.hpp"

namespace ferrule::fake {

TEST(StartUp, ShowsTheTitleAndProceeds) {
  ProgramRig rig;
  EXPECT_EQ(rig.start(), std::nullopt);
  EXPECT_EQ(rig.row(1).substr(0, 14), "===Proceed ...");
  EXPECT_EQ(rig.serial.sent(), "\r");
  EXPECT_TRUE(rig.files.exists("ferrule.def"));
}

}  // namespace ferrule::fake

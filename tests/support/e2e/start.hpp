// The way every end-to-end test reaches terminal mode: Enter at the
// acknowledgements, the proceed line at row 1, the modem init read off the line.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/e2e/session.hpp"

namespace ferrule::e2e {

inline const std::string proceed = "===Proceed ...";

inline void start_terminal(Session& s) {
  ASSERT_TRUE(s.wait_for_text("(Press Enter to continue.)")) << s.screen_dump();
  s.send("\r");
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(1).starts_with(proceed); })) << s.screen_dump();
  ASSERT_TRUE(s.line_read_until("\r")) << s.line_received();
}

}  // namespace ferrule::e2e

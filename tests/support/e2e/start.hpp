// The way every end-to-end test reaches terminal mode: Enter at the
// acknowledgements, the proceed line at row 1 (the line is open by then).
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
}

// From terminal mode, Alt-R into the file NAME (typed in upper case) until row 25 says it is receiving.
inline void start_capture(Session& s, const std::string& name) {
  s.send("\x1br");
  ASSERT_TRUE(s.wait_for_text("specification:")) << s.screen_dump();
  s.send(name + "\r");
  ASSERT_TRUE(s.wait_for_text("Receiving A:" + name + "  (ALT-R or PgDn to Terminate)")) << s.screen_dump();
}

// From terminal mode, Alt-T with a file specification (a name, and an option
// such as "=X"), the way a user starts an upload.
inline void start_transmit(Session& s, const std::string& spec) {
  s.send("\x1bt");
  ASSERT_TRUE(s.wait_for_text("specification:")) << s.screen_dump();
  s.send(spec + "\r");
}

}  // namespace ferrule::e2e

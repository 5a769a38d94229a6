#include "formats/keys.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/test_helpers.hpp"

namespace ferrule {
namespace {

using namespace std::string_literals;

// No key, a typed NUL and an extended key whose code is the same byte are
// three different keys; each gives the text and the PC form it stands for.
TEST(KeyValue, KindsStayApartAndGiveTheirCharacters) {
  struct Case {
    const char* what;
    Key key;
    bool extended;
    int scan;
    std::string text;
    std::string bytes;
  };
  const Case cases[]{
      {"none", Key::none(), false, 0, "", ""},
      {"a character", Key::character('a'), false, 0, "a", "a"},
      {"a typed NUL", Key::character('\0'), false, 0, "\0"s, "\0"s},
      {"a CP437 character above 127", Key::character('\x82'), false, 0, "\x82", "\x82"},
      {"Alt-X", Key::extended(scan::alt_x), true, scan::alt_x, "", "\0-"s},
      {"the highest scan code", Key::extended(scan::refused), true, scan::refused, "", "\0\xff"s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.key.is_extended(), c.extended) << c.what;
    EXPECT_EQ(c.key.scan(), c.scan) << c.what;
    EXPECT_EQ(c.key.text(), c.text) << c.what;
    EXPECT_EQ(c.key.bytes(), c.bytes) << c.what;
    for (const Case& other : cases) EXPECT_EQ(c.key == other.key, &c == &other) << c.what << " / " << other.what;
  }
}

}  // namespace
}  // namespace ferrule

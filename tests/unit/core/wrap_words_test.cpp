/*
 * Checks wrap_words from a table of text, width and expected lines; it needs no program rig
 * because the result depends on its two arguments alone.
 */
#include "core/wrap_words.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ferrule {
namespace {

struct WrapCase {
  const char* name;
  std::string text;
  std::size_t width;
  std::vector<std::string> lines;
};

class WrapWords : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapWords, BreaksBetweenWords) { EXPECT_EQ(wrap_words(GetParam().text, GetParam().width), GetParam().lines); }

// Blanks at a break vanish. A word longer than the width is cut, and its rest shares a line with
// what follows: at width 4, ij and k make "ij k". Empty text gives one empty line, not none.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrapWords,
    ::testing::Values(WrapCase{"FitsOnOneLine", "a short one", 20, {"a short one"}},
                      WrapCase{"ExactlyTheWidth", "abcd efgh", 9, {"abcd efgh"}},
                      WrapCase{"BreaksBeforeTheWordThatDoesNotFit", "the dialout group", 14, {"the dialout", "group"}},
                      WrapCase{"BlanksAtTheBreakDropped", "one   two", 4, {"one", "two"}},
                      WrapCase{"ALongWordIsCut", "abcdefghij k", 4, {"abcd", "efgh", "ij k"}},
                      WrapCase{"Empty", "", 10, {""}}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace ferrule

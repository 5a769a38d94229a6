// Long messages broken between words, so that no word is split at the screen's edge.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ferrule {

struct Program;

// The text as lines of at most `width` characters, broken at blanks; a word
// longer than a line is cut. Blanks at the breaks are dropped.
std::vector<std::string> wrap_words(std::string_view text, std::size_t width);
// The text from the cursor's line, each line ended; lines stop short of
// column 80, so that a line end never leaves an empty row behind.
void print_wrapped(Program& p, std::string_view text);

}  // namespace ferrule

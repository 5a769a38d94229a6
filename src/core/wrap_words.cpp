/*
 * Breaks text into lines greedily, adding words while they fit, and prints the result at width 79.
 */
#include "core/wrap_words.hpp"

#include "core/program.hpp"

namespace ferrule {

std::vector<std::string> wrap_words(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(i, end - i);
    i = end;
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(std::move(line));
      line.clear();
    }
    // The line is empty here when a word is too long, so its pieces keep their order: width 5 cuts
    // abcdefg into abcde and fg. The width must be at least 1, or this loop would not end.
    while (word.size() > width) {
      lines.emplace_back(word.substr(0, width));
      word.remove_prefix(width);
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  // An empty or blank text still gives one empty line.
  if (!line.empty() || lines.empty()) lines.push_back(std::move(line));
  return lines;
}

void print_wrapped(Program& p, std::string_view text) {
  for (const std::string& line : wrap_words(text, 79)) print_line(p, line);
}

}  // namespace ferrule

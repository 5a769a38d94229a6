// Upper case as the program knows it: the letters a to z become capitals and
// every other byte (the CP437 letters above 127 included) stays as it is, in
// whatever locale the program runs.
#pragma once

#include <string>
#include <string_view>

namespace ferrule {

constexpr char upper_char(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline void upper_case(std::string& text) {
  for (char& c : text) c = upper_char(c);
}

inline std::string upper_ascii(std::string_view text) {
  std::string out(text);
  upper_case(out);
  return out;
}

}  // namespace ferrule

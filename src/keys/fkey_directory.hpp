// The function-key directory (Alt-J, Alt-K): one bank of ten keys in a box in
// columns 39-78, paged with F and B, a key revised in the key file with R.
#pragma once

#include <string>

#include "core/next.hpp"

namespace ferrule {

struct Program;

Next fkey_directory_command(Program& p);

// The key and the label a function key selects in revise mode (k 0: none).
struct KeyChoice {
  int k = 0;
  std::string label;
};
KeyChoice key_for_scan_code(const Program& p, int scan_code);

}  // namespace ferrule

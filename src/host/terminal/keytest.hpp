// The key test: shows what the keyboard decoder makes of each key typed, so a
// user can see which keys their terminal passes. Puts the terminal in raw mode
// itself (restored on every way out) and ends when q is typed twice in a row.
#pragma once

namespace ferrule::host {

// Reads keys from `in_fd`, writes one line per key to `out_fd`. Returns the exit status.
int run_keytest(int in_fd, int out_fd);

}  // namespace ferrule::host

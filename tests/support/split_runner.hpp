// Scripts for everything that reads the line. A script is bytes from the line,
// keys and ticks; the runner plays it on a fresh rig once with every text from
// the line in one batch, then with each text split at every byte boundary
// into two batches, then one byte per batch, and expects the same screen
// cells, cursor, bytes sent and sounds every time, since a batch can end
// anywhere. Queries then read the outcome:
//
//   auto out = play_split(LineScript().from_line("ab\x1b[2Jc").keys("x"));
//   EXPECT_EQ(out.text(1, 1, 3), "abc");
//   EXPECT_EQ(out.cursor_col(), 4);
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "formats/music.hpp"
#include "platform/console.hpp"
#include "support/program_rig.hpp"

namespace ferrule::fake {

class LineScript {
 public:
  // Bytes the remote sends; the program reads them before the next step.
  LineScript& from_line(std::string bytes);
  // Keys typed, one per character, or one extended key.
  LineScript& keys(std::string typed);
  LineScript& key(int scan_code);
  // Ticks of virtual time with the program running.
  LineScript& ticks(double n);

  struct Step {
    enum class Kind { line, keys, key, ticks } kind;
    std::string bytes;  // line and keys
    int scan_code = 0;  // key
    double ticks = 0;
  };
  const std::vector<Step>& steps() const { return steps_; }

 private:
  std::vector<Step> steps_;
};

// What a run leaves behind: compared between runs, read by the test.
struct LineOutcome {
  std::vector<Cell> cells;  // rows 1-25, 80 each
  int cursor_row = 0, cursor_col = 0;
  bool cursor_visible = false;
  std::string sent;  // everything the program wrote to the line
  int beeps = 0;
  std::vector<Note> notes;  // the music played, without its times

  const Cell& cell(int row, int col) const;
  std::string row(int r) const;  // 80 CP437 bytes
  std::string text(int r, int from, int to) const;
  // Where `other` differs first, or "" when it does not.
  std::string difference(const LineOutcome& other) const;
};

using RigSetup = std::function<void(ProgramRig&)>;
// Terminal mode on the built-in defaults (ProgramRig::set_up_terminal).
void terminal_setup(ProgramRig& rig);
// The same in the ANSI reading.
void ansi_setup(ProgramRig& rig);

// Plays `script` in every split on a fresh rig built by `setup`, expects the
// same outcome each time and returns the outcome of the whole batches.
LineOutcome play_split(const LineScript& script, const RigSetup& setup = terminal_setup);
// One play with the texts from the line cut into the batches `cuts` gives:
// cuts[i] lists the batch sizes of the i-th text (empty: one batch).
LineOutcome play_batches(const LineScript& script, const RigSetup& setup,
                         const std::vector<std::vector<std::size_t>>& cuts);

}  // namespace ferrule::fake

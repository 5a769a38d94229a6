/*
 * Reads the console's cell grid back as text for tests and counts its beeps. Rows come out either
 * as raw CP437 bytes, for matching, or as trimmed UTF-8, for people. While the screen lives, the
 * world holds a callback to dump() for its failure messages.
 */
#include "support/fake_screen.hpp"

#include <cstdio>

#include "formats/cp437.hpp"

namespace ferrule::fake {

FakeScreen::FakeScreen(VirtualWorld& world, ScriptedKeyboard& keyboard, std::function<void()> beep)
    : CellConsole(keyboard,
                  [this, forward = std::move(beep)] {
                    ++beeps_;
                    if (forward) forward();
                  }),
      world_(world) {
  world_.set_describer([this] { return dump(); });
}

// The describer captures this, so it must not outlive the screen.
FakeScreen::~FakeScreen() { world_.set_describer({}); }

std::string FakeScreen::row_text(int row) const {
  const Cell* cells = row_cells(row);
  std::string out(cols, ' ');
  for (int c = 0; c < cols; ++c) out[static_cast<std::size_t>(c)] = static_cast<char>(cells[c].ch);
  return out;
}

// Spaces, NULs and character 255 all look blank, so each is trimmed from the right; those further
// left stay.
std::string FakeScreen::row_utf8(int row) const {
  const Cell* cells = row_cells(row);
  int end = cols;
  while (end > 0 && (cells[end - 1].ch == ' ' || cells[end - 1].ch == 0 || cells[end - 1].ch == 255)) --end;
  std::string out;
  for (int c = 0; c < end; ++c) append_utf8(out, cp437_to_unicode(cells[c].ch));
  return out;
}

bool FakeScreen::shows(std::string_view cp437) const {
  for (int r = 1; r <= rows; ++r)
    if (row_text(r).find(cp437) != std::string::npos) return true;
  return false;
}

std::string FakeScreen::dump() const {
  std::string out = "row 25: \"" + row_utf8(25) + "\"\n";
  // Holds only the header and the short row labels; row text is appended directly, so its UTF-8
  // length does not matter.
  char line[96];
  std::snprintf(line, sizeof line, "screen (cursor %d,%d %s, colours %d on %d):\n", cursor_row(), cursor_col(),
                cursor_visible() ? "shown" : "hidden", fg(), bg());
  out += line;
  for (int r = 1; r <= rows; ++r) {
    std::snprintf(line, sizeof line, "%2d|", r);
    out += line;
    out += row_utf8(r);
    out += '\n';
  }
  return out;
}

}  // namespace ferrule::fake

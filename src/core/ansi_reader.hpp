// The ANSI reading of received bytes (the ECMA-48 grammar the ANSI.SYS-style
// hosts and boards write): one byte in, one action out. Pure: no services,
// and nothing it does depends on where a batch of received text ends.
//   CSI: ESC [, parameter bytes 0x30-0x3F, intermediates 0x20-0x2F, a final 0x40-0x7E
//   ESC: ESC, intermediates 0x20-0x2F, a final 0x30-0x7E
//   OSC: ESC ], ended by BEL or ESC \ (read and ignored)
// A C0 control inside a sequence acts at once, ESC starts a new one, CAN and
// SUB cancel it. More than 16 parameters, bytes outside the grammar: the
// sequence ends at its final with no action. A sequence past 255 bytes ends
// unused and the byte that would not fit is read afresh. Parameters above
// 9999 are held at 9999.
// Remote music: ESC [ M with no parameters keeps the bytes a music string can
// hold; SO plays them, any other byte makes it a delete-line after all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ferrule {

enum class AnsiKind {
  none,     // taken, nothing to show
  glyph,    // show `ch` (the font choice already applied)
  control,  // CR, LF, BS, HT, BEL or FF to act on
  csi,      // ESC [ ... final: `final`, `marker`, `intermediate`, params
  escape,   // ESC final (`final`, `intermediate`)
  music,    // play `text`
  // ESC [ M was a delete-line after all: delete one line, show `text` as
  // glyphs, then feed the byte again.
  delete_line_then_text,
  classic,  // ESC [ ... ] or ESC [ ... |: the whole sequence in `text`
};

struct AnsiAction {
  // Made for each byte fed: the parameters are left as they are, read only up to `count`.
  AnsiAction() {}  // not `= default`, which would zero them

  AnsiKind kind = AnsiKind::none;
  std::uint8_t ch = 0;
  char final = 0;
  char marker = 0;        // a private marker (<=>?) as the first parameter byte, or 0
  char intermediate = 0;  // the first intermediate byte, or 0
  int count = 0;          // parameters given; each missing one reads 0
  std::array<int, 16> params;
  std::string text;

  // Parameter i (from 0), 0 when not given.
  int param(int i) const { return i < count ? params[static_cast<std::size_t>(i)] : 0; }
  // The same with 0 read as 1: counts and positions.
  int count_param(int i) const { return param(i) == 0 ? 1 : param(i); }
};

class AnsiReader {
 public:
  static constexpr std::size_t limit = 255;
  static constexpr int max_params = 16;
  static constexpr int max_value = 9999;

  AnsiAction feed(std::uint8_t c);
  // How many bytes from the start of `text` are glyphs to show as they are,
  // when no sequence is open (0 otherwise); they count as shown. A run the
  // caller writes straight to the screen instead of feeding byte by byte.
  std::size_t plain_run(std::string_view text);
  // How many bytes from the start of `text` are parameter digits and
  // separators of the CSI sequence open now; they are taken as feed() takes
  // them, none of them has an action.
  std::size_t parameter_run(std::string_view text);

  // SGR 10, 11, 12: the PC font choice. 11 shows BEL and HT as glyphs too;
  // 12 also shows each byte with its top bit set.
  void set_font(int font) { font_ = font; }
  int font() const { return font_; }
  bool in_sequence() const { return state_ != State::ground; }
  // The last glyph shown, for REP (CSI b).
  std::uint8_t last_glyph() const { return last_glyph_; }
  // Back to the state of a terminal just switched on.
  void reset() { *this = AnsiReader{}; }

 private:
  enum class State { ground, escape, csi, csi_ignore, osc, osc_escape, music };

  AnsiAction ground(std::uint8_t c);
  AnsiAction start_sequence(State state);
  AnsiAction end_csi(std::uint8_t final);
  AnsiAction glyph(std::uint8_t c);
  bool take(std::uint8_t c);            // false when the sequence would outgrow the limit
  void parameter_byte(std::uint8_t c);  // a digit, ';' or ':' of a CSI sequence

  State state_ = State::ground;
  std::array<char, limit> seq_{};  // the sequence so far, ESC included
  std::size_t seq_len_ = 0;
  std::string_view seq() const { return {seq_.data(), seq_len_}; }
  int count_ = 0;
  std::array<int, max_params> params_{};
  bool param_open_ = false;
  bool too_many_ = false;
  char marker_ = 0;
  char intermediate_ = 0;
  int font_ = 10;
  std::uint8_t last_glyph_ = ' ';
};

// Whether `c` can belong to a music string (either case).
bool music_byte(std::uint8_t c);

// Tab stops of an 80-column row: every 8 columns until set or cleared.
class TabStops {
 public:
  TabStops() { clear_to_default(); }
  void set(int col) { at(col) = true; }
  void clear(int col) { at(col) = false; }
  void clear_all() { stops_.fill(false); }
  void clear_to_default();
  // The column of the n-th stop right of `col` (80 when none), or left of it (1 when none).
  int next(int col, int n) const;
  int previous(int col, int n) const;

 private:
  bool& at(int col) { return stops_[static_cast<std::size_t>(col < 1 ? 0 : col > 80 ? 79 : col - 1)]; }
  std::array<bool, 80> stops_{};
};

// What the ANSI terminal keeps besides its reader.
struct AnsiModes {
  struct Saved {  // ESC [ s and ESC 7
    bool set = false;
    int row = 1, col = 1;
    int fg = 7, bg = 0, bold = 0, blink = 0;
    bool reverse = false, hidden = false;
  };
  TabStops tabs;
  bool wrap = true;  // at column 80 the cursor goes on to the next row
  bool reverse = false;
  bool hidden = false;
  Saved saved;
};

}  // namespace ferrule

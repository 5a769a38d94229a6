// Turns the bytes a terminal sends for keys into the program's keys: a
// character or an extended key (a PC scan code). Pure: no I/O, no clock. The caller feeds
// bytes as they arrive and calls flush_pending() once no byte came within the
// escape timeout, which resolves a lone ESC (27) or an unfinished sequence.
//
// Understood: xterm/tmux CSI and SS3 keys with modifiers (CSI 1;5H, CSI 5;3~),
// rxvt and Linux-console forms, modifyOtherKeys and CSI-u keys, Alt as an ESC
// prefix, extra sequences from terminfo, UTF-8 (to CP437 where the glyph
// exists, other code points dropped), and a command prefix key (Ctrl-A).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/keys.hpp"

namespace ferrule::host {

// What a run of buffered bytes is, as far as the key tables go.
enum class Match { complete, partial, not_mine };

struct Classified {
  Match match = Match::not_mine;
  Key key;  // the key when complete; none for a recognised sequence that is no key
};

// What the byte typed after the command prefix key does.
enum class PrefixAction {
  key,      // gives the extended key `scan_code`
  shift_f,  // the next digit 1-9, 0 gives Shift-F1..F10
  ctrl_f,   // ... Ctrl-F1..F10
  alt_f,    // ... Alt-F1..F10
};
struct PrefixEntry {
  char typed;
  PrefixAction action;
  int scan_code;  // for PrefixAction::key
};

class KeyDecoder {
 public:
  static constexpr std::size_t max_sequence = 32;  // longer escape sequences are dropped
  static constexpr std::size_t max_queued = 4096;  // decoded keys not yet taken

  explicit KeyDecoder(std::uint8_t prefix_key = 1) : prefix_key_(prefix_key) {}

  // Extra sequences, e.g. from terminfo; they win over the built-in grammar.
  // Sequences not starting with ESC, or too short or long, are ignored.
  void add_sequence(std::string bytes, Key key);

  void feed(std::string_view bytes);
  void feed(std::uint8_t byte);
  // True while bytes wait for more (an ESC, a partial sequence, a partial UTF-8 character).
  bool has_pending() const { return !esc_.empty() || !utf8_.empty() || discarding_; }
  void flush_pending();

  bool has_key() const { return !keys_.empty(); }
  Key take();  // none when no key is waiting

  // The grammar alone, on a buffer that begins with ESC.
  Classified classify(std::string_view buffer) const;

 private:
  enum class PrefixStage { none, prefix, shift_f, ctrl_f, alt_f };

  void ground(std::uint8_t byte);
  void escape_byte(std::uint8_t byte);
  void utf8_byte(std::uint8_t byte);
  void resolve_not_mine();
  void emit(Key key);
  void push(Key key);

  std::uint8_t prefix_key_;
  PrefixStage stage_ = PrefixStage::none;
  std::string esc_;   // bytes of an escape sequence being collected
  std::string utf8_;  // bytes of a UTF-8 character being collected
  std::size_t utf8_need_ = 0;
  bool discarding_ = false;  // the rest of a runaway sequence, up to its final byte
  std::vector<std::pair<std::string, Key>> extra_;
  std::deque<Key> keys_;
};

// The keys the prefix key gives, in the order they are documented.
const std::vector<PrefixEntry>& prefix_table();

// "Alt-X", "F1", "Ctrl-Home", ... for a scan code; "" when unknown.
std::string_view scan_code_name(int scan_code);
// The key-test line without its line end: "NUL 45 Alt-X", "27 ESC", "97 a".
std::string describe_key(Key key);

}  // namespace ferrule::host

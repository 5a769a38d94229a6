// Keys as values: a typed character or an extended key (a PC scan code), and
// the scan codes the program uses.
#pragma once

#include <cstdint>
#include <string>

namespace ferrule {

// Scan codes the program uses (the second byte after NUL).
namespace scan {
inline constexpr int ctrl_2 = 3, shift_tab = 15;
inline constexpr int alt_q = 16, alt_w = 17, alt_e = 18, alt_r = 19, alt_t = 20, alt_y = 21, alt_u = 22, alt_i = 23,
                     alt_o = 24, alt_p = 25;
inline constexpr int alt_a = 30, alt_s = 31, alt_d = 32, alt_f = 33, alt_g = 34, alt_h = 35, alt_j = 36, alt_k = 37,
                     alt_l = 38;
inline constexpr int alt_z = 44, alt_x = 45, alt_c = 46, alt_v = 47, alt_b = 48, alt_n = 49, alt_m = 50;
inline constexpr int f1 = 59, f10 = 68;
inline constexpr int home = 71, up = 72, pg_up = 73, left = 75, right = 77, end = 79, down = 80, pg_dn = 81, ins = 82,
                     del = 83;
inline constexpr int shift_f1 = 84, ctrl_f1 = 94, alt_f1 = 104;
inline constexpr int ctrl_prtsc = 114, ctrl_end = 117, ctrl_pg_dn = 118, ctrl_home = 119;
inline constexpr int alt_1 = 120, alt_0 = 129;
inline constexpr int ctrl_pg_up = 132;
// Keys of the enhanced keyboard; the program ignores them, the keytest names them.
inline constexpr int ctrl_left = 115, ctrl_right = 116;
inline constexpr int f11 = 133, f12 = 134, shift_f11 = 135, shift_f12 = 136, ctrl_f11 = 137, ctrl_f12 = 138,
                     alt_f11 = 139, alt_f12 = 140;
// A typed character the program cannot take as text (a symbol whose glyph is a
// control code): refused with a beep, never sent.
inline constexpr int refused = 255;
inline constexpr int ctrl_up = 141, ctrl_down = 145, ctrl_ins = 146, ctrl_del = 147;
inline constexpr int alt_home = 151, alt_up = 152, alt_pg_up = 153, alt_left = 155, alt_right = 157, alt_end = 159,
                     alt_down = 160, alt_pg_dn = 161, alt_ins = 162, alt_del = 163;
}  // namespace scan

// One key: none, a character (control characters included: Enter 13,
// Backspace 8, Tab 9, Esc 27) or an extended key, which the PC gives as NUL
// and a scan code. Scan codes are bytes, as on the PC.
class Key {
 public:
  constexpr Key() = default;
  static constexpr Key none() { return {}; }
  static constexpr Key character(char c) { return Key(Kind::character, static_cast<std::uint8_t>(c)); }
  static constexpr Key extended(int scan_code) { return Key(Kind::extended, static_cast<std::uint8_t>(scan_code)); }

  constexpr bool empty() const { return kind_ == Kind::none; }
  constexpr bool is_character() const { return kind_ == Kind::character; }
  constexpr bool is_extended() const { return kind_ == Kind::extended; }
  // The character of a character key; NUL for any other key.
  constexpr char ch() const { return is_character() ? static_cast<char>(code_) : '\0'; }
  // The scan code of an extended key; 0 for any other key.
  constexpr int scan() const { return is_extended() ? code_ : 0; }
  // What the key types: its character; nothing for an extended key or none.
  std::string text() const { return is_character() ? std::string(1, ch()) : std::string(); }
  // The key as the PC's keyboard gives it: the character, or NUL and the scan
  // code; a key text typed on the keys stores an extended key so.
  std::string bytes() const {
    if (is_extended()) return std::string{'\0', static_cast<char>(code_)};
    return text();
  }

  friend constexpr bool operator==(Key, Key) = default;

 private:
  enum class Kind : std::uint8_t { none, character, extended };
  constexpr Key(Kind kind, std::uint8_t code) : kind_(kind), code_(code) {}

  Kind kind_ = Kind::none;
  std::uint8_t code_ = 0;
};

}  // namespace ferrule

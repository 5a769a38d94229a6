// Keys as values: the PC scan codes the program uses, and the two-character
// form of an extended key (NUL, then the scan code).
#pragma once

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

inline std::string extended_key(int scan_code) { return std::string{'\0', static_cast<char>(scan_code)}; }

}  // namespace ferrule

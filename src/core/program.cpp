#include "core/program.hpp"

#include <cmath>
#include <cstdlib>

namespace ferrule {

void print(Program& p, std::string_view text) { p.console.write(text); }

void print_line(Program& p, std::string_view text) {
  p.console.write(text);
  p.console.write("\r");
}

void print_at(Program& p, int row, int col, std::string_view text) {
  p.console.locate(row, col);
  p.console.write(text);
}

void blank_row(Program& p, int row) {
  print_at(p, row, 1, State::blank79);
  p.console.locate(row, 1);
}

std::string box_top() { return "\xd5" + std::string(38, '\xcd') + "\xb8"; }
std::string box_bottom() { return "\xd4" + std::string(38, '\xcd') + "\xbe"; }

// The padded length of 39 counts the left bar, so a row is 40 wide, like box_top and box_bottom.
std::string box_line(std::string_view text) {
  std::string line(1, State::vbar_char);
  line += text.substr(0, 38);
  line.resize(39, ' ');
  return line + State::vbar_char;
}

void set_normal_colors(Program& p) { p.console.set_colors(p.s.settings.fg_color, p.s.settings.bg_color); }

void set_reverse_colors(Program& p) { p.console.set_colors(p.s.settings.bg_color, p.s.settings.fg_color & 7); }

std::string number_field(int n) { return (n < 0 ? "-" : " ") + std::to_string(n < 0 ? -static_cast<long>(n) : n); }

std::string number_text(int n) { return number_field(n) + " "; }

double leading_number(std::string_view text) {
  // Decimal only: the longest prefix of blanks, sign, digits, fraction and
  // exponent, so that "0x9" or "inf" is read as far as a decimal number goes.
  std::size_t at = 0;
  auto digits = [&] {
    const std::size_t from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at > from;
  };
  while (at < text.size() && text[at] == ' ') ++at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  bool any = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    // digits() stands first so that it runs even when a digit was already seen; otherwise "1.5"
    // would be read as 1.
    any = digits() || any;
  }
  if (!any) return 0;
  std::size_t end = at;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    // An exponent counts only with digits: "12E+" gives 12.
    if (digits()) end = at;
  }
  const std::string copy(text.substr(0, end));
  const double v = std::strtod(copy.c_str(), nullptr);
  // "1e999" overflows to infinity and gives 0.
  return std::isfinite(v) ? v : 0;
}

int numeric_value(std::string_view text) {
  // The range of a 16-bit integer, which the values read so keep to.
  constexpr int most = 32767, least = -32768;
  const double v = leading_number(text);
  if (v > most) return most;
  if (v < least) return least;
  // Halves to the even neighbour, as the number conversion rounds.
  auto whole = static_cast<long long>(v);
  if (static_cast<double>(whole) > v) --whole;  // the floor, for negative values too
  const double fraction = v - static_cast<double>(whole);
  if (fraction > 0.5 || (fraction == 0.5 && (whole & 1) != 0)) ++whole;
  if (whole > most) return most;
  return static_cast<int>(whole);
}

void wait_ticks(Program& p, double ticks) { tick_wait(p.clock, ticks); }

void show_error_note(Program& p, std::string_view text) {
  p.console.set_colors(p.s.settings.hi_color, p.s.settings.bg_color);
  print(p, "<<");
  print(p, text);
  print(p, ">>");
  set_normal_colors(p);
}

}  // namespace ferrule

/*
 * Turns an open string such as "COM1:9600,N,8,1,CS500" into settings, or into nothing if any part
 * is unacceptable. The text before the colon picks the adapter, and the rest is split at commas
 * into trimmed, upper-case fields. The first four fields have fixed meanings by position, while
 * later ones are options in any order. Rules that tie several fields together are checked after
 * the loop, once all values are known.
 */
#include "formats/open_string.hpp"

#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "formats/letter_case.hpp"

namespace ferrule {
namespace {

constexpr std::array<int, 14> speeds = {75,   110,  150,  300,   600,   1200,  1800,
                                        2400, 4800, 9600, 19200, 38400, 57600, 115200};
constexpr int max_wait_ms = 65535;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A decimal number of at most `digits` digits; nothing for anything else.
std::optional<int> number(std::string_view s, std::size_t digits = 5) {
  // The limit on digits also keeps the sum within an int, so no overflow check is needed.
  if (s.empty() || s.size() > digits) return std::nullopt;
  int value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Keeps empty fields, since position carries meaning: "9600,,8" gives three fields. An empty
// string gives one empty field.
std::vector<std::string> split_fields(std::string_view s) {
  std::vector<std::string> fields;
  for (;;) {
    auto comma = s.find(',');
    fields.push_back(upper_ascii(trim(s.substr(0, comma))));
    if (comma == std::string_view::npos) return fields;
    s.remove_prefix(comma + 1);
  }
}

// CS, DS or CD with an optional wait; a missing number means 0.
bool signal_option(const std::string& field, const char* name, int& wait_ms) {
  // False means either another option's name or a bad wait, and wait_ms is then unchanged. "CS
  // 500" gives 500, while "CS70000" is over the limit and fails.
  if (field.compare(0, 2, name) != 0) return false;
  auto rest = trim(std::string_view(field).substr(2));
  if (rest.empty()) {
    wait_ms = 0;
    return true;
  }
  auto n = number(rest);
  if (!n || *n > max_wait_ms) return false;
  wait_ms = *n;
  return true;
}

}  // namespace

std::optional<OpenSettings> try_parse_open_string(std::string_view text) {
  text = trim(text);
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto device = upper_ascii(trim(text.substr(0, colon)));
  OpenSettings s;
  if (device == "COM1") {
    s.adapter = 1;
  } else if (device == "COM2") {
    s.adapter = 2;
  } else {
    return std::nullopt;
  }
  auto fields = split_fields(text.substr(colon + 1));

  bool stop_given = false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string& f = fields[i];
    // Only the first four fields may be empty. A later empty one, as after a trailing comma in
    // "9600,N,8,1,", matches no option and is refused.
    if (i < 4 && f.empty()) continue;  // positional field left at its usual value
    switch (i) {
      case 0: {
        // Six digits are needed for 115200; the usual limit of five would refuse it.
        auto n = number(f, 6);
        bool known = false;
        for (int speed : speeds) known = known || (n && *n == speed);
        if (!known) return std::nullopt;
        s.line.speed = *n;
        break;
      }
      case 1:
        if (f.size() != 1 || std::string_view("EONMS").find(f[0]) == std::string_view::npos) return std::nullopt;
        s.line.parity = f[0];
        break;
      case 2:
        if (f.size() != 1 || f[0] < '4' || f[0] > '8') return std::nullopt;
        s.line.data_bits = f[0] - '0';
        break;
      case 3:
        if (f != "1" && f != "2") return std::nullopt;
        s.line.stop_bits = f[0] - '0';
        stop_given = true;
        break;
      default:
        if (f == "RS") {
          s.rs = true;
        } else if (f == "LF") {
          s.lf = true;
        } else if (f == "PE") {
          s.pe = true;
        } else if (signal_option(f, "CD", s.cd_ms)) {
          // A malformed CD also lands here, fails both names and is refused.
          s.cd = true;
        } else if (!signal_option(f, "CS", s.cs_ms) && !signal_option(f, "DS", s.ds_ms)) {
          return std::nullopt;
        }
    }
  }
  // Parity and data bits are judged together here, so a field left out counts with its default
  // value.
  if (s.line.data_bits == 8 && s.line.parity != 'N') return std::nullopt;
  if (s.line.data_bits == 4 && s.line.parity == 'N') return std::nullopt;
  // Slow speeds get two stop bits unless the string names a number: "COM1:110" gives 2,
  // "COM1:110,,,1" keeps 1.
  if (!stop_given && s.line.speed <= 110) s.line.stop_bits = 2;
  return s;
}

}  // namespace ferrule

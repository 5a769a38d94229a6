#include "formats/dos_names.hpp"

#include <cstring>

#include "formats/letter_case.hpp"

namespace ferrule {
namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool refused_anywhere(char c) {
  auto u = static_cast<unsigned char>(c);
  return u < 32 || c == '"' || c == '<' || c == '>' || c == '|';
}

// One field (base or extension) against its pattern.
bool match_field(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  char p = pattern.front();
  if (p == '*') {
    for (std::size_t skip = 0; skip <= text.size(); ++skip)
      if (match_field(pattern.substr(1), text.substr(skip))) return true;
    return false;
  }
  if (p == '?') {
    // One character, or none once the text has ended.
    if (text.empty()) return match_field(pattern.substr(1), text);
    return match_field(pattern.substr(1), text.substr(1));
  }
  if (text.empty() || upper_char(p) != upper_char(text.front())) return false;
  return match_field(pattern.substr(1), text.substr(1));
}

std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

bool dos_name_char(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 128) return true;
  if (is_letter(c) || (c >= '0' && c <= '9')) return true;
  return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != '\0';
}

}  // namespace

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper_char(a[i]) != upper_char(b[i])) return false;
  return true;
}

bool has_wildcards(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

std::optional<DosPath> parse_dos_path(std::string_view name, bool wildcards) {
  DosPath path;
  if (name.size() >= 2 && name[1] == ':') {
    if (!is_letter(name[0])) return std::nullopt;
    path.drive = upper_char(name[0]);
    name.remove_prefix(2);
  }
  if (!name.empty() && (name.front() == '\\' || name.front() == '/')) path.absolute = true;
  std::string part;
  auto finish_part = [&] {
    if (!part.empty()) path.parts.push_back(std::move(part));
    part.clear();
  };
  for (char c : name) {
    if (c == '\\' || c == '/') {
      finish_part();
      continue;
    }
    if (c == ':' || refused_anywhere(c)) return std::nullopt;
    part.push_back(c);
  }
  finish_part();
  for (std::size_t i = 0; i < path.parts.size(); ++i) {
    bool last = i + 1 == path.parts.size();
    if (has_wildcards(path.parts[i]) && !(wildcards && last)) return std::nullopt;
  }
  return path;
}

bool dos_match(std::string_view pattern, std::string_view name) {
  if (pattern.empty() || name.empty()) return false;
  auto [pattern_base, pattern_ext] = split_extension(pattern);
  auto [name_base, name_ext] = split_extension(name);
  return match_field(pattern_base, name_base) && match_field(pattern_ext, name_ext);
}

bool fits_8_3(std::string_view name) {
  auto dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  for (char c : base)
    if (!dos_name_char(c)) return false;
  for (char c : ext)
    if (!dos_name_char(c)) return false;
  return true;
}

std::string dos_display_name(std::string_view name) { return fits_8_3(name) ? upper_ascii(name) : std::string(name); }

}  // namespace ferrule

// DOS habits for file names: "A:\DIR\FILE.TXT" split into drive and parts,
// patterns with * and ?, and the upper-case 8.3 form used in listings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/letter_case.hpp"

namespace ferrule {

struct DosPath {
  char drive = 0;         // upper-case letter, or 0 when the name has none
  bool absolute = false;  // begins at the drive's root (a leading backslash)
  std::vector<std::string> parts;
};

// Nothing for a name DOS would refuse: a colon anywhere but after a leading
// letter, a control character or one of " < > |, or * and ? (allowed only in
// the last part when `wildcards` is set). Backslash and slash both separate
// folders; empty parts (doubled separators) are dropped.
std::optional<DosPath> parse_dos_path(std::string_view name, bool wildcards = false);

bool has_wildcards(std::string_view name);

// Matches `name` against a DOS pattern without regard to case. Name and pattern
// are split at their last dot into base and extension, matched separately:
// ? stands for one character or none at the end of the field, * for any run;
// a pattern without a dot matches only names without an extension.
bool dos_match(std::string_view pattern, std::string_view name);

// True for a name of 1-8 characters, an optional dot and 0-3 characters, all
// of them characters DOS allows in names.
bool fits_8_3(std::string_view name);
// The name as a listing shows it: upper case when it fits 8.3, else as it is.
std::string dos_display_name(std::string_view name);

bool same_name(std::string_view a, std::string_view b);

}  // namespace ferrule

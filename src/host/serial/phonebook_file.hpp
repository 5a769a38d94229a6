// The modem's phonebook read from a file at start-up.
#pragma once

#include <string>

#include "modem/phonebook.hpp"

namespace ferrule::host {

// A missing file is an empty phonebook; a file that cannot be read gives
// "PATH: reason", a malformed one the error of parse_phonebook.
PhonebookRead read_phonebook_file(const std::string& path);

}  // namespace ferrule::host

// The modem's phonebook file read from its text: which host a dialled number
// reaches. One entry a line, fields apart by blanks or tabs:
//
//   # number        destination              mode (telnet if left out)
//   555-1212        127.0.0.1:2323
//   1 800 555 0100  bbs.example.org:23       telnet
//   4000            [::1]:4000               raw
//
// Read from the right, since the number may hold blanks: a last word "telnet"
// or "raw" (any case) is the mode; the word before it (or the last word) is the
// destination, host, host:port or [v6]:port, port 23 if left out; everything
// before the destination is the number. The number holds only digits, blanks
// and ( ) - . + , W w @ ! * #, so a word that is not a mode is never taken for
// part of a number; its key is its dial digits, which must not be empty nor
// repeat an earlier line's. A "#" at the start of a word starts a comment to the
// end of the line ("*70#5551212" keeps its "#"). CR LF line ends are accepted.
#pragma once

#include <string>
#include <string_view>

#include "modem/hayes_modem.hpp"

namespace ferrule {

struct PhonebookRead {
  Phonebook book{};
  std::string error{};  // one line naming the file and the line; empty when good, else the book is empty
};

// file_name only names the file in the error.
PhonebookRead parse_phonebook(std::string_view text, std::string_view file_name);

}  // namespace ferrule

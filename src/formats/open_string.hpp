// The serial open string: "COM1:300,E,7,1,CS,DS" is the adapter, then speed,
// parity, data bits and stop bits, then options. A pure parser; it accepts
// letters in either case and blanks around each field. A positional field left
// empty (or missing at the end) takes its usual value: 300, E, 7, 1 (2 stop bits
// at 75 and 110 baud).
#pragma once

#include <optional>
#include <string_view>

#include "formats/line_settings.hpp"

namespace ferrule {

struct OpenSettings {
  int adapter = 1;  // 1 for COM1:, 2 for COM2:
  LineSettings line;
  int cs_ms = 1000;  // waits for the modem signals; 0 = not waited for
  int ds_ms = 1000;
  int cd_ms = 0;
  bool cd = false;  // CD given: the carrier detect is watched
  bool rs = false;  // RTS is not raised
  bool lf = false;  // a line feed after every carriage return written as a line end
  bool pe = false;  // parity checking
  bool operator==(const OpenSettings&) const = default;
};

// Nothing when the string is not a valid open string.
std::optional<OpenSettings> try_parse_open_string(std::string_view text);

}  // namespace ferrule

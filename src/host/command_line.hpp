// The platform's command line; the program itself takes no arguments.
//   ferrule [--com1 DEV] [--com2 DEV] [--phonebook FILE] [--drive L=DIR]...
//           [--printer DEST] [--sound off|bell|tone] [--backspace del|bs]
//           [--emulation ansi|classic] [--no-zmodem-autostart]
//           [--keytest] [--help] [--version]
// DEV is a tty path (",carrier" after it: its carrier detect is watched), "none",
// or "modem" for the built-in modem, which answers
// calls with "modem,listen=PORT" or "modem,listen=HOST:PORT" (127.0.0.1 unless
// a host is given).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/serial/listen_address.hpp"
#include "host/sound/sound_outputs.hpp"

namespace ferrule::host {

// What stands behind a serial adapter.
struct AdapterSpec {
  enum class Kind { none, tty, modem };
  Kind kind = Kind::none;
  std::string path{};                     // tty
  std::optional<ListenAddress> listen{};  // modem: answers calls there
  bool watch_carrier = false;             // tty: its CD is watched, with or without the open string's CD
  bool operator==(const AdapterSpec&) const = default;
};

struct Options {
  AdapterSpec com1_spec{.kind = AdapterSpec::Kind::modem};
  AdapterSpec com2_spec{};
  std::string phonebook = "ferrule.phn";
  std::map<char, std::string> drives;   // upper-case letter -> folder
  std::map<int, std::string> printers;  // 1-3 -> file path or "|command"
  SoundMode sound = SoundMode::bell;
  bool backspace_del = false;      // the Backspace key sends DEL (127) on the line instead of BS (8)
  bool classic_emulation = false;  // --emulation classic; ansi otherwise
  bool zmodem_autostart = true;    // the remote's sz starts rz by itself
  bool keytest = false;
  bool help = false;
  bool version = false;
};

struct ParsedCommandLine {
  Options options;
  std::string error;  // one line; empty when the command line was good
};

ParsedCommandLine parse_command_line(const std::vector<std::string>& args);
std::string usage_text();

}  // namespace ferrule::host

// The platform's command line; the program itself takes no arguments.
//   ferrule [--com1 DEV] [--com2 DEV] [--drive L=DIR]... [--printer DEST]
//           [--sound off|bell|tone] [--keytest] [--help] [--version]
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/host/sound_outputs.hpp"

namespace ferrule::host {

struct Options {
  std::string com1 = "/dev/ttyS0";  // a tty path, or "none"
  std::string com2 = "none";
  std::map<char, std::string> drives;   // upper-case letter -> folder
  std::map<int, std::string> printers;  // 1-3 -> file path or "|command"
  SoundMode sound = SoundMode::bell;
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

/*
 * Turns the argument list into Options plus one error text. parse_command_line walks the
 * arguments, picks the branch by option name and lets take_value fetch the value from the same
 * argument or the next one. Adapter values go on to adapter_spec, which uses listen_address for
 * the modem's listening place. The error string is shared by all these steps: the first one to
 * fill it ends the walk, and the options read so far stay in the result.
 */
#include "host/command_line.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace ferrule::host {
namespace {

// Accepts "--com1=DEV" and "--com1 DEV". Call it after is_option has matched, since it doesn't
// check the name itself: an argument that isn't in the "=" form is taken to be the bare name.
bool take_value(const std::vector<std::string>& args, std::size_t& i, const std::string& name, std::string& value,
                std::string& error) {
  const std::string& arg = args[i];
  if (arg.size() > name.size() && arg.compare(0, name.size() + 1, name + "=") == 0) {
    value = arg.substr(name.size() + 1);
  } else if (i + 1 < args.size()) {
    // Moves the caller's index too, so that the loop doesn't read the value as the next option.
    value = args[++i];
  } else {
    error = "option " + name + " needs a value";
    return false;
  }
  // Catches both "--com1=" and an empty argument after "--com1", so the callers can rely on at
  // least one character.
  if (value.empty()) {
    error = "option " + name + " needs a value";
    return false;
  }
  return true;
}

// The "=" is part of the comparison, so "--com1=x" matches "--com1" but "--com10" doesn't.
bool is_option(const std::string& arg, const std::string& name) {
  return arg == name || arg.compare(0, name.size() + 1, name + "=") == 0;
}

// PORT, HOST:PORT or [V6]:PORT.
std::optional<ListenAddress> listen_address(const std::string& text) {
  ListenAddress address;
  std::string port = text;
  if (!text.empty() && text.front() == '[') {
    // In "[::1]:80" the bracket closes at 4, so the host is the 3 characters from 1 and the port
    // starts at 6. Something other than a colon after the bracket, or nothing at all, is refused.
    const auto close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
    address.host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else if (const auto colon = text.rfind(':'); colon != std::string::npos) {
    address.host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  // With a bare PORT the host keeps the default from ListenAddress, while ":80" has set it to
  // empty and fails here. Five characters are enough for 65535, and testing the length first keeps
  // a long run of digits away from the multiplication.
  if (address.host.empty() || port.empty() || port.size() > 5) return std::nullopt;
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    address.port = address.port * 10 + (c - '0');
  }
  if (address.port < 1 || address.port > 65535) return std::nullopt;
  return address;
}

// "none", "modem[,listen=ADDRESS]" or a tty path[,carrier].
bool adapter_spec(const std::string& name, const std::string& value, AdapterSpec& spec, std::string& error) {
  // Starts from nothing, so a repeated option replaces the earlier one whole and COM1:'s default
  // modem doesn't show through. This also leaves the kind at none, which is why "none" can return
  // at once.
  spec = {};
  if (value == "none") return true;
  if (value != "modem" && !value.starts_with("modem,")) {
    constexpr std::string_view carrier = ",carrier";
    spec.kind = AdapterSpec::Kind::tty;
    // "/dev/ttyS0,carrier" gives the path "/dev/ttyS0" with the carrier watched. The value must be
    // longer than the suffix, so the path left over is never empty.
    spec.watch_carrier = value.size() > carrier.size() && value.ends_with(carrier);
    spec.path = spec.watch_carrier ? value.substr(0, value.size() - carrier.size()) : value;
    return true;
  }
  spec.kind = AdapterSpec::Kind::modem;
  // At the top of each round this index stands on the comma before the next setting. For
  // "modem,listen=80" it is 5, no further comma is found, so next is the length 15 and the setting
  // is the 9 characters from 6. A lone trailing comma gives an empty setting, which is refused as
  // unknown.
  std::size_t at = 5;  // after "modem"
  while (at < value.size()) {
    const auto next = std::min(value.find(',', at + 1), value.size());
    const std::string setting = value.substr(at + 1, next - at - 1);
    at = next;
    if (setting.starts_with("listen=")) {
      // A second address is an error, not a replacement, so no listening place is dropped
      // unnoticed.
      if (spec.listen) {
        error = name + " modem: listen is given twice";
        return false;
      }
      spec.listen = listen_address(setting.substr(7));
      if (!spec.listen) {
        error = name + " modem: " + setting + " wants PORT or HOST:PORT, a port from 1 to 65535";
        return false;
      }
    } else {
      error = name + " modem: unknown setting \"" + setting + "\" (listen=PORT or listen=HOST:PORT)";
      return false;
    }
  }
  return true;
}

}  // namespace

ParsedCommandLine parse_command_line(const std::vector<std::string>& args) {
  ParsedCommandLine out;
  Options& o = out.options;
  std::string& error = out.error;
  // The error is tested before each argument, so the message is about the first problem and later
  // arguments are not looked at.
  for (std::size_t i = 0; i < args.size() && error.empty(); ++i) {
    const std::string& arg = args[i];
    std::string value;
    if (is_option(arg, "--com1")) {
      // The result of adapter_spec can be ignored: wherever it returns false it has filled error,
      // and that stops the loop.
      if (take_value(args, i, "--com1", value, error)) adapter_spec("--com1", value, o.com1_spec, error);
    } else if (is_option(arg, "--com2")) {
      if (take_value(args, i, "--com2", value, error)) adapter_spec("--com2", value, o.com2_spec, error);
    } else if (is_option(arg, "--phonebook")) {
      if (take_value(args, i, "--phonebook", value, error)) o.phonebook = value;
    } else if (is_option(arg, "--drive")) {
      if (!take_value(args, i, "--drive", value, error)) break;
      // At least one character must follow the "=", so "C=" is refused. The casts are needed
      // because isalpha and toupper are undefined for negative char values.
      if (value.size() < 3 || !std::isalpha(static_cast<unsigned char>(value[0])) || value[1] != '=') {
        error = "--drive wants L=DIR, a drive letter and a folder: " + value;
        break;
      }
      // The letter becomes the key in upper case, so "c=/a" and a later "C=/b" are the same drive
      // and the later folder stands.
      o.drives[static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])))] = value.substr(2);
    } else if (is_option(arg, "--printer")) {
      if (!take_value(args, i, "--printer", value, error)) break;
      int lpt = 1;
      // LPT2=DEST and LPT3=DEST name the other ports; a bare DEST is LPT1.
      if (value.size() > 5 && (value.compare(0, 3, "LPT") == 0 || value.compare(0, 3, "lpt") == 0) && value[3] >= '1' &&
          value[3] <= '3' && value[4] == '=') {
        // "LPT2=out.txt" gives port 2 and "out.txt". The prefix is known in all capitals or all
        // small letters; a value that doesn't fit the pattern stays whole as the destination of
        // LPT1.
        lpt = value[3] - '0';
        value = value.substr(5);
      }
      o.printers[lpt] = value;
    } else if (is_option(arg, "--sound")) {
      if (!take_value(args, i, "--sound", value, error)) break;
      if (value == "off")
        o.sound = SoundMode::off;
      else if (value == "bell")
        o.sound = SoundMode::bell;
      else if (value == "tone")
        o.sound = SoundMode::tone;
      else
        error = "--sound wants off, bell or tone, not " + value;
    } else if (is_option(arg, "--backspace")) {
      if (!take_value(args, i, "--backspace", value, error)) break;
      if (value == "del" || value == "bs")
        o.backspace_del = value == "del";
      else
        error = "--backspace wants del or bs, not " + value;
    } else if (is_option(arg, "--emulation")) {
      if (!take_value(args, i, "--emulation", value, error)) break;
      if (value == "ansi" || value == "classic")
        o.classic_emulation = value == "classic";
      else
        error = "--emulation wants ansi or classic, not " + value;
    } else if (arg == "--keytest") {
      // The switches from here on are compared whole, so "--keytest=1" ends up as an unknown
      // option.
      o.keytest = true;
    } else if (arg == "--no-zmodem-autostart") {
      o.zmodem_autostart = false;
    } else if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else {
      error = "unknown option " + arg + " (try --help)";
    }
  }
  return out;
}

// Written by hand, not built from the parser: a new option, value or default has to be changed
// here as well as in parse_command_line and Options.
std::string usage_text() {
  return "usage: ferrule [--com1 DEV] [--com2 DEV] [--phonebook FILE] [--drive L=DIR]...\n"
         "               [--printer DEST] [--sound off|bell|tone] [--backspace del|bs]\n"
         "               [--emulation ansi|classic] [--no-zmodem-autostart]\n"
         "               [--keytest] [--help] [--version]\n"
         "\n"
         "  --com1 DEV       serial device of COM1: (default modem); DEV is a tty path\n"
         "                   such as /dev/ttyUSB0 or /dev/pts/7 (PATH,carrier: a drop\n"
         "                   of its carrier detect ends a transfer, as the open\n"
         "                   string's CD option does), none, or modem: the built-in\n"
         "                   modem, which dials TCP hosts; modem,listen=PORT or\n"
         "                   modem,listen=HOST:PORT also answers calls there (HOST is\n"
         "                   127.0.0.1 unless given)\n"
         "  --com2 DEV       serial device of COM2: (default none)\n"
         "  --phonebook FILE the modem's numbers and the hosts they reach (default\n"
         "                   ferrule.phn; a missing file is an empty phonebook)\n"
         "  --drive L=DIR    drive letter L: is folder DIR (repeatable; A: is the\n"
         "                   current folder unless mapped; other drives are not ready)\n"
         "  --printer DEST   where LPT1: prints: a file, or |command to pipe into a\n"
         "                   command such as |lp; LPT2=DEST and LPT3=DEST for the others\n"
         "  --sound MODE     bell: beeps ring the terminal bell, music is silent (default);\n"
         "                   off: nothing sounds; tone: beeps and music play as tones\n"
         "                   on the audio device (the bell when there is none)\n"
         "  --backspace KEY  what the Backspace key sends on the line: bs, BS (8, the\n"
         "                   default), or del, DEL (127) as a Linux login expects;\n"
         "                   Delete sends DEL either way\n"
         "  --emulation MODE how received text is read: ansi (default), an ANSI terminal\n"
         "                   as telnet hosts, curses programs and boards expect; classic:\n"
         "                   FERRULE's own sequences only, for hosts written for them\n"
         "                   (fixed two-digit fields, line feeds dropped)\n"
         "  --no-zmodem-autostart\n"
         "                   a ZMODEM download the remote begins (its sz) waits for\n"
         "                   Alt-R =Z instead of starting rz at once\n"
         "  --keytest        show what each key of this terminal sends; qq ends it\n"
         "  --help           this text\n"
         "  --version        the version\n"
         "\n"
         "Keys: Ctrl-A followed by a key gives the Alt or function key your terminal\n"
         "may keep for itself (Ctrl-A x is Alt-X; see the README for the table).\n";
}

}  // namespace ferrule::host

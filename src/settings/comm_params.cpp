/*
 * Shows the line settings in force and lets one key replace them with a preset or the stored
 * defaults. A choice goes into the line fields of the state first, and the port is then reopened
 * with an open string that has to agree with them. The status block reads only the state, so it is
 * printed again after the reopen to show the new settings.
 */
#include "settings/comm_params.hpp"

#include <array>
#include <cstdio>

#include "core/next.hpp"
#include "core/program.hpp"
#include "core/status_line.hpp"
#include "core/text_entry.hpp"
#include "settings/defaults.hpp"

namespace ferrule {
namespace {

struct Preset {
  const char* baud;
  const char* parity;
  const char* data_bits;
  bool baud450;
};

// Indexed by the typed digit less one, so the order must match the menu: "4" takes index 3, which
// is 1200,N,8.
constexpr std::array<Preset, 6> presets{{
    {"300", "E", "7", false},
    {"300", "N", "8", false},
    {"1200", "E", "7", false},
    {"1200", "N", "8", false},
    {"300", "E", "7", true},
    {"300", "N", "8", true},
}};

// The first character's code, padded with blanks to three places: a carriage return gives " 13".
// The unsigned cast keeps codes above 127 from printing as negative numbers.
std::string code3(const std::string& c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%3d", c.empty() ? 0 : static_cast<unsigned char>(c[0]));
  return buf;
}

}  // namespace

void show_parameter_status(Program& p) {
  const State& s = p.s;
  set_reverse_colors(p);
  // The 450 presets leave baud_rate at "300", so the real rate is known only from this flag and is
  // printed as a literal.
  if (s.line.baud450_on == 1) {
    print(p, "450," + s.line.parity + "," + s.line.data_bits + "," + s.line.stop_bits);
  } else {
    // Skips the five characters of the port name: "COM1:1200,E,7,1,CS,DS" shows as "1200,E,7,1".
    // The size test keeps substr from throwing on a shorter string.
    print(p, s.line.comm_device.size() > 5 ? s.line.comm_device.substr(5, 10) : std::string{});
  }
  set_normal_colors(p);
  print_line(p);
  print_line(p);
  std::string line = std::string("Echo-") + (s.settings.echo_on ? "Y" : "N") + " Mesg-" +
                     (s.settings.messages_on ? "Y" : "N") + " Strip-" +
                     (s.settings.strip_count == 0 ? std::string("N") : std::to_string(s.settings.strip_count)) +
                     " Pace-" + (s.settings.active_pacing.empty() ? std::string("N") : s.settings.active_pacing);
  print_line(p, line);
  for (int n = 1; n <= s.settings.strip_count && n <= 3; ++n) {
    const std::string replace = s.settings.active_replace(n).empty() ? "000" : code3(s.settings.active_replace(n));
    print_line(p, "Strip #" + std::to_string(n) + " - /" + code3(s.settings.active_strip(n)) + "/" + replace + "/");
  }
  print_line(p);
}

Next parameter_screen(Program& p) {
  State& s = p.s;
  p.sound.beep();
  p.console.clear();
  print_line(p);
  print_line(p, "===COMMUNICATIONS PARAMETERS===");
  print_line(p);
  print(p, "Present parameters: ");
  show_parameter_status(p);
  print_line(p, "Options:");
  print_line(p, "   1 -  300,E,7,1  (text)      2 -  300,N,8,1  (binary)");
  print_line(p, "   3 - 1200,E,7,1  (text)      4 - 1200,N,8,1  (binary)");
  print_line(p, "   5 -  450,E,7,1  (text)      6 -  450,N,8,1  (binary)");
  print_line(p, std::string(15, ' ') + "F - reset params to defaults");
  print_line(p, std::string(15, ' ') + "X - exit to terminal");
  print(p, "Choose: ");
  for (;;) {
    s.entry.reply = wait_key(p).text();
    upper_reply(p);
    if (s.entry.reply == "X") {
      print_line(p, "X");
      print_line(p);
      print_line(p, "(Present parameters still in effect)");
      break;
    }
    if (s.entry.reply == "F") {
      print_line(p, "F");
      s.line.baud_rate = s.defaults.defaults_value(index_of(DefaultsItem::baud_rate));
      s.line.parity = s.defaults.defaults_value(index_of(DefaultsItem::parity));
      s.line.data_bits = s.defaults.defaults_value(index_of(DefaultsItem::data_bits));
      s.line.stop_bits = s.defaults.defaults_value(index_of(DefaultsItem::stop_bits));
      // Copies the default open string into comm_device, so it must run before the reopen that
      // uses it.
      reset_to_default_line(p);
      reopen_serial_device(p, s.line.comm_device);
      print_line(p);
      print(p, "Parameters reset to:");
      show_parameter_status(p);
      break;
    }
    // Zero stands for a reply outside 1 to 6, which beeps and waits again with nothing changed.
    const int choice =
        s.entry.reply.size() == 1 && s.entry.reply[0] >= '1' && s.entry.reply[0] <= '6' ? s.entry.reply[0] - '0' : 0;
    if (choice == 0) {
      p.sound.beep();
      continue;
    }
    print_line(p, number_text(choice));
    const Preset& preset = presets[static_cast<std::size_t>(choice - 1)];
    s.line.baud_rate = preset.baud;
    s.line.parity = preset.parity;
    s.line.data_bits = preset.data_bits;
    s.line.stop_bits = "1";
    p.console.locate({}, {}, true);
    reopen_serial_device(p, build_open_string(p));
    // Must follow the reopen, whose open string is built from a baud rate of 300.
    if (preset.baud450) set_450_baud(p);
    print_line(p);
    print(p, "New parameters are: ");
    show_parameter_status(p);
    break;
  }
  if (s.settings.params_for_dial) return Next::terminal_loop;  // the dialer's caller takes it from here
  print_line(p, s.names.proceed_msg);
  redraw_line25(p);
  return Next::terminal_loop;
}

}  // namespace ferrule

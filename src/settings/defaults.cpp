#include "settings/defaults.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/program.hpp"
#include "core/text_entry.hpp"
#include "errors/error_trap.hpp"

namespace ferrule {
namespace {

struct Pair {
  std::string_view label;
  std::string_view value;
};

constexpr std::array<Pair, 29> builtin_pairs{{
    {"Baud rate", "300"},
    {"Parity", "E"},
    {"Data bits", "7"},
    {"Stop bits", "1"},
    {"Echo", "N"},
    {"Messages", "N"},
    {"STRIP #1", "0"},
    {"REPLACE #1", "0"},
    {"STRIP #2", "0"},
    {"REPLACE #2", "0"},
    {"STRIP #3", "0"},
    {"REPLACE #3", "0"},
    {"PACING P=", ""},
    {"LOGGED DRIVE", "A:"},
    {"MARGIN WIDTH", "70"},
    {"SCREENDUMP FILE", "A:SCRNDUMP.FRL"},
    {"REDIAL DELAY", "20"},
    {"CONNECT PROMPT", "CONNECT"},
    {"Line 25 help", "Y"},
    {"Foreground", "7"},
    {"Background", "0"},
    {"High inten.", "15"},
    {"Print port", "LPT1:"},
    {"Print init.", ""},
    {"Print width", "80"},
    {"Comm. port", "COM1:"},
    {"Comm. init.", ",CS,DS"},
    {"Modem init.", ""},
    {"C/R subst.", "}"},
}};

// A character code item: out of 0..255 it becomes "0".
int code_item(std::string& item) {
  const int code = numeric_value(item);
  if (code < 0 || code > 255) {
    item = "0";
    return 0;
  }
  return code;
}

}  // namespace

std::string builtin_open_string() {
  auto value = [](int i) { return std::string(builtin_pairs[static_cast<std::size_t>(i - 1)].value); };
  return value(26) + value(1) + "," + value(2) + "," + value(3) + "," + value(4) + value(27);
}

void load_defaults_file(Program& p) {
  State& s = p.s;
  {
    StepGuard guard(p.trace, Step::startup_open_defaults);
    // Disk trouble while the file was read sends start-up here again with it still open.
    p.files.close(serial_channel);
    p.files.open(serial_channel, s.defaults_file, FileMode::input);
  }
  auto marker_read = [&] {
    StepGuard guard(p.trace, Step::startup_read_defaults_marker);
    return p.files.read_item(serial_channel) == s.file_marker;
  };
  bool good = marker_read();
  if (good) {
    StepGuard guard(p.trace, Step::startup_read_defaults_pairs);
    for (int i = 1; i <= s.defaults_count; ++i) {
      s.defaults_label(i) = p.files.read_item(serial_channel);
      s.defaults_value(i) = p.files.read_item(serial_channel);
    }
  }
  good = good && marker_read();
  if (!good) {
    reinitialize_defaults_file(p);
    return;
  }
  p.files.close(serial_channel);
  parse_defaults(p);
}

void reinitialize_defaults_file(Program& p) {
  p.sound.beep();
  // After a refused open the cursor stands at the end of the title box.
  if (p.console.cursor_col() != 1) print_line(p);
  print_line(p, "*** Re-initializing Default File ***");
  p.files.close(serial_channel);
  {
    StepGuard guard(p.trace, Step::startup_delete_defaults);
    p.files.remove(p.s.defaults_file);
  }
  rebuild_defaults_file(p);
}

void rebuild_defaults_file(Program& p) {
  set_builtin_defaults(p);
  parse_defaults(p);  // in force even when the disk refuses the file
  write_defaults_file(p);
}

void write_defaults_file(Program& p) {
  State& s = p.s;
  {
    StepGuard guard(p.trace, Step::write_defaults_file);
    if (p.serial.is_open()) p.serial.close();
    p.files.close(serial_channel);
    p.files.open(serial_channel, s.defaults_file, FileMode::output);
    p.files.write_items(serial_channel, {s.file_marker});
    for (int i = 1; i <= s.defaults_count; ++i)
      p.files.write_items(serial_channel, {s.defaults_label(i), s.defaults_value(i)});
    p.files.write_items(serial_channel, {s.file_marker});
    p.files.close(serial_channel);
  }
  parse_defaults(p);
}

void set_builtin_defaults(Program& p) {
  for (int i = 1; i <= 29; ++i) {
    p.s.defaults_label(i) = builtin_pairs[static_cast<std::size_t>(i - 1)].label;
    p.s.defaults_value(i) = builtin_pairs[static_cast<std::size_t>(i - 1)].value;
  }
}

std::string build_open_string(const Program& p) {
  const State& s = p.s;
  return s.comm_port + s.baud_rate + "," + s.parity + "," + s.data_bits + "," + s.stop_bits + s.comm_init;
}

void reset_to_default_line(Program& p) {
  State& s = p.s;
  s.comm_device = s.comm_open_string;
  s.echo_on = s.default_echo;
  s.messages_on = s.default_messages;
  s.strip_count = s.default_strip_count;
  for (int i = 1; i <= 3; ++i) {
    s.active_strip(i) = s.strip_char(i);
    s.active_replace(i) = s.replace_char(i);
  }
  s.active_pacing = s.pacing;
}

void parse_defaults(Program& p) {
  State& s = p.s;
  auto item = [&](int i) -> std::string& { return s.defaults_value(i); };
  s.baud_rate = item(1);
  s.parity = item(2);
  s.data_bits = item(3);
  s.stop_bits = item(4);
  for (int i : {5, 6}) {
    upper_case(item(i));
    if (item(i) != "Y") item(i) = "N";
  }
  s.default_echo = item(5) == "Y";
  s.default_messages = item(6) == "Y";

  // Pairs in use move up, so that pairs 1..default_strip_count are the ones applied.
  s.default_strip_count = 0;
  std::array<int, 3> strip{}, replace{};
  for (int i = 1; i <= 3; ++i) {
    strip[static_cast<std::size_t>(i - 1)] = code_item(item(2 * i + 5));
    replace[static_cast<std::size_t>(i - 1)] = code_item(item(2 * i + 6));
    if (strip[static_cast<std::size_t>(i - 1)] == 0) item(2 * i + 5) = "0";
    if (replace[static_cast<std::size_t>(i - 1)] == 0) item(2 * i + 6) = "0";
  }
  for (int i = 1; i <= 3; ++i) {
    s.strip_char(i).clear();
    s.replace_char(i).clear();
  }
  for (std::size_t k = 0; k < 3; ++k) {
    if (strip[k] == 0) continue;
    const int n = ++s.default_strip_count;
    s.strip_char(n) = std::string(1, static_cast<char>(strip[k]));
    if (replace[k] != 0) s.replace_char(n) = std::string(1, static_cast<char>(replace[k]));
  }

  s.pacing = item(13).empty() ? "" : "=P" + item(13);
  item(14) = item(14).substr(0, 1) + ":";
  s.logged_drive = item(14);
  s.margin_width = numeric_value(item(15));
  s.screendump_file = item(16);
  s.redial_delay = numeric_value(item(17));
  s.connect_prompt = item(18);
  upper_case(item(19));
  s.line25_help = item(19) != "N";
  // Colours the screen cannot show are held to its range.
  s.fg_color = std::clamp(numeric_value(item(20)), 0, 31);
  s.bg_color = std::clamp(numeric_value(item(21)), 0, 7);
  s.hi_color = std::clamp(numeric_value(item(22)), 0, 31);
  s.print_port = item(23);
  s.print_init = item(24);
  {
    const int width = numeric_value(item(25));
    auto refused = run_guarded(p, [&] {
      StepGuard guard(p.trace, Step::parse_printer_width);
      p.printer.set_width(s.print_port, width);
    });
    if (refused && *refused != Resume::parse_next_item) throw ResumeAt{*refused};
  }
  upper_case(item(26));
  s.comm_port = item(26);
  const bool com1 = s.comm_port == "COM1:";
  s.uart_lsr_port = com1 ? 0x3FD : 0x2FD;
  s.uart_lcr_port = com1 ? 0x3FB : 0x2FB;
  s.comm_init = item(27);
  s.comm_open_string = build_open_string(p);
  s.modem_init = item(28);
  s.cr_substitute = item(29).substr(0, 1);
  reset_to_default_line(p);
}

}  // namespace ferrule

#include "settings/defaults.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <variant>

#include "core/program.hpp"
#include "core/serial_line.hpp"
#include "core/text_entry.hpp"
#include "errors/error_trap.hpp"

namespace ferrule {
namespace {

// What the parse does with an item's value before it is put in force.
enum class Kind {
  text,           // taken as it stands
  yes_no,         // upper-cased; anything but Y is N
  yes_unless_no,  // upper-cased; on unless N
  code,           // a character code: out of 0..255 it becomes "0"
  number,         // a decimal integer
  colour,         // a decimal integer held to 0..limit
  drive,          // its first character and a colon
  pacing,         // "=P" and the value, none when empty
  upper_text,     // upper-cased, blanks around it dropped
  first_char,     // its first character only
  printer_width,  // handed to the printer; a refusal is ignored
};

// The field an item is put into, in the state record that holds it.
template <auto record, auto field>
auto& field_in(State& s) {
  return (s.*record).*field;
}

using Target = std::variant<std::monostate, std::string& (*)(State&), int& (*)(State&), bool& (*)(State&)>;

struct ItemRow {
  std::string_view label;
  std::string_view builtin;
  Kind kind;
  Target target;
  int limit = 0;  // colours: the largest value the screen shows
};

// The pairs of the defaults file, in file order.
const std::array<ItemRow, defaults_item_count> items{{
    {"Baud rate", "300", Kind::text, &field_in<&State::line, &State::Line::baud_rate>},
    {"Parity", "E", Kind::text, &field_in<&State::line, &State::Line::parity>},
    {"Data bits", "7", Kind::text, &field_in<&State::line, &State::Line::data_bits>},
    {"Stop bits", "1", Kind::text, &field_in<&State::line, &State::Line::stop_bits>},
    {"Echo", "N", Kind::yes_no, &field_in<&State::defaults, &State::Defaults::default_echo>},
    {"Messages", "N", Kind::yes_no, &field_in<&State::defaults, &State::Defaults::default_messages>},
    {"STRIP #1", "0", Kind::code, {}},
    {"REPLACE #1", "0", Kind::code, {}},
    {"STRIP #2", "0", Kind::code, {}},
    {"REPLACE #2", "0", Kind::code, {}},
    {"STRIP #3", "0", Kind::code, {}},
    {"REPLACE #3", "0", Kind::code, {}},
    {"PACING P=", "", Kind::pacing, &field_in<&State::defaults, &State::Defaults::pacing>},
    {"LOGGED DRIVE", "A:", Kind::drive, &field_in<&State::settings, &State::Settings::logged_drive>},
    {"MARGIN WIDTH", "70", Kind::number, &field_in<&State::settings, &State::Settings::margin_width>},
    {"SCREENDUMP FILE", "A:SCRNDUMP.FRL", Kind::text, &field_in<&State::settings, &State::Settings::screendump_file>},
    {"REDIAL DELAY", "20", Kind::number, &field_in<&State::settings, &State::Settings::redial_delay>},
    {"CONNECT PROMPT", "CONNECT", Kind::text, &field_in<&State::settings, &State::Settings::connect_prompt>},
    {"Line 25 help", "Y", Kind::yes_unless_no, &field_in<&State::settings, &State::Settings::line25_help>},
    {"Foreground", "7", Kind::colour, &field_in<&State::settings, &State::Settings::fg_color>, 31},
    {"Background", "0", Kind::colour, &field_in<&State::settings, &State::Settings::bg_color>, 7},
    {"High inten.", "15", Kind::colour, &field_in<&State::settings, &State::Settings::hi_color>, 31},
    {"Print port", "LPT1:", Kind::text, &field_in<&State::settings, &State::Settings::print_port>},
    {"Print init.", "", Kind::text, &field_in<&State::settings, &State::Settings::print_init>},
    {"Print width", "80", Kind::printer_width, {}},
    {"Comm. port", "COM1:", Kind::upper_text, &field_in<&State::line, &State::Line::comm_port>},
    {"Comm. init.", ",CS,DS", Kind::text, &field_in<&State::line, &State::Line::comm_init>},
    {"Modem init.", "", Kind::text, &field_in<&State::line, &State::Line::modem_init>},
    {"C/R subst.", "}", Kind::first_char, &field_in<&State::settings, &State::Settings::cr_substitute>},
}};

const ItemRow& row(DefaultsItem item) { return items[static_cast<std::size_t>(item) - 1]; }

// A character code item: out of 0..255 it becomes "0".
int code_item(std::string& item) {
  const int code = numeric_value(item);
  if (code < 0 || code > 255) {
    item = "0";
    return 0;
  }
  return code;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Normalises one value in place and puts it into its field of the state.
void take_item(Program& p, const ItemRow& r, std::string& value) {
  State& s = p.s;
  auto set_text = [&](const std::string& text) { std::get<std::string& (*)(State&)>(r.target)(s) = text; };
  auto set_number = [&](int n) { std::get<int& (*)(State&)>(r.target)(s) = n; };
  auto set_flag = [&](bool on) { std::get<bool& (*)(State&)>(r.target)(s) = on; };
  switch (r.kind) {
    case Kind::text:
      set_text(value);
      break;
    case Kind::yes_no:
      upper_case(value);
      if (value != "Y") value = "N";
      set_flag(value == "Y");
      break;
    case Kind::yes_unless_no:
      upper_case(value);
      set_flag(value != "N");
      break;
    case Kind::code:
      code_item(value);  // pairs are taken together once all are read
      break;
    case Kind::number:
      set_number(numeric_value(value));
      break;
    case Kind::colour:
      // Colours the screen cannot show are held to its range.
      set_number(std::clamp(numeric_value(value), 0, r.limit));
      break;
    case Kind::drive:
      value = value.substr(0, 1) + ":";
      set_text(value);
      break;
    case Kind::pacing:
      set_text(value.empty() ? "" : "=P" + value);
      break;
    case Kind::upper_text:
      upper_case(value);
      value = trimmed(value);
      set_text(value);
      break;
    case Kind::first_char:
      set_text(value.substr(0, 1));
      break;
    case Kind::printer_width: {
      const int width = numeric_value(value);
      // A width the printer refuses is left out: the next item follows.
      run_owned(p, Owner::parse_defaults, [&] {
        StepGuard guard(p.trace, Step::parse_printer_width);
        p.printer.set_width(s.settings.print_port, width);
      });
      break;
    }
  }
}

// Strip and replace codes in pairs; pairs in use move up, so that pairs
// 1..default_strip_count are the ones applied.
void take_strip_pairs(State::Defaults& d) {
  d.default_strip_count = 0;
  for (int i = 1; i <= 3; ++i) {
    d.strip_char(i).clear();
    d.replace_char(i).clear();
  }
  const int first = static_cast<int>(DefaultsItem::strip_1);
  for (int k = 0; k < 3; ++k) {
    std::string& strip = d.defaults_value(first + 2 * k);
    std::string& replace = d.defaults_value(first + 2 * k + 1);
    const int strip_code = numeric_value(strip);
    const int replace_code = numeric_value(replace);
    if (strip_code == 0) strip = "0";
    if (replace_code == 0) replace = "0";
    if (strip_code == 0) continue;
    const int n = ++d.default_strip_count;
    d.strip_char(n) = std::string(1, static_cast<char>(strip_code));
    if (replace_code != 0) d.replace_char(n) = std::string(1, static_cast<char>(replace_code));
  }
}

// The file keeps items between quotes: a quote read from it is dropped, so
// that the item can be written back.
std::string storable(std::string item) {
  std::erase(item, '"');
  return item;
}

}  // namespace

std::string builtin_open_string() {
  auto value = [](DefaultsItem i) { return std::string(row(i).builtin); };
  using I = DefaultsItem;
  return value(I::comm_port) + value(I::baud_rate) + "," + value(I::parity) + "," + value(I::data_bits) + "," +
         value(I::stop_bits) + value(I::comm_init);
}

std::string_view builtin_value(DefaultsItem item) { return row(item).builtin; }

void load_defaults_file(Program& p) {
  State& s = p.s;
  {
    StepGuard guard(p.trace, Step::startup_open_defaults);
    // Disk trouble while the file was read sends start-up here again with it still open.
    p.files.close(serial_channel);
    p.files.open(serial_channel, s.names.defaults_file, FileMode::input);
  }
  auto marker_read = [&] {
    StepGuard guard(p.trace, Step::startup_read_defaults_marker);
    return p.files.read_item(serial_channel) == s.names.file_marker;
  };
  bool good = marker_read();
  if (good) {
    StepGuard guard(p.trace, Step::startup_read_defaults_pairs);
    for (int i = 1; i <= s.names.defaults_count; ++i) {
      s.defaults.defaults_label(i) = storable(p.files.read_item(serial_channel));
      s.defaults.defaults_value(i) = storable(p.files.read_item(serial_channel));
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
  const std::string message = "*** Re-initializing Default File ***";
  print_line(p, message);
  // Said again on row 25 once the title screen is up, with the reason when there is one.
  const std::string reason = std::exchange(p.startup_notice, message);
  if (!reason.empty()) {
    print_line(p, "*** " + reason);
    p.startup_notice += " " + without_folders(reason);
  }
  p.files.close(serial_channel);
  {
    StepGuard guard(p.trace, Step::startup_delete_defaults);
    p.files.remove(p.s.names.defaults_file);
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
    p.files.open(serial_channel, s.names.defaults_file, FileMode::replace);  // never left half-written
    p.files.write_items(serial_channel, {s.names.file_marker});
    for (int i = 1; i <= s.names.defaults_count; ++i)
      p.files.write_items(serial_channel, {s.defaults.defaults_label(i), s.defaults.defaults_value(i)});
    p.files.write_items(serial_channel, {s.names.file_marker});
    p.files.close(serial_channel);
  }
  parse_defaults(p);
}

void set_builtin_defaults(Program& p) {
  for (int i = 1; i <= static_cast<int>(items.size()); ++i) {
    p.s.defaults.defaults_label(i) = items[static_cast<std::size_t>(i - 1)].label;
    p.s.defaults.defaults_value(i) = items[static_cast<std::size_t>(i - 1)].builtin;
  }
}

std::string without_folders(std::string_view detail) {
  if (!detail.starts_with('/')) return std::string(detail);
  const std::size_t end = std::min(detail.find(':'), detail.find(' '));
  const std::size_t slash = detail.substr(0, end).rfind('/');
  return std::string(detail.substr(slash + 1));
}

void reset_to_default_line(Program& p) {
  p.s.line.comm_device = p.s.line.comm_open_string;
  apply_default_switches(p);
}

void parse_defaults(Program& p) {
  State& s = p.s;
  for (int i = 1; i <= static_cast<int>(items.size()); ++i)
    take_item(p, items[static_cast<std::size_t>(i - 1)], s.defaults.defaults_value(i));
  take_strip_pairs(s.defaults);
  const bool com1 = s.line.comm_port == "COM1:";
  s.line.uart_lsr_port = com1 ? 0x3FD : 0x2FD;
  s.line.uart_lcr_port = com1 ? 0x3FB : 0x2FB;
  s.line.comm_open_string = build_open_string(p);
  reset_to_default_line(p);
  // What a received "code 0" goes back to: the colours now in force.
  s.screen.base_fg_color = s.settings.fg_color;
  s.screen.base_bg_color = s.settings.bg_color;
}

}  // namespace ferrule

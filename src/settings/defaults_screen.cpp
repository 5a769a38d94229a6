#include "settings/defaults_screen.hpp"

#include <algorithm>
#include <array>

#include "core/next.hpp"
#include "core/program.hpp"
#include "core/status_line.hpp"
#include "core/text_entry.hpp"
#include "errors/error_trap.hpp"
#include "formats/open_string.hpp"
#include "platform/linked_port.hpp"
#include "settings/comm_params.hpp"
#include "settings/defaults.hpp"

namespace ferrule {
namespace {

int item_row(int i) { return i <= 15 ? i + 4 : i - 11; }
int item_col(int i) { return i <= 15 ? 1 : 32; }

// How many characters a reply may have: room for 115200 in the baud field.
int entry_length(int i) { return i == index_of(DefaultsItem::baud_rate) ? 6 : i <= 15 ? 4 : 16; }
// At most this much of a value is shown; a longer one read from the file is cut.
std::size_t shown_room(int i) { return i <= 14 ? 12 : 30; }
// The last column of the value's area: the left column stops before the right one's labels.
int value_end(int i) { return i <= 14 ? 31 : 79; }

// The value as shown: a CR as the CR substitute, other control characters as letters.
void show_value(Program& p, const std::string& value, std::size_t room) {
  for (std::size_t k = 0; k < value.size() && k < room; ++k) {
    const auto c = static_cast<unsigned char>(value[k]);
    if (c >= 32) {
      print(p, std::string(1, static_cast<char>(c)));
    } else if (c == '\r' && !p.s.settings.cr_substitute.empty()) {
      print(p, p.s.settings.cr_substitute.substr(0, 1));
    } else {
      show_control_char(p, c);
    }
  }
}

void show_items(Program& p) {
  State& s = p.s;
  p.console.locate({}, {}, false);
  for (int i = 1; i <= defaults_item_count; ++i) {
    const int c = item_col(i);
    print_at(p, item_row(i), c, s.defaults.defaults_label(i));
    p.console.locate(item_row(i), c + 16);
    const std::string& value = s.defaults.defaults_value(i);
    if (value.empty()) {
      print(p, "''");
    } else if (value == std::string(1, '\0')) {
      print(p, "0");
    } else if (static_cast<unsigned char>(value[0]) < 32) {
      show_control_char(p, static_cast<unsigned char>(value[0]));  // that character alone
    } else {
      show_value(p, value, shown_room(i));
    }
    // Blank whatever an earlier value or reply left on the row.
    const int left = value_end(i) - p.console.cursor_col() + 1;
    if (left > 0) print(p, std::string(static_cast<std::size_t>(left), ' '));
  }
}

// Where a reply to item i is typed: after the value shown, with room for the reply on the row.
int reply_col(const Program& p, int i) {
  const std::string& value = p.s.defaults.defaults_value(i);
  const int c = item_col(i);
  if (value.empty()) return c + 19;
  const bool control_first = static_cast<unsigned char>(value[0]) < 32;
  const int shown = control_first ? 1 : static_cast<int>(std::min(value.size(), shown_room(i)));
  return std::min(c + 17 + shown, 80 - entry_length(i));
}

// One key, echoed, as the answer to a yes/no question.
void ask_key(Program& p) {
  p.s.entry.reply = wait_key(p).text();
  if (p.s.entry.reply.size() == 1) print(p, p.s.entry.reply);
  upper_reply(p);
}

// The line settings of an open string the line was opened with.
void take_line_parameters(State& s, const std::string& open_string) {
  const LineSettings line = parse_open_string(open_string).line;
  s.line.baud_rate = std::to_string(line.speed);
  s.line.parity = std::string(1, line.parity);
  s.line.data_bits = std::to_string(line.data_bits);
  s.line.stop_bits = std::to_string(line.stop_bits);
}

}  // namespace

Next defaults_screen(Program& p) {
  State& s = p.s;
  p.console.clear();
  p.sound.beep();
  print_line(p, "===SET NEW DEFAULTS===");
  print_line(p);
  set_reverse_colors(p);
  print(p, " Present program defaults:" + std::string(53, ' '));
  set_normal_colors(p);
  bool accepted = false;
  bool refused = false;
  bool permanent = false;
  const std::string line_before = s.line.comm_device;
  const TextList<defaults_item_count> values_before = s.defaults.defaults_value;
  TextList<defaults_item_count> edit;
  for (;;) {
    show_items(p);
    p.console.locate({}, {}, true);
    if (accepted) {
      auto resumed = run_owned(p, Owner::defaults_screen, [&] {
        reset_to_default_line(p);
        StepGuard guard(p.trace, Step::defaults_screen_reopen);
        reopen_serial_device(p, s.line.comm_device);
      });
      if (resumed) {
        accepted = false;
        refused = true;
        continue;
      }
      if (permanent) {
        // Written only once the line has taken the new values; writing closes the line.
        write_defaults_file(p);
        reopen_serial_device(p, s.line.comm_device);
      }
      blank_row(p, 22);
      blank_row(p, 21);
      break;
    }
    for (int i = 1; i <= defaults_item_count; ++i) edit(i) = s.defaults.defaults_value(i);
    p.console.locate(21, 1);
    set_reverse_colors(p);
    const std::string enter(State::enter_symbol);
    print(p, " Enter " + enter + " to leave unchanged - <space>" + enter + " for 'null' value - <ESC>" + enter +
                 " to quit ");
    set_normal_colors(p);
    print_line(p);
    print(p, "*** Enter new values");
    for (int i = 1; i <= defaults_item_count; ++i) {
      p.console.locate(item_row(i), reply_col(p, i));
      s.entry.entry_max = entry_length(i);
      // The file keeps values between quotes and ends at 0x1A: neither can be stored.
      read_reply(p, "\"\x1a");
      if (s.entry.reply == "\x1b") {
        erase_left(p);
        erase_left(p);
        break;
      }
      if (s.entry.reply.empty()) continue;
      edit(i) = s.entry.reply == " " ? std::string{} : s.entry.reply;
    }
    blank_row(p, 22);
    print(p, "*** New values ok (y/n)?");
    ask_key(p);
    print_line(p);
    if (s.entry.reply == "N") {
      blank_row(p, 22);
      blank_row(p, 21);
      print_line(p, "(Default Routine Cancelled)");
      if (refused) {
        // The refused values left the line closed: back to the line and the
        // defaults that worked, so that nothing opens the refused line again.
        s.defaults.defaults_value = values_before;
        parse_defaults(p);
        take_line_parameters(s, line_before);
        reopen_serial_device(p, line_before);
      }
      break;
    }
    for (int i = 1; i <= defaults_item_count; ++i) s.defaults.defaults_value(i) = edit(i);
    accepted = true;
    blank_row(p, 22);
    print(p, "*** Make these changes permanent (y/n)?");
    ask_key(p);
    print(p, " ...wait");
    permanent = s.entry.reply == "Y";
    parse_defaults(p);
  }
  set_normal_colors(p);
  print_line(p, s.names.proceed_msg);
  redraw_line25(p);
  return Next::terminal_loop;
}

}  // namespace ferrule

#include "dialing/redial.hpp"

#include <string>

#include "core/next.hpp"
#include "core/program.hpp"
#include "core/serial_line.hpp"
#include "core/status_line.hpp"
#include "errors/error_trap.hpp"

namespace ferrule {
namespace {

constexpr std::size_t modem_reply_window = 1024;  // longer than any answer looked for plus a batch
constexpr std::size_t reply_limit = 255;
constexpr int minimum_delay = 10;
// A pass counts in steps of about a second.
constexpr double pass_step_ticks = 19.5;
// The modem's time to give up its dial after a character, and how long a busy line is shown.
constexpr int give_up_ticks = 30;
constexpr int busy_shown_ticks = 27;
constexpr int banner_color = 31;  // bright white, blinking
constexpr int after_expiry_color = 7;
constexpr const char* redialing_msg = "  Redialing...  *** HIT R TO RECYCLE. HIT SPACE BAR TO TERMINATE ***";
constexpr const char* on_line_msg = " REMOTE COMPUTER ON LINE *** HIT ANY KEY TO PROCEED ***";

enum class At { new_pass, cycle, new_delay, modem, expired, recycle, busy, connected, terminate };

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void start_redial(Program& p) {
  State& s = p.s;
  s.dial.pass_delay = s.settings.redial_delay;
  s.dial.pass_number = 0;
  p.console.clear();
  s.dial.redial_start_time = p.clock.time_of_day();
  p.console.locate(20, 4, false);
  print(p, "To change disconnect delay time press ");
  p.console.set_colors(s.settings.hi_color, s.settings.bg_color);
  print(p, "]");
  set_normal_colors(p);
  print(p, " after '**  DIALING:' appears above.");
  p.console.locate(1, 1);
}

void start_pass(Program& p) {
  State& s = p.s;
  s.entry.status_msg = redialing_msg;
  show_status_message(p);
  print_at(p, 2, 54, "Redial Started at: ");
  p.console.set_colors(s.settings.hi_color, s.settings.bg_color);
  print(p, s.dial.redial_start_time);
  set_normal_colors(p);
  p.console.locate(1, 1);
  s.dial.modem_reply.clear();
  s.entry.reply.clear();
  print(p, "  ===REDIALING " + s.dial.last_name);
  print_at(p, 1, 45, "Time at Start of This Pass: ");
  p.console.set_colors(s.settings.hi_color, s.settings.bg_color);
  print_line(p, p.clock.time_of_day());
  set_normal_colors(p);
  p.console.locate(2, 1);
  p.serial.write_line(s.dial.dial_command + s.dial.last_number);
  s.screen.cur_row = p.console.cursor_row();
  s.screen.cur_col = p.console.cursor_col();
  s.dial.pass_count = 0;
  ++s.dial.pass_number;
  s.dial.dialing_shown = 0;
}

At read_key(Program& p) {
  // Every key typed since the last look, up to one that acts: the others mean
  // nothing here and are dropped, so they do not hold it back a cycle each.
  for (Key key = p.keyboard.poll(); !key.empty(); key = p.keyboard.poll()) {
    if (key == Key::character('R') || key == Key::character('r')) return At::recycle;
    if (key == Key::character(']')) return At::new_delay;
    if (key == Key::character(' ')) return At::terminate;
  }
  return At::modem;
}

void change_delay(Program& p) {
  State& s = p.s;
  print_at(p, 13, 1, "GIVE NEW DELAY IN SECONDS (10 sec. minimum  cr=default)");
  print(p, "? ");
  p.console.locate({}, {}, true);
  // numeric_value holds it to 32767; text that is no number reads as 0, the default.
  const int delay = numeric_value(p.console.read_line());
  p.console.locate({}, {}, false);
  if (delay == 0) {
    s.dial.pass_delay = s.settings.redial_delay;
  } else {
    s.dial.pass_delay = delay < minimum_delay ? minimum_delay : delay;
  }
  print_at(p, 13, 1, std::string(78, ' '));
}

void show_dialing_block(Program& p) {
  State& s = p.s;
  p.console.locate(s.screen.cur_row, s.screen.cur_col);
  print_line(p, "  ** DIALING: " + s.dial.dial_command + s.dial.last_number);
  print_line(p,
             "  ** COM PARAMS: " + (s.line.comm_device.size() > 5 ? s.line.comm_device.substr(5, 10) : std::string{}));
  print_line(p, "  ** DISCONNECT DELAY PERIOD IS: " + number_text(s.dial.pass_delay));
  s.dial.dialing_shown = 1;
  s.screen.cur_row = p.console.cursor_row();
  s.screen.cur_col = p.console.cursor_col();
}

// One cycle's look at the modem: everything waiting, kept in a sliding window.
At read_modem(Program& p) {
  State& s = p.s;
  std::string text = read_all_waiting(p);
  if (!text.empty()) {
    s.dial.modem_reply += text;
    if (s.dial.modem_reply.size() > modem_reply_window)
      s.dial.modem_reply.erase(0, s.dial.modem_reply.size() - modem_reply_window);
    if (text.size() > reply_limit) text.erase(0, text.size() - reply_limit);
    s.entry.reply = std::move(text);
    if (has(s.dial.modem_reply, s.dial.dial_command + s.dial.last_number) && s.dial.dialing_shown == 0)
      show_dialing_block(p);
  }
  ++s.dial.pass_count;
  if (has(s.dial.modem_reply, s.settings.connect_prompt)) return At::connected;
  if (has(s.dial.modem_reply, "BUSY") || has(s.dial.modem_reply, "NO CARRIER")) return At::busy;
  wait_ticks(p, pass_step_ticks);
  return At::cycle;
}

// Rows 2 to 5, columns 1 to 40.
void clear_pass_area(Program& p) {
  p.console.locate(2, 1);
  for (int i = 0; i < 4; ++i) print_line(p, std::string(40, ' '));
  p.console.locate(1, 1);
}

void print_highlighted_at_block(Program& p, const char* text, bool line_end) {
  const State& s = p.s;
  p.console.locate(s.screen.cur_row, s.screen.cur_col);
  p.console.set_colors(s.settings.hi_color, s.settings.bg_color);
  if (line_end) {
    print_line(p, text);
  } else {
    print(p, text);
  }
}

// What came after the connect line in the same read is the remote's first
// text: the terminal shows it before it reads the line again.
std::string text_after_connect(const State& s) {
  const std::string& m = s.dial.modem_reply;
  const auto end = m.find_first_of("\r\n", m.find(s.settings.connect_prompt) + s.settings.connect_prompt.size());
  if (end == std::string::npos) return {};
  const auto from = m.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
  return m.substr(from);
}

// `drops`: the line's carrier drops when the pass began; a call that ends
// under the alarm ends it too.
void announce_connection(Program& p, unsigned drops) {
  State& s = p.s;
  s.dial.connect_time = p.clock.time_of_day();
  s.entry.status_msg = on_line_msg;
  show_status_message(p);
  p.console.locate(12, 15);
  p.console.set_colors(banner_color, s.settings.bg_color);
  print_line(p, "  <<<  CONNECTED WITH " + s.dial.last_name + "  >>>");
  set_normal_colors(p);
  p.console.locate({}, {}, true);
  p.sound.beep();  // where music is silent the bell still calls the user
  // The tune plays in the background; idle waits for a key or for the tune
  // to run down, so the alarm never spins.
  bool lost = false;
  while (p.keyboard.poll().empty()) {
    lost = call_lost_since(p, drops, Drops::received);  // the line is not read meanwhile
    if (lost) break;
    p.sound.play("MBMSL64N39N46");
    p.idle.idle();
  }
  s.received.rx_pending = text_after_connect(s);
  p.console.clear();
  redraw_line25(p);
  if (lost) show_carrier_lost(p);
}

void terminate_redial(Program& p) {
  p.serial.write("A");
  p.sound.play("MFL64N42");
  wait_ticks(p, 1);
  p.console.clear();
  p.console.locate({}, {}, true);
  p.sound.beep();
  print_line(p, "===REDIAL TERMINATED...Back in Terminal Mode ===");
  print_line(p, p.s.names.proceed_msg);
  redraw_line25(p);
}

void run_redial(Program& p) {
  State& s = p.s;
  start_redial(p);
  unsigned pass_drops = 0;
  for (At at = At::new_pass;;) {
    switch (at) {
      case At::new_pass:
        pass_drops = p.serial.carrier_drops(Drops::received);  // an earlier call's end is not this pass's
        start_pass(p);
        at = At::cycle;
        break;
      case At::cycle:
        if (s.dial.pass_count == s.dial.pass_delay) {  // a delay lowered below the count never expires
          at = At::expired;
          break;
        }
        print_at(p, 22, 4,
                 "THIS IS TRY #: " + number_text(s.dial.pass_number) + "  ELAPSED TIME THIS PASS " +
                     number_text(s.dial.pass_count));
        at = read_key(p);
        break;
      case At::new_delay:
        change_delay(p);
        at = At::modem;
        break;
      case At::modem:
        at = read_modem(p);
        break;
      case At::expired:
        print_highlighted_at_block(p, "  ** DELAY PERIOD EXPIRED **", false);
        p.console.set_colors(after_expiry_color, s.settings.bg_color);
        at = At::recycle;
        break;
      case At::recycle:
        p.serial.write_line("A");
        wait_ticks(p, give_up_ticks);
        wait_ticks(p, 1);
        clear_pass_area(p);
        drop_and_reopen_serial_device(p, p.s.line.comm_device);  // the modem gives up its dial
        at = At::new_pass;
        break;
      case At::busy:
        print_highlighted_at_block(p, "  *** LINE BUSY OR NO CARRIER ***", true);
        set_normal_colors(p);
        wait_ticks(p, busy_shown_ticks);
        clear_pass_area(p);
        at = At::new_pass;
        break;
      case At::connected:
        announce_connection(p, pass_drops);
        return;
      case At::terminate:
        terminate_redial(p);
        return;
    }
  }
}

}  // namespace

Next redial_command(Program& p) {
  auto resumed = run_guarded(p, [&] { run_redial(p); });
  if (!resumed) return Next::terminal_loop;
  // Wherever the program goes on, row 25 no longer says it is redialling
  // (unless the rule put news of its own there).
  p.console.locate({}, {}, true);
  if (p.s.entry.status_msg == redialing_msg || p.s.entry.status_msg == on_line_msg) redraw_line25(p);
  throw ResumeAt{*resumed};
}

}  // namespace ferrule

#include "dialing/hangup.hpp"

#include <array>
#include <string>

#include "core/next.hpp"
#include "core/program.hpp"
#include "core/serial_line.hpp"

namespace ferrule {
namespace {

constexpr int attempts = 4;
constexpr std::size_t reply_limit = 255;
// The quiet after "+++" the modem waits before it takes it as the escape.
constexpr int escape_guard_ticks = 30;

constexpr std::array<const char*, attempts - 1> failure_lines{
    "Failed on the first try . . . Hold on...........I AM retrying . . .",
    "Failed on the second try . . . . WAIT ONE . . . Let's try it again!",
    "Failed on the third try . . . . . . . . Let's try it one more time!",
};

bool reply_has(const Program& p, const char* text) { return p.s.entry.reply.find(text) != std::string::npos; }

// reply becomes what the modem sent, when it sent anything.
void read_modem(Program& p) {
  std::string text = read_all_waiting(p);
  if (text.empty()) return;
  if (text.size() > reply_limit) text.erase(0, text.size() - reply_limit);
  p.s.entry.reply = std::move(text);
}

void closing_tunes(Program& p) {
  p.sound.play("MFL64N36");
  wait_ticks(p, 1);
  p.sound.play("MFL64N36");
}

enum class Outcome { command_state, call_gone, done, give_up };

// "+++" until the modem says OK, or that the call is gone already.
Outcome escape_to_command_state(Program& p) {
  State& s = p.s;
  for (;;) {
    read_all_waiting(p);  // what came before the escape is no answer to it
    s.entry.reply.clear();
    p.sound.play("MFL32N46L16N36");
    wait_ticks(p, 1);
    p.serial.write("+++");
    wait_ticks(p, escape_guard_ticks);
    wait_ticks(p, 1);
    if (!p.serial.nothing_waiting()) {
      read_modem(p);
      if (reply_has(p, "OK")) {
        s.entry.reply.clear();
        return Outcome::command_state;
      }
    }
    ++s.dial.hangup_count;
    if (reply_has(p, "NO CARRIER")) return Outcome::call_gone;
    if (s.dial.hangup_count >= attempts) return Outcome::give_up;
    print_line(p, failure_lines[static_cast<std::size_t>(s.dial.hangup_count - 1)]);
  }
}

Outcome hang_up_modem(Program& p) {
  State& s = p.s;
  s.dial.hangup_count = 0;
  for (;;) {
    p.serial.write_line("ATH0");
    p.sound.play("MFL32N42L16N32");
    wait_ticks(p, 1);
    read_modem(p);
    if (reply_has(p, "OK") || reply_has(p, "NO CARRIER")) {
      s.entry.reply.clear();
      return Outcome::done;
    }
    if (++s.dial.hangup_count >= attempts) return Outcome::give_up;
  }
}

void give_up(Program& p) {
  const State& s = p.s;
  p.console.set_colors(s.settings.hi_color, s.settings.bg_color);
  print_line(p, "I haven't received HANGUP VERIFICATION after 4 tries");
  set_normal_colors(p);
  print_line(p, "Check Modem CD lite.  If lit, try ALT-H again.");
  drop_and_reopen_serial_device(p, p.s.line.comm_device);
  closing_tunes(p);
}

}  // namespace

Next hangup_command(Program& p) {
  State& s = p.s;
  s.dial.hangup_count = 0;  // a hang-up left by an error starts afresh
  Outcome outcome = escape_to_command_state(p);
  if (outcome == Outcome::command_state) outcome = hang_up_modem(p);
  if (outcome == Outcome::give_up) give_up(p);
  s.dial.hangup_count = 0;
  drop_and_reopen_serial_device(p, p.s.line.comm_device);
  closing_tunes(p);
  print_line(p);
  print_line(p, s.names.proceed_msg);
  return Next::terminal_loop;
}

}  // namespace ferrule

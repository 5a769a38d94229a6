#include "transfer/program_transfer.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include "core/program.hpp"
#include "core/serial_line.hpp"
#include "core/status_line.hpp"
#include "errors/error_trap.hpp"
#include "platform/transfer_program.hpp"
#include "transfer/line_format.hpp"
#include "transfer/receive.hpp"
#include "transfer/transmit.hpp"
#include "transfer/xmodem_block.hpp"
#include "transfer/xmodem_waits.hpp"

namespace ferrule {
namespace {

using namespace std::chrono_literals;

constexpr auto progress_every = 250ms;
constexpr std::size_t chunk = 4096;

std::string protocol_name(const std::string& option) { return option == "Y" ? "YMODEM" : "ZMODEM"; }

enum class Ended { done, failed, cancelled_here, call_lost };

struct Outcome {
  Ended ended = Ended::failed;
  std::string message;  // lrzsz's last word on it
};

std::string rate_text(double bytes, double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", seconds > 0 ? bytes / seconds : 0);
  return text;
}

void show_progress(Program& p, const std::string& label, std::int64_t bytes, double seconds, const char* keys) {
  p.s.entry.status_msg = " " + label + " " + std::to_string(bytes) + " bytes  " +
                         rate_text(static_cast<double>(bytes), seconds) + " bytes/s  " + keys;
  show_status_message(p);
}

// Bytes both ways until the program ends or a cancel key is typed. What the
// line brings goes to the program only: the terminal and a capture get none.
Outcome relay(Program& p, bool sending, const std::string& label, const char* keys, std::string to_program) {
  TransferProgram& program = p.transfer_program;
  State& s = p.s;
  const unsigned drops = sending ? s.transfer.transmit_drops : s.transfer.receive_drops;
  std::int64_t moved = 0;
  const auto started = p.clock.elapsed();
  auto shown = started - progress_every;
  s.transfer.abort_request = false;
  for (;;) {
    bool busy = false;
    if (to_program.empty() && !p.serial.nothing_waiting()) to_program = p.serial.read(p.serial.waiting());
    if (!to_program.empty()) {
      const std::size_t n = program.write(to_program);
      to_program.erase(0, n);
      if (!sending) moved += static_cast<std::int64_t>(n);
      busy = n > 0;
    }
    // The call has ended: nothing the program says may reach the modem's commands.
    if (call_lost_since(p, drops)) {
      program.stop();
      return {Ended::call_lost, {}};
    }
    const std::string out = program.read(chunk);
    if (!out.empty()) {
      p.serial.write(out);
      if (sending) moved += static_cast<std::int64_t>(out.size());
      busy = true;
    }
    check_cancel_key(p);
    if (s.transfer.abort_request) {
      program.stop();
      return {Ended::cancelled_here, {}};
    }
    const auto now = p.clock.elapsed();
    if (now - shown >= progress_every) {
      shown = now;
      show_progress(p, label, moved, std::chrono::duration<double>(now - started).count(), keys);
    }
    if (const auto status = program.finished()) {
      show_progress(p, label, moved, std::chrono::duration<double>(now - started).count(), keys);
      Outcome o{*status == 0 ? Ended::done : Ended::failed, program.last_message()};
      program.stop();
      return o;
    }
    // Input the program's channel had no room for is offered again soon; otherwise
    // the line, a key or the program itself wakes the wait.
    if (!busy) p.idle.idle_at_most(to_program.empty() ? std::chrono::nanoseconds(progress_every) : 5ms);
  }
}

// Relayed under the error handler: a line failure ends the program and the transfer.
Outcome guarded_relay(Program& p, bool sending, const std::string& label, const char* keys, std::string first) {
  Outcome outcome;
  const auto resumed = run_guarded(p, [&] { outcome = relay(p, sending, label, keys, std::move(first)); });
  if (resumed) {
    p.transfer_program.stop();
    return {Ended::cancelled_here, "the line failed"};
  }
  return outcome;
}

// Cancelled here: the other side gets lrzsz's own cancel, and what it still
// sends is read and dropped.
void cancel_other_side(Program& p) {
  (void)run_guarded(p, [&] {
    send_cancel(p);
    discard_until_quiet(p);
    drain_output(p);
  });
}

std::string folder_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string drive_of(const std::string& spec) { return spec.size() >= 2 && spec[1] == ':' ? spec.substr(0, 2) : ""; }

// The files a transmit names, as host paths: one, or those a wildcard matches.
std::vector<std::string> files_to_send(Program& p, const std::string& spec) {
  std::vector<std::string> paths;
  if (spec.find_first_of("*?") == std::string::npos) {
    paths.push_back(p.files.host_path(spec));
    return paths;
  }
  const auto cut = spec.find_last_of(":\\");
  const std::string prefix = cut == std::string::npos ? "" : spec.substr(0, cut + 1);
  for (const std::string& name : p.files.list(spec).names) paths.push_back(p.files.host_path(prefix + name));
  return paths;
}

// Runs `body`, which names files: a name that finds no file or folder (a
// wildcard matching nothing, a drive taken as typed) is told on a line of its
// own and gives false; other failures go to the error rules as ever.
template <class Body>
bool names_found(Program& p, Body&& body) {
  std::string refused;
  const auto point = run_guarded(p, [&] {
    try {
      body();
    } catch (const Failure& f) {
      if (f.number != err::bad_file_name && f.number != err::file_not_found) throw;
      refused = std::string(error_text(f.number)) + (f.detail.empty() ? "" : ": " + f.detail);
    }
  });
  if (!refused.empty()) print_line(p, "***" + refused);
  return !point && refused.empty();
}

}  // namespace

std::string lrzsz_program(const std::string& option, bool sending) {
  if (option == "Y") return sending ? "sb" : "rb";
  return sending ? "sz" : "rz";
}

bool lrzsz_ready(Program& p, const std::string& option, bool sending) {
  if (p.transfer_program.available(lrzsz_program(option, sending))) return true;
  p.sound.beep();
  p.s.entry.status_msg = protocol_name(option) + " needs lrzsz (Debian package lrzsz)";
  show_status_message(p);
  return false;
}

Next program_transmit(Program& p) {
  State& s = p.s;
  const std::string option = s.modes.xmit_option;
  const std::string name = protocol_name(option);
  print_line(p, "===TRANSMIT FILE WITH " + name + "===");
  print_line(p);
  std::vector<std::string> paths;
  const bool found = names_found(p, [&] { paths = files_to_send(p, s.transfer.transmit_file); });
  p.files.close(transmit_channel);
  if (!found || paths.empty()) {
    s.modes.xmit_option.clear();
    return Next::terminal_loop;  // what was wrong has been said
  }
  std::vector<std::string> argv{lrzsz_program(option, true), "-b"};
  if (option == "Y") argv.push_back("-k");  // 1024-byte blocks
  for (const std::string& path : paths) argv.push_back(base_of(path));
  s.modes.transmit_active = true;
  s.transfer.transmit_drops = p.serial.carrier_drops();
  s.transfer.transfer_note.clear();
  switch_to_8_bits(p);
  if (!p.transfer_program.start(argv, folder_of(paths.front()))) {
    print_line(p, "***" + p.transfer_program.last_message());
    return stop_transmit(p);
  }
  const Outcome o = guarded_relay(p, true, name + " sending", "(ALT-T to terminate)", {});
  if (!o.message.empty()) print_line(p, "***" + o.message);
  switch (o.ended) {
    case Ended::done:
      return end_transmit(p);
    case Ended::cancelled_here:
      print_line(p);
      print_line(p, "***Cancelled by Transmitter");
      cancel_other_side(p);
      return stop_transmit(p);
    case Ended::call_lost:
      print_line(p);
      print_line(p, carrier_lost_text);
      s.transfer.transfer_note = carrier_lost_text;
      break;
    case Ended::failed:
      break;
  }
  return stop_transmit(p);
}

Next program_receive(Program& p, std::string already) {
  State& s = p.s;
  const std::string option = s.modes.recv_option;
  const std::string name = protocol_name(option);
  print_line(p, "===RECEIVE FILES WITH " + name + "===");
  print_line(p);
  std::string folder;
  const std::string drive =
      drive_of(s.transfer.capture_file).empty() ? s.settings.logged_drive : drive_of(s.transfer.capture_file);
  // The logged drive is taken as typed: one that names no folder refuses the receive.
  if (!names_found(p, [&] { folder = p.files.host_path(drive); })) {
    s.modes.recv_option.clear();
    return Next::terminal_loop;
  }
  s.transfer.capture_file = drive;
  // The sender names the files: none outside this folder, none written over.
  const std::vector<std::string> argv{lrzsz_program(option, false), "-b", "--restricted", "--rename"};
  s.modes.capture_on = true;
  s.transfer.receive_drops = p.serial.carrier_drops();
  s.transfer.transfer_note.clear();
  switch_to_8_bits(p);
  if (!p.transfer_program.start(argv, folder)) {
    print_line(p, "***" + p.transfer_program.last_message());
    return end_receive(p, false);
  }
  const Outcome o = guarded_relay(p, false, name + " receiving", "(ALT-R or PgDn to Terminate)", std::move(already));
  if (!o.message.empty()) print_line(p, "***" + o.message);
  if (o.ended == Ended::cancelled_here) {
    print_line(p, "*** Cancelled by Receiver ");
    cancel_other_side(p);
  } else if (o.ended == Ended::call_lost) {
    print_line(p, carrier_lost_text);
    s.transfer.transfer_note = carrier_lost_text;
  }
  return end_receive(p, o.ended == Ended::done);
}

Next zmodem_download(Program& p) {
  State& s = p.s;
  std::string first = std::exchange(s.received.zmodem_start, {});
  if (!lrzsz_ready(p, "Z", false)) return Next::terminal_loop;
  p.sound.beep();
  print_line(p);
  s.modes.recv_option = "Z";
  s.transfer.capture_file = s.settings.logged_drive;
  return program_receive(p, std::move(first));
}

}  // namespace ferrule

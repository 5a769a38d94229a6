#include "transfer/transmit.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/char_paths.hpp"
#include "core/file_prompt.hpp"
#include "core/program.hpp"
#include "core/serial_line.hpp"
#include "core/status_line.hpp"
#include "platform/keyboard.hpp"
#include "transfer/line_format.hpp"
#include "transfer/program_transfer.hpp"
#include "transfer/xmodem.hpp"
#include "transfer/xmodem_block.hpp"

namespace ferrule {
namespace {

constexpr std::int64_t record_size = 128;
constexpr int figure_column = 74;
constexpr std::size_t status_room = 72;  // the label then ends by column 73, before the figure
// A pacing delay counts whole seconds of 18 ticks.
constexpr int pacing_ticks_a_second = 18;
// The received text a pacing prompt is looked for in: its last characters.
constexpr std::size_t prompt_window = 128;
// Ten bits a character on the line: bits a second times 6 is characters a minute.
constexpr int chars_a_minute_per_baud = 60 / 10;

bool pacing(const State::Modes& m) { return m.xmit_option == "P"; }
bool call_lost(Program& p) { return call_lost_since(p, p.s.transfer.transmit_drops); }
bool binary(const State::Modes& m) { return m.xmit_option == "B"; }

Next begin_transmit(Program& p) {
  State& s = p.s;
  s.modes.xmit_option.clear();
  p.sound.beep();
  print_line(p);
  print_line(p);
  print_line(p);
  print_line(p, "===TRANSMIT A FILE===");
  if (!ask_file_spec(p)) return Next::terminal_loop;
  return start_transmit(p);
}

// A long name is shortened inside the message, keeping its drive and its end.
std::string status_spec(const std::string& spec, std::size_t room) {
  if (spec.size() <= room) return spec;
  // The drive takes two characters and the dots three: with room 20 the last 15 are kept, 2 + 3 +
  // 15 = 20.
  const std::size_t keep = room > 5 ? room - 5 : 0;
  return spec.substr(0, 2) + "..." + spec.substr(spec.size() - keep);
}

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Everything waiting on the line, for a running capture too.
std::string take_waiting(Program& p) {
  std::string got;
  while (!p.serial.nothing_waiting()) got += p.serial.read(p.serial.waiting());
  capture_text(p, got);
  return got;
}

// Works on its own copy, so the LFs dropped from the screen are still sent.
void show_sent(Program& p, std::string text) {
  std::erase(text, State::lf_char);
  print(p, text);
}

// Between records: XOFF from the remote holds the sending until XON or Alt-O;
// other keys are discarded meanwhile.
void check_xoff(Program& p) {
  State& s = p.s;
  for (;;) {
    bool got_any = false;
    if (!p.serial.nothing_waiting()) {
      const std::string got = p.serial.read(p.serial.waiting());
      capture_text(p, got);
      got_any = true;
      const auto last = got.find_last_of(std::string{State::xon_char, State::xoff_char});
      if (got.find(State::xoff_char) != std::string::npos) {
        s.transfer.xoff_hold = true;
        p.console.set_colors(s.settings.hi_color, s.settings.bg_color);
        print(p, "<<XOFF>>");
        set_normal_colors(p);
      }
      if (s.transfer.xoff_hold && last != std::string::npos && got[last] == State::xon_char) {
        s.transfer.xoff_hold = false;
        return;
      }
    }
    if (!s.transfer.xoff_hold || call_lost(p)) return;  // a lost call ends the transmission next
    const Key key = p.keyboard.poll();
    if (key == Key::extended(scan::alt_o)) {
      s.transfer.xoff_hold = false;
      p.serial.resume_output();
      return;
    }
    if (key.empty() && !got_any) p.idle.idle();
  }
}

// The pause after a CR of a paced transmission. `keys_act`: a command key
// ends the pause to be acted on (full records); otherwise it only ends it.
void pace_wait(Program& p, bool keys_act) {
  State& s = p.s;
  std::string seen;  // a prompt may come in pieces
  for (;;) {
    if (call_lost(p)) return;
    if (keys_act && s.entry.key_in.is_extended()) {
      s.transfer.abort_request = true;
      return;
    }
    wait_transmitter_empty(p);
    if (s.prompt.pacing_delay > 0) {
      wait_ticks(p, s.prompt.pacing_delay * pacing_ticks_a_second);
      wait_ticks(p, 1);
      return;
    }
    std::string got = take_waiting(p);
    show_sent(p, got);
    seen = (seen + got).substr(seen.size() + got.size() > prompt_window ? seen.size() + got.size() - prompt_window : 0);
    std::string search = seen.empty() ? std::string(1, '\0') : got.size() > prompt_window ? std::string() : seen;
    s.entry.key_in = p.keyboard.poll();
    // The reply was upper-cased at the prompt: the remote's prompt matches in any case.
    const bool prompted = s.prompt.pacing_prompt.empty()
                              ? !search.empty()
                              : upper(search).find(upper(s.prompt.pacing_prompt)) != std::string::npos;
    if (prompted || s.entry.key_in == Key::character(' ')) return;
    if (!keys_act && s.entry.key_in.is_extended()) return;
    if (s.entry.key_in.empty() && got.empty()) p.idle.idle();
  }
}

// A full record, character by character: no LF, CR as blank and CR, a pause after it.
void send_block_paced(Program& p) {
  State& s = p.s;
  std::string run;
  for (char c : s.transfer.block_text) {
    if (c == State::lf_char) continue;
    if (c != State::cr_char) {
      run += c;
      continue;
    }
    p.serial.write(run + " \r");
    print(p, run + "\r");
    run.clear();
    s.entry.key_in = Key::none();
    pace_wait(p, true);
    if (s.transfer.abort_request || call_lost(p)) return;
  }
  p.serial.write(run);
  print(p, run);
}

Next end_of_record(Program& p) {
  check_xoff(p);
  const Key key = p.keyboard.poll();
  if (!key.is_extended()) return Next::terminal_loop;  // a typed character is discarded
  p.s.entry.key_in = key;
  return Next::handle_key;
}

Next send_last_block(Program& p) {
  State& s = p.s;
  const std::int64_t start = record_size * (s.transfer.block_pos - 1);
  std::string text;
  if (start < s.transfer.file_length) {
    if (!read_transmit_record(p, s.transfer.block_pos, Step::transmit_read)) return stop_transmit(p);
    text = s.transfer.record_buffer.substr(0, static_cast<std::size_t>(s.transfer.file_length - start));
  }
  s.transfer.block_text = text;
  std::string run;
  for (char c : text) {
    if (c == State::eof_char && !binary(s.modes)) break;
    if (c == State::lf_char && pacing(s.modes)) continue;
    run += c;
    if (c == State::cr_char && pacing(s.modes)) {
      p.serial.write(run);
      print(p, run);
      run.clear();
      pace_wait(p, false);
      if (call_lost(p)) return Next::terminal_loop;  // the next turn ends it
    }
  }
  p.serial.write(run);
  if (!binary(s.modes)) show_sent(p, run);
  take_waiting(p);
  return end_transmit(p);
}

// One record: the progress figure, the record, then the look for XOFF and keys.
Next send_blocks(Program& p) {
  State& s = p.s;
  ++s.transfer.block_pos;
  if (s.transfer.block_pos * record_size >= s.transfer.file_length) return send_last_block(p);
  const double left = static_cast<double>(s.transfer.file_length - record_size * s.transfer.block_pos);
  if (pacing(s.modes)) {
    show_row25_figure(p, share_figure(left / static_cast<double>(s.transfer.file_length)));
  } else {
    show_row25_figure(p, minutes_figure(s.transfer.chars_per_minute > 0 ? left / s.transfer.chars_per_minute : 0));
  }
  if (!read_transmit_record(p, s.transfer.block_pos, Step::transmit_read)) return stop_transmit(p);
  s.transfer.block_text = s.transfer.record_buffer;
  if (pacing(s.modes)) {
    send_block_paced(p);
    if (call_lost(p)) return Next::terminal_loop;  // the next turn ends it
    if (s.transfer.abort_request) {
      s.transfer.abort_request = false;
      return Next::handle_key;  // the rest of this record is not sent
    }
  } else {
    p.serial.write(s.transfer.block_text);
    if (!binary(s.modes)) show_sent(p, s.transfer.block_text);
  }
  return end_of_record(p);
}

void start_sending(Program& p) {
  State& s = p.s;
  s.transfer.abort_request = false;
  s.transfer.xoff_hold = false;
  if (binary(s.modes)) {
    print_line(p, "(sending file as binary...)");
    switch_to_8_bits(p);
  }
  s.transfer.chars_per_minute = leading_number(s.line.baud_rate) * chars_a_minute_per_baud;
  s.transfer.block_pos = 0;
}

}  // namespace

std::string minutes_figure(double minutes) {
  char text[32];
  std::snprintf(text, sizeof text, "%5.1f", minutes);
  // The length is measured after rounding, so 999.96 is caught as 1000.0. A value of 1234.5 gives
  // %1234.5, which show_row25_figure cuts to six characters.
  if (std::string(text).size() > 5) std::snprintf(text, sizeof text, "%%%.1f", minutes);
  return text;
}

std::string share_figure(double share) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", share);
  std::string figure = text;
  // 0.57 becomes .57, while 0.998 rounds to 1.00 and becomes %1.00.
  if (figure.starts_with("0.")) return figure.substr(1);
  return "%" + figure;
}

void show_row25_figure(Program& p, const std::string& figure) {
  // The cursor is put back afterwards, because the sent text goes on from where it stood.
  const int row = p.console.cursor_row();
  const int col = p.console.cursor_col();
  print_at(p, 25, figure_column, figure.substr(0, 80 - figure_column));
  p.console.locate(row, col);
}

void keep_line_xoff_hold(Program& p) {
  const State& s = p.s;
  p.serial.hold_output_on_xoff(s.modes.transmit_active && s.modes.xmit_option != "X" && !pacing(s.modes));
}

Next transmit_command(Program& p) {
  p.s.entry.scan_code = scan::alt_t;
  return p.s.modes.transmit_active ? stop_transmit(p) : begin_transmit(p);
}

void reopen_transmit_file(Program& p) {
  p.files.close(transmit_channel);
  p.files.open(transmit_channel, p.s.transfer.transmit_file, FileMode::random, static_cast<int>(record_size));
}

Next start_transmit(Program& p) {
  State& s = p.s;
  if (s.modes.xmit_option == "Y" || s.modes.xmit_option == "Z") {
    if (lrzsz_ready(p, s.modes.xmit_option, true)) return program_transmit(p);
    p.files.close(transmit_channel);
    s.modes.xmit_option.clear();
    return Next::terminal_loop;  // nothing else happens without lrzsz
  }
  const bool xmodem = s.modes.xmit_option == "X";
  s.transfer.transmit_drops = p.serial.carrier_drops();
  s.transfer.transfer_note.clear();
  reopen_transmit_file(p);
  const char* label = xmodem ? "  # of blocks:" : pacing(s.modes) ? "  percent remain:" : "   min. remain:";
  const std::string fixed = std::string(" Transmitting ") + " (ALT-T to terminate)" + label;
  s.entry.status_msg = " Transmitting " + status_spec(s.prompt.last_transmit_spec, status_room - fixed.size()) +
                       " (ALT-T to terminate)" + label;
  show_status_message(p);
  {
    StepGuard guard(p.trace, Step::transmit_read);
    s.transfer.file_length = p.files.length(transmit_channel);
  }
  if (xmodem) {
    const std::int64_t blocks = s.transfer.file_length / record_size + (s.transfer.file_length % record_size != 0);
    show_row25_figure(p, " " + std::to_string(blocks) + " ");
  } else if (s.settings.messages_on) {
    // Never before XMODEM: a waiting receiver would take it for a bad block.
    p.serial.write_line("\r0 '===START OF FILE===\a");
  }
  s.modes.transmit_active = true;
  if (xmodem) return xmodem_transmit(p);
  start_sending(p);
  return Next::terminal_loop;
}

Next transmission_turn(Program& p) {
  State& s = p.s;
  if (s.modes.xmit_option == "X") {
    // An XMODEM transmission left unfinished: the receiver is told (while
    // there is one), then it ends.
    if (!call_lost(p)) p.serial.write(xmodem::cancel_text());
    return stop_transmit(p);
  }
  if (call_lost(p)) {
    s.transfer.transfer_note = carrier_lost_text;
    return stop_transmit(p);
  }
  return send_blocks(p);
}

bool read_transmit_record(Program& p, std::int64_t record, Step step) {
  State& s = p.s;
  std::int64_t length = 0;
  {
    StepGuard guard(p.trace, step);
    s.transfer.record_buffer = p.files.read_record(transmit_channel, static_cast<int>(record));
    length = p.files.length(transmit_channel);  // after the read: what it read was there
  }
  if (length >= std::min(record * record_size, s.transfer.file_length)) return true;
  s.transfer.transfer_note =
      "***" + s.transfer.transmit_file + " shrank to " + std::to_string(length) + " bytes while it was sent";
  print_line(p);
  print_line(p, s.transfer.transfer_note);
  return false;
}

Next stop_transmit(Program& p) {
  State& s = p.s;
  s.modes.transmit_active = false;
  s.modes.xmit_option.clear();
  s.transfer.xoff_hold = false;
  restore_line_format(p);
  p.sound.beep();
  print_line(p);
  print_line(p, "===TRANSMISSION OF FILE " + s.transfer.transmit_file + " TERMINATED===");
  p.files.close(transmit_channel);
  redraw_line25(p);
  // A lost call hears nothing more.
  if (s.settings.messages_on && !call_lost(p)) p.serial.write_line("\r===TRANSMISSION OF FILE  TERMINATED===    \a");
  show_transfer_note(p);
  return Next::terminal_loop;
}

Next end_transmit(Program& p, Confirmed confirmed) {
  State& s = p.s;
  s.modes.transmit_active = false;
  s.modes.xmit_option.clear();
  s.transfer.xoff_hold = false;
  p.sound.beep();
  print_line(p);
  restore_line_format(p);
  if (confirmed == Confirmed::yes) {
    print_line(p, "===END OF FILE " + s.transfer.transmit_file + "===");
  } else {
    print_line(p, "===END OF FILE " + s.transfer.transmit_file + " (not confirmed by the receiver)===");
  }
  p.files.close(transmit_channel);
  redraw_line25(p);
  if (s.settings.messages_on && confirmed == Confirmed::yes && !call_lost(p))
    p.serial.write_line("65529 '===END OF FILE===\a");
  return Next::terminal_loop;
}

}  // namespace ferrule

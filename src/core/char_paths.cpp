#include "core/char_paths.hpp"

#include <array>

#include "core/next.hpp"
#include "core/program.hpp"
#include "core/send_path.hpp"
#include "core/status_line.hpp"
#include "core/text_entry.hpp"
#include "errors/error_trap.hpp"

namespace ferrule {
namespace {

constexpr int xoff_threshold = 128;
constexpr std::size_t text_limit = 255;
constexpr std::size_t print_flush_length = 220;
constexpr char form_feed = 12;

void replace_all(std::string& text, char from, const std::string& to) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == from) {
      out += to;
    } else {
      out += c;
    }
  }
  text = std::move(out);
}

void strip_and_convert(State& s) {
  for (int n = 1; n <= s.settings.strip_count && n <= 3; ++n) {
    if (!s.settings.active_strip(n).empty())
      replace_all(s.received.rx_text, s.settings.active_strip(n)[0], s.settings.active_replace(n).substr(0, 1));
    std::erase(s.received.rx_text, '\0');
  }
}

// Each character of the batch, from rx_pos on, to the screen or into the
// escape sequence; runs of plain characters go to the console in one write.
// True when a sequence is complete: the loop acts on it, then showing goes
// on after it.
bool show_received(Program& p) {
  State& s = p.s;
  const std::string& text = s.received.rx_text;
  // The characters a plain run stops at: each is acted on alone.
  static constexpr auto stops = [] {
    std::array<bool, 256> t{};
    for (const int c : {127, int{State::bs_char}, 27, int{form_feed}}) t[static_cast<std::size_t>(c)] = true;
    return t;
  }();
  auto special = [](char c) { return stops[static_cast<unsigned char>(c)]; };
  bool complete = false;
  while (s.received.rx_pos < text.size()) {
    if (!s.screen.escape.esc_active && !special(text[s.received.rx_pos])) {
      std::size_t end = s.received.rx_pos + 1;
      while (end < text.size() && !special(text[end])) ++end;
      const std::size_t from = s.received.rx_pos;
      s.received.rx_pos = end;
      p.console.write(std::string_view(text).substr(from, end - from));
      continue;
    }
    const char c = text[s.received.rx_pos++];
    if (c == 127) continue;
    if (c == State::bs_char) {
      erase_left(p);
      continue;
    }
    const EscapeEvent event = s.screen.escape.feed(c);
    if (event == EscapeEvent::plain) {
      // A form feed, or the character after a sequence too long to keep.
      if (c == form_feed) {
        clear_from_line(p);
      } else {
        p.console.write(std::string_view(&c, 1));
      }
      continue;
    }
    if (event == EscapeEvent::complete) {
      complete = true;
      break;
    }
  }
  return complete;
}

}  // namespace

void clear_from_line(Program& p) {
  // Rows 1-24 scrolled out whole: blanks in the current colours, row 25
  // keeps every cell it had, its glyphs and colours included.
  p.console.shift_rows(1, Console::rows - 1);
  p.console.locate(1, 1);
}

void append_print_buffer(Program& p, const std::string& text) {
  StepGuard guard(p.trace, Step::print_buffer_append);
  if (p.s.received.print_buffer.size() + text.size() > text_limit) fail(err::string_too_long);
  p.s.received.print_buffer += text;
}

// The owner of its two resume points: the same line again, or return at once.
void print_pending(Program& p) {
  std::string& buffer = p.s.received.print_buffer;
  auto body = [&] {
    StepGuard guard(p.trace, Step::print_pending);
    for (;;) {
      const auto bs = buffer.find(State::bs_char);
      if (bs == std::string::npos || buffer.size() <= 1) break;
      // A backspace with nothing before it has nothing to erase: it goes alone.
      buffer.erase(bs == 0 ? 0 : bs - 1, bs == 0 ? 1 : 2);
    }
    for (auto cr = buffer.find(State::cr_char); cr != std::string::npos; cr = buffer.find(State::cr_char)) {
      const std::string line = buffer.substr(0, cr + 1);
      for (;;) {
        auto resumed = run_owned(p, Owner::print_pending, [&] {
          StepGuard line_guard(p.trace, Step::print_pending_line);
          p.printer.write(line);
        });
        if (!resumed) break;
        if (*resumed == Resume::print_line_again) continue;
        throw ResumeAt{*resumed};  // the return, for the outer run
      }
      buffer.erase(0, cr + 1);
    }
    if (buffer.size() > print_flush_length) {
      p.printer.write(buffer);
      buffer.clear();
    }
  };
  run_owned(p, Owner::print_pending, body);  // either point of its own returns at once
}

void capture_text(Program& p, std::string_view text) {
  if (!p.s.modes.capture_on || text.empty()) return;
  StepGuard guard(p.trace, Step::capture_write);
  p.files.write(capture_channel, text);
}

namespace {

// An XMODEM receiver started before the upload asks with NAK or "C" and then
// waits, so it is the last thing shown; an upload begun soon after takes it.
void note_start_seen(Program& p, std::string_view batch) {
  if (batch.empty()) return;
  std::string& tail = p.s.received.start_seen;
  tail = (tail + std::string(batch.substr(batch.size() - std::min<std::size_t>(2, batch.size()))));
  tail.erase(0, tail.size() - std::min<std::size_t>(2, tail.size()));
  p.s.received.start_seen_at = p.clock.elapsed();
}

// The remote's sz begins with a ZRQINIT header ("**", CAN, "B00"): from
// there on what arrives is rz's, and the terminal shows only what came first.
void take_zmodem_start(Program& p) {
  State& s = p.s;
  static constexpr std::string_view header{
      "**\x18"
      "B00"};
  if (!p.zmodem_autostart || s.modes.capture_on || s.modes.transmit_active) {
    s.received.zmodem_tail.clear();
    return;
  }
  constexpr std::size_t keep = header.size() - 1;  // a header cut by the batch's end
  const std::string_view text = s.received.rx_text;
  if (const auto at = text.find(header); at != std::string_view::npos) {
    s.received.zmodem_start = text.substr(at);
    s.received.rx_text.erase(at);
    s.received.zmodem_tail.clear();
    return;
  }
  // Across the cut: the tail and the batch's first bytes, a few bytes only.
  std::string edge = s.received.zmodem_tail;
  edge += text.substr(0, std::min(keep, text.size()));
  if (const auto at = edge.find(header); at != std::string::npos) {
    s.received.zmodem_start = s.received.zmodem_tail.substr(at) + s.received.rx_text;
    s.received.rx_text.clear();
    s.received.zmodem_tail.clear();
    return;
  }
  if (text.size() >= keep) {
    s.received.zmodem_tail = text.substr(text.size() - keep);
  } else {
    s.received.zmodem_tail += text;
    s.received.zmodem_tail.erase(0, s.received.zmodem_tail.size() - std::min(keep, s.received.zmodem_tail.size()));
  }
}

}  // namespace

Next serial_pass(Program& p, PassFrom from) {
  State& s = p.s;
  if (from == PassFrom::start) {
    StepGuard guard(p.trace, Step::serial_pass);
    if (p.serial.free_space() < xoff_threshold) {
      p.serial.write_flow_control(State::xoff_char);
      s.line.xoff_sent = true;
    }
    if (s.received.rx_pending.empty() && p.serial.nothing_waiting()) return Next::after_batch;
    if (s.modes.split_screen) p.console.locate(s.screen.cur_row, s.screen.cur_col, false);
  }
  if (from == PassFrom::start || from == PassFrom::read) {
    {
      StepGuard guard(p.trace, Step::serial_pass);
      if (!s.received.rx_pending.empty()) {  // text a command took from the line first goes first
        s.received.rx_text = s.received.rx_pending.substr(0, waiting_cap);
        s.received.rx_pending.erase(0, s.received.rx_text.size());
      } else {
        s.received.rx_text = p.serial.read(p.serial.waiting());
      }
      s.received.rx_pos = 0;
    }
    take_zmodem_start(p);
    note_start_seen(p, s.received.rx_text);
    if (s.settings.strip_count > 0) strip_and_convert(s);
    // Should the write fail, the batch is still shown once the capture has ended.
    s.received.rx_capture_failed = true;
    capture_text(p, s.received.rx_text);
    s.received.rx_capture_failed = false;
  }
  if (from == PassFrom::start || from == PassFrom::read || from == PassFrom::captured) {
    if (s.modes.emulate_3101) return Next::ibm3101_text;  // it takes the batch with its line feeds
    // The ANSI terminal moves down at a line feed; the classic reading drops them.
    if (p.emulation == Emulation::classic) std::erase(s.received.rx_text, State::lf_char);
  }
  if (from == PassFrom::show) s.received.rx_pos = 0;
  if (from != PassFrom::end) {
    if (p.emulation == Emulation::ansi) return Next::ansi_text;
    if (show_received(p)) return Next::escape_sequence;
  }
  if (s.modes.split_screen) {
    s.screen.cur_row = p.console.cursor_row();
    s.screen.cur_col = p.console.cursor_col();
    p.console.locate(25, s.screen.split_col, true);
  }
  if (s.modes.printout_on) {
    // The printer gets the same text whichever reading shows it: no line feeds.
    std::string text = s.received.rx_text;
    std::erase(text, State::lf_char);
    append_print_buffer(p, text);
    print_pending(p);
  }
  return Next::after_batch;
}

Next outgoing_text(Program& p, bool typed_key) {
  State& s = p.s;
  // A typed key is one character (extended keys are commands); a key text may be longer.
  const std::string text = typed_key ? s.entry.key_in.text() : s.entry.key_text;
  const bool backspace = typed_key && text == std::string(1, State::bs_char);
  // In split screen the line editor shows the typed text on row 25 itself.
  const bool echo_here = s.settings.echo_on && !s.modes.split_screen;
  if (backspace) {
    --s.screen.margin_count;
    if (echo_here) erase_left(p);
  } else {
    if (s.settings.margin_width > 0) {
      if (text.find(State::cr_char) != std::string::npos) {
        s.screen.margin_count = 0;
      } else {
        s.screen.margin_count += static_cast<int>(text.size());
        if (s.settings.margin_width <= s.screen.margin_count && s.screen.margin_count < s.settings.margin_width + 10)
          p.sound.beep();
      }
    }
    if (echo_here) {
      // DEL shows nothing, as when it comes from the line.
      std::string shown = text;
      std::erase(shown, State::del_char);
      print(p, shown);
    }
  }
  // The text goes out before it is echoed to the printer, so that printer
  // trouble (and the printer buffer's overflow) never swallows a keystroke.
  if (s.modes.split_screen) {
    split_editor(p, text);
  } else {
    send_text(p, backspace ? std::string(1, p.backspace_code) : text);
  }
  if (s.settings.echo_on && s.modes.printout_on) {
    append_print_buffer(p, text);
    print_pending(p);
  }
  return Next::after_send;
}

}  // namespace ferrule

#include "core/char_paths.hpp"

#include "core/program.hpp"
#include "core/status_line.hpp"
#include "core/terminal_loop.hpp"
#include "core/text_entry.hpp"
#include "emulation/escape_sequence.hpp"
#include "errors/error_trap.hpp"

namespace ferrule {
namespace {

constexpr int xoff_threshold = 128;
constexpr std::size_t text_limit = 255;
constexpr std::size_t print_flush_length = 220;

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
  for (int n = 1; n <= s.strip_count && n <= 3; ++n) {
    if (!s.active_strip(n).empty()) replace_all(s.rx_text, s.active_strip(n)[0], s.active_replace(n).substr(0, 1));
    std::erase(s.rx_text, '\0');
  }
}

// Step 9 of the incoming path: each character to the screen or into the
// escape sequence. Runs of plain characters go to the console in one write.
void show_received(Program& p) {
  State& s = p.s;
  std::string run;
  auto flush_run = [&] {
    if (!run.empty()) p.console.write(run);
    run.clear();
  };
  for (std::size_t i = 0; i < s.rx_text.size(); ++i) {
    const char c = s.rx_text[i];
    s.rx_char.assign(1, c);
    if (c == 127) continue;
    if (c == 27) s.esc_active = true;
    if (c == State::bs_char) {
      flush_run();
      erase_left(p);
      continue;
    }
    if (!s.esc_active) {
      run += c;
      continue;
    }
    flush_run();
    {
      StepGuard guard(p, Step::escape_collect);
      if (s.esc_seq.size() >= text_limit) fail(string_too_long);
      s.esc_seq += c;
    }
    const int final_position = escape_final_position(c);
    if (s.esc_seq.size() > 1 && final_position != 0) {
      s.esc_final = final_position;
      switch (process_escape_sequence(p)) {
        case EscapeOutcome::ended:
          s.esc_active = false;
          s.esc_seq.clear();
          break;
        case EscapeOutcome::keep_collecting:
          break;
        case EscapeOutcome::abandoned:
          return;  // the processor emptied rx_text: the rest of the batch is dropped
      }
    }
  }
  flush_run();
}

}  // namespace

void append_print_buffer(Program& p, const std::string& text) {
  StepGuard guard(p, Step::print_buffer_append);
  if (p.s.print_buffer.size() + text.size() > text_limit) fail(string_too_long);
  p.s.print_buffer += text;
}

// The owner of its two resume points: the same line again, or return at once.
void print_pending(Program& p) {
  std::string& buffer = p.s.print_buffer;
  auto body = [&] {
    StepGuard guard(p, Step::print_pending);
    for (;;) {
      const auto bs = buffer.find(State::bs_char);
      if (bs == std::string::npos || buffer.size() <= 1) break;
      // A backspace with nothing before it has nothing to erase: it goes alone.
      buffer.erase(bs == 0 ? 0 : bs - 1, bs == 0 ? 1 : 2);
    }
    for (auto cr = buffer.find(State::cr_char); cr != std::string::npos; cr = buffer.find(State::cr_char)) {
      const std::string line = buffer.substr(0, cr + 1);
      for (;;) {
        auto resumed = run_guarded(p, [&] {
          StepGuard line_guard(p, Step::print_pending_line);
          p.printer.write(line);
        });
        if (!resumed) break;
        if (*resumed == Resume::print_line_again) continue;
        throw ResumeAt{*resumed};
      }
      buffer.erase(0, cr + 1);
    }
    if (buffer.size() > print_flush_length) {
      p.printer.write(buffer);
      buffer.clear();
    }
  };
  auto resumed = run_guarded(p, body);
  if (!resumed || *resumed == Resume::print_pending_return) return;
  throw ResumeAt{*resumed};
}

Next serial_pass(Program& p, PassFrom from) {
  State& s = p.s;
  if (from == PassFrom::start) {
    StepGuard guard(p, Step::serial_pass);
    if (p.serial.free_space() < xoff_threshold) {
      p.serial.write(std::string(1, State::xoff_char));
      s.xoff_sent = true;
    }
    if (p.serial.nothing_waiting()) return Next::after_batch;
    if (s.split_screen) p.console.locate(s.cur_row, s.cur_col, false);
  }
  if (from != PassFrom::show) {
    {
      StepGuard guard(p, Step::serial_pass);
      s.rx_text = p.serial.read(p.serial.waiting());
    }
    if (s.strip_count > 0) strip_and_convert(s);
    if (s.capture_on) p.files.write(capture_channel, s.rx_text);
    // The IBM 3101 emulation takes the batch here once it exists.
  }
  std::erase(s.rx_text, State::lf_char);
  s.rx_len = static_cast<int>(s.rx_text.size());
  show_received(p);
  if (s.split_screen) {
    s.cur_row = p.console.cursor_row();
    s.cur_col = p.console.cursor_col();
    p.console.locate(25, s.split_col, true);
  }
  if (s.printout_on) {
    append_print_buffer(p, s.rx_text);
    print_pending(p);
  }
  return Next::after_batch;
}

Next outgoing_text(Program& p, bool typed_key) {
  State& s = p.s;
  const bool backspace = typed_key && s.key_in == std::string(1, State::bs_char);
  if (backspace) {
    --s.margin_count;
    if (s.echo_on) erase_left(p);
  } else {
    if (s.margin_width > 0) {
      if (s.key_in.find(State::cr_char) != std::string::npos) {
        s.margin_count = 0;
      } else {
        s.margin_count += static_cast<int>(s.key_in.size());
        if (s.margin_width <= s.margin_count && s.margin_count < s.margin_width + 10) p.sound.beep();
      }
    }
    if (s.echo_on) print(p, s.key_in);
  }
  // The text goes out before it is echoed to the printer, so that printer
  // trouble (and the printer buffer's overflow) never swallows a keystroke.
  const std::string text = s.key_in;
  if (s.split_screen) {
    split_editor(p);
  } else {
    p.serial.write(text);
  }
  if (s.echo_on && s.printout_on) {
    append_print_buffer(p, text);
    print_pending(p);
  }
  return Next::after_send;
}

}  // namespace ferrule

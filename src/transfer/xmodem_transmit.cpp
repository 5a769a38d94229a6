// XMODEM transmit, checksum or CRC as the receiver starts it: an owner of
// resume points with its steps as a small loop. The next block is built while
// the last one awaits its answer.
#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "core/program.hpp"
#include "core/serial_line.hpp"
#include "errors/error_trap.hpp"
#include "transfer/line_format.hpp"
#include "transfer/transmit.hpp"
#include "transfer/xmodem.hpp"
#include "transfer/xmodem_block.hpp"
#include "transfer/xmodem_waits.hpp"

namespace ferrule {
namespace {

using namespace std::chrono_literals;
using xmodem::Answer;
using xmodem::Start;

enum class TxStep {
  wait_start,
  send_block,
  wait_answer,
  resend,
  send_end,
  done,
  unconfirmed,     // the end marker went out and no ACK came
  expects_ymodem,  // the receiver answered the end marker with "C"
  cancelled_by_receiver,
  cancel
};

constexpr auto record_size = static_cast<std::int64_t>(xmodem::data_size);
// Ticks with nothing after a "C" that make it a receiver's start.
constexpr int start_quiet_ticks = 2;
// After the answer to what is out, the quiet spell a receiver gets to settle.
constexpr int settle_ticks = 3;
// Characters take ten bits on the line: a start bit, eight data bits, a stop bit.
constexpr double bits_per_character = 10;
// How long before the upload a start seen by the terminal still counts.
constexpr auto start_seen_lasts = 10s;
// What a receiver gets beyond a block's time on the line to answer it before
// the block goes out once more, and the longest wait for that copy's answer.
constexpr std::chrono::nanoseconds answer_margin = 20ms;
constexpr std::chrono::nanoseconds copy_answer_limit = 1s;
// A receiver far away (a call across the network) answers later than a pty:
// the margin grows to three times what its answers took, up to this.
constexpr std::chrono::nanoseconds widest_margin = 3s;

// How long the block just written takes on the line at its nominal rate (ten
// bits a character; a pty and the built-in modem's call have none).
std::chrono::nanoseconds line_time(Program& p) {
  const double bps = p.serial.paced() ? p.serial.line_settings().speed : 0;
  const double seconds = bps > 0 ? static_cast<double>(p.s.xmodem.resend_text.size()) * bits_per_character / bps : 0;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

// When the block just written could have arrived whole and been answered:
// its time on the line, then the margin, widened by the answers seen so far.
std::chrono::nanoseconds copy_window(Program& p) {
  const auto on_line = line_time(p);
  const auto beyond = p.s.xmodem.answer_took > on_line ? p.s.xmodem.answer_took - on_line : std::chrono::nanoseconds{0};
  return on_line + std::clamp(3 * beyond, answer_margin, widest_margin);
}

// The block in hand framed from record_buffer, as the receiver's start asked.
void frame_block_in_hand(Program& p) {
  State& s = p.s;
  std::string_view data = s.transfer.record_buffer;
  if (s.transfer.block_pos > s.transfer.file_length)
    data = data.substr(0, static_cast<std::size_t>(s.transfer.file_length - s.transfer.block_pos + record_size));
  s.xmodem.block_number = s.xmodem.block_count % xmodem::block_numbers;
  s.transfer.block_text = xmodem::frame_block(s.xmodem.block_number, data,
                                              s.xmodem.xmodem_crc ? xmodem::Check::crc : xmodem::Check::checksum);
}

// False when the file shrank under it: the transmission is cancelled.
bool build_block(Program& p) {
  State& s = p.s;
  ++s.xmodem.block_count;
  s.transfer.block_pos += record_size;
  if (!read_transmit_record(p, s.xmodem.block_count, ferrule::Step::xmodem_record_read)) return false;
  frame_block_in_hand(p);
  return true;
}

// The receiver's start decides the block form; the first block is framed again for it.
TxStep begin_with(Program& p, Start start) {
  State& s = p.s;
  switch (start) {
    case Start::checksum:
    case Start::crc:
      s.xmodem.xmodem_crc = start == Start::crc;
      if (s.xmodem.xmodem_crc && s.xmodem.block_count > 0) frame_block_in_hand(p);
      return TxStep::send_block;
    case Start::cancelled:
      return TxStep::cancelled_by_receiver;
    case Start::none:
      break;
  }
  return TxStep::wait_start;
}

// A start the receiver has sent already (it may not send the next for many
// seconds): one the terminal showed in the last ten seconds, or one waiting
// on the line now, begins the upload at once.
TxStep look_for_waiting_start(Program& p) {
  State& s = p.s;
  const std::string seen = std::exchange(s.received.start_seen, {});
  if (!seen.empty() && p.clock.elapsed() - s.received.start_seen_at <= start_seen_lasts) {
    const TxStep next = begin_with(p, xmodem::scan_start(seen));
    if (next != TxStep::wait_start) return next;
  }
  std::string waiting;
  while (!p.serial.nothing_waiting()) waiting += p.serial.read(p.serial.waiting());
  return begin_with(p, xmodem::scan_start(waiting));
}

TxStep wait_for_start(Program& p) {
  State& s = p.s;
  for (;;) {
    const Woke woke = wait_ten_seconds_or_input(p);
    if (woke == Woke::cancel_key) return TxStep::cancel;
    if (woke == Woke::input) {
      std::string text = p.serial.read(p.serial.waiting());
      // A "C" is a start only when nothing follows it: text may arrive in pieces.
      while (xmodem::scan_start(text) == Start::crc) {
        const std::string more = read_burst(p, start_quiet_ticks);
        if (more.empty()) break;
        text = text.substr(text.size() - 1) + more;
      }
      if (s.transfer.abort_request) return TxStep::cancel;
      const TxStep next = begin_with(p, xmodem::scan_start(text));
      if (next != TxStep::wait_start) return next;
      continue;
    }
    count_timeout(p);
    if (s.transfer.abort_request) return TxStep::cancel;
  }
}

TxStep after_ack(Program& p) {
  State& s = p.s;
  s.xmodem.xmodem_errors = 0;
  s.xmodem.error_rounds = 0;
  s.xmodem.timeout_count = 0;
  print_line(p, "- verified ");
  if (!s.xmodem.last_block_sent) return TxStep::send_block;
  if (!s.xmodem.eot_sent) return TxStep::send_end;
  return TxStep::done;
}

// A receiver that drops its input right after its ACK (rx) may have dropped
// the block that followed and waits seconds before it asks again; a block
// not answered within its window goes out once more at once.
void send_extra_copy(Program& p) {
  State& s = p.s;
  s.xmodem.copy_due.reset();
  s.xmodem.extra_copy_sent = true;
  if (!xmodem_call_lost(p)) p.serial.write(s.xmodem.resend_text);
}

// Both copies may be answered: the answer after the first is taken for the
// same block, so that it is never read as the next block's. It is awaited as
// long as the first answer took, with the margin (between the window and a second).
Answer take_answer_to_copy(Program& p) {
  State& s = p.s;
  s.xmodem.extra_copy_sent = false;
  const auto now = p.clock.elapsed();
  const auto wait = std::clamp(now - s.xmodem.block_sent_at + answer_margin, copy_window(p), copy_answer_limit);
  for (;;) {
    const Woke woke = wait_ten_seconds_or_input(p, now + wait);
    if (woke != Woke::input) return Answer::none;
    const Answer answer = xmodem::scan_answer(p.serial.read(p.serial.waiting()));
    if (answer != Answer::none) return answer;
  }
}

TxStep wait_for_answer(Program& p) {
  State& s = p.s;
  s.transfer.abort_request = false;
  start_ten_second_timer(p.s.xmodem, p.clock);
  for (;;) {
    const Woke woke =
        s.xmodem.copy_due ? wait_ten_seconds_or_input(p, *s.xmodem.copy_due) : wait_ten_seconds_or_input(p);
    if (woke == Woke::cancel_key) return TxStep::cancel;
    if (woke == Woke::deadline) {
      send_extra_copy(p);
      continue;
    }
    if (woke == Woke::input) {
      const std::string answer = p.serial.read(p.serial.waiting());
      const auto answered_at = p.clock.elapsed();
      Answer scanned = xmodem::scan_answer(answer);
      if (scanned != Answer::none) s.xmodem.copy_due.reset();
      if (s.xmodem.extra_copy_sent && scanned == Answer::accepted) {
        // The block is in: what the copy got is dropped, unless it is a cancel.
        if (take_answer_to_copy(p) == Answer::cancelled) return TxStep::cancelled_by_receiver;
        // A call that ended after the ACK still had the block: the next step ends it.
        if (s.transfer.abort_request && !xmodem_call_lost(p)) return TxStep::cancel;
      } else if (s.xmodem.extra_copy_sent && scanned == Answer::rejected) {
        // The first copy was spoilt; the second may still have been taken.
        const Answer second = take_answer_to_copy(p);
        if (s.transfer.abort_request && !xmodem_call_lost(p)) return TxStep::cancel;
        if (second != Answer::none) scanned = second;
      }
      switch (scanned) {
        case Answer::accepted:
          // From the first copy, so that a copy sent too soon widens the window.
          if (!s.xmodem.eot_sent) s.xmodem.answer_took = answered_at - s.xmodem.block_sent_at;
          return after_ack(p);
        case Answer::rejected:
          if (++s.xmodem.xmodem_errors > error_limit && !error_pause(p)) return TxStep::cancel;
          return s.xmodem.eot_sent ? TxStep::send_end : TxStep::resend;
        case Answer::cancelled:
          return TxStep::cancelled_by_receiver;
        case Answer::none:
          // A batch receiver asks for its next file's header instead of answering the end.
          if (s.xmodem.eot_sent && xmodem::scan_start(answer) == Start::crc) return TxStep::expects_ymodem;
          continue;
      }
    }
    // Every block was acknowledged but the end was not: the receiver may
    // have the file or not, and that is what the user is told.
    if (s.xmodem.eot_sent) return TxStep::unconfirmed;
    s.xmodem.copy_due.reset();
    s.xmodem.extra_copy_sent = false;
    count_timeout(p);  // counted per block: a re-send does not reset it
    if (s.transfer.abort_request) return TxStep::cancel;
    return TxStep::resend;
  }
}

// A receiver may drop its input right after it answers a block (rx does), and
// the cancel would go with it: the answer to what is out comes first, then
// a short quiet spell.
void let_the_answer_settle(Program& p) {
  if (read_burst(p, one_second_ticks).empty()) return;
  while (!read_burst(p, settle_ticks).empty()) {
  }
}

TxStep run_step(Program& p, TxStep step) {
  State& s = p.s;
  switch (step) {
    case TxStep::wait_start: {
      const TxStep next = wait_for_start(p);
      if (next == TxStep::send_block) s.xmodem.timeout_count = 0;  // the silences of the start are not the block's
      return next;
    }
    case TxStep::send_block:
      if (s.xmodem.block_count == 0) return TxStep::send_end;  // an empty file: the end marker alone
      flush_serial_input(p);
      if (xmodem_call_lost(p)) return TxStep::cancel;  // the answer came just before the call ended
      s.xmodem.resend_text = s.transfer.block_text;
      print(p, "Sending Block #" + number_text(s.xmodem.block_count));
      p.serial.write(s.transfer.block_text);
      s.xmodem.block_sent_at = p.clock.elapsed();
      s.xmodem.copy_due = s.xmodem.block_sent_at + copy_window(p);
      s.xmodem.extra_copy_sent = false;
      if (s.transfer.block_pos < s.transfer.file_length) {
        if (!build_block(p)) return TxStep::cancel;
      } else {
        s.xmodem.last_block_sent = true;
      }
      return TxStep::wait_answer;
    case TxStep::wait_answer:
      return wait_for_answer(p);
    case TxStep::resend:
      if (++s.xmodem.xmodem_errors > error_limit && !error_pause(p)) return TxStep::cancel;
      flush_serial_input(p);
      if (xmodem_call_lost(p)) return TxStep::cancel;
      print_line(p);
      print(p, "***Re-sending block...");
      p.serial.write(s.xmodem.resend_text);
      s.xmodem.copy_due.reset();
      s.xmodem.extra_copy_sent = false;
      return TxStep::wait_answer;
    case TxStep::send_end:
      flush_serial_input(p);
      send_control(p, xmodem::eot);
      s.xmodem.copy_due.reset();
      s.xmodem.extra_copy_sent = false;
      print(p, "***Sending End Marker ");
      s.xmodem.eot_sent = true;
      return TxStep::wait_answer;
    case TxStep::done:
    case TxStep::unconfirmed:
    case TxStep::expects_ymodem:
    case TxStep::cancelled_by_receiver:
    case TxStep::cancel:
      break;
  }
  return step;
}

}  // namespace

Next xmodem_transmit(Program& p) {
  State& s = p.s;
  print_line(p, "===TRANSMIT FILE WITH XMODEM===");
  print_line(p);
  switch_to_8_bits(p);
  s.xmodem.block_number = 0;
  s.xmodem.block_count = 0;
  s.transfer.block_pos = 0;
  s.xmodem.xmodem_errors = 0;
  s.xmodem.error_rounds = 0;
  s.xmodem.last_block_sent = s.xmodem.eot_sent = false;
  s.xmodem.xmodem_crc = s.xmodem.extra_copy_sent = false;
  s.xmodem.answer_took = {};
  s.xmodem.resend_text.clear();
  s.transfer.abort_request = false;
  s.xmodem.timeout_count = 0;

  TxStep step = TxStep::wait_start;
  bool leave_to_loop = false;
  const auto finished = [](TxStep st) {
    return st == TxStep::done || st == TxStep::unconfirmed || st == TxStep::expects_ymodem ||
           st == TxStep::cancelled_by_receiver || st == TxStep::cancel;
  };
  auto first = run_guarded(p, [&] {
    if (s.transfer.file_length == 0) {
      s.xmodem.last_block_sent = true;  // nothing to send but the end marker
    } else if (!build_block(p)) {
      step = TxStep::cancel;
      return;
    }
    print_line(p, "***Holding for Start...");
    start_ten_second_timer(p.s.xmodem, p.clock);
    step = look_for_waiting_start(p);
  });
  if (first) step = TxStep::cancel;
  while (!finished(step)) {
    auto resumed = run_owned(p, Owner::xmodem_transmit,
                             [&] {
                               while (!finished(step)) step = run_step(p, step);
                             },
                             {Resume::terminal_loop});
    if (!resumed) continue;
    switch (*resumed) {
      case Resume::xmodem_transmit_wait:
        // With a block out, its answer is awaited again (silence or a NAK re-sends it).
        step = s.xmodem.resend_text.empty() && !s.xmodem.eot_sent ? TxStep::wait_start : TxStep::wait_answer;
        if (step == TxStep::wait_start) start_ten_second_timer(p.s.xmodem, p.clock);
        break;
      case Resume::xmodem_transmit_cancel:
        step = TxStep::cancel;
        break;
      case Resume::terminal_loop:
        step = TxStep::cancel;
        leave_to_loop = true;
        break;
      default:
        break;
    }
  }

  auto ended = run_guarded(p, [&] {
    if (step == TxStep::cancelled_by_receiver) {
      print_line(p);
      print_line(p, "***Cancelled by Receiver");
    } else if (step == TxStep::cancel && xmodem_call_lost(p)) {
      // Nobody is there to tell: nothing more goes out.
      print_line(p);
      print_line(p, carrier_lost_text);
      s.transfer.transfer_note = carrier_lost_text;
    } else if (step == TxStep::cancel) {
      print_line(p);
      print_line(p, "***Cancelled by Transmitter");
      if (!s.xmodem.resend_text.empty() || s.xmodem.eot_sent) let_the_answer_settle(p);
      send_cancel(p);
    } else if (step == TxStep::expects_ymodem) {
      print_line(p);
      print_line(p, "***The receiver expects YMODEM: use =Y");
    }
    drain_output(p);
  });
  (void)ended;  // the transmission ends whatever the line does now
  Next next = Next::terminal_loop;
  switch (step) {
    case TxStep::done:
      next = end_transmit(p);
      break;
    case TxStep::unconfirmed:
    case TxStep::expects_ymodem:
      next = end_transmit(p, Confirmed::no);
      break;
    default:
      next = stop_transmit(p);
      break;
  }
  return leave_to_loop ? Next::terminal_loop : next;
}

}  // namespace ferrule

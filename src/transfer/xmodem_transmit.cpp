// XMODEM transmit, checksum form: an owner of resume points with its steps as
// a small loop. The next block is built while the last one awaits its answer.
#include <string>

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

using xmodem::Answer;

enum class TxStep { wait_start, send_block, wait_answer, resend, send_end, done, cancelled_by_receiver, cancel };

constexpr std::int64_t record_size = 128;

// False when the file shrank under it: the transmission is cancelled.
bool build_block(Program& p) {
  State& s = p.s;
  ++s.block_count;
  s.block_pos += record_size;
  if (!read_transmit_record(p, s.block_count, ferrule::Step::xmodem_record_read)) return false;
  std::string_view data = s.record_buffer;
  if (s.block_pos > s.file_length)
    data = data.substr(0, static_cast<std::size_t>(s.file_length - s.block_pos + record_size));
  s.block_checksum = xmodem::checksum(data);
  s.block_number = s.block_count % 256;
  s.block_text = xmodem::frame_block(s.block_number, data);
  return true;
}

// An error pause: false when none is left.
bool error_pause(Program& p) {
  State& s = p.s;
  if (s.error_rounds >= 3) return false;
  wait_ticks(p, 10);
  wait_ticks(p, 1);
  s.xmodem_errors = 0;
  ++s.error_rounds;
  return true;
}

// What waits on the line when the wait for the start begins: a NAK there
// already (the receiver may not send the next for many seconds) starts at once.
TxStep look_for_waiting_start(Program& p) {
  std::string waiting;
  while (!p.serial.nothing_waiting()) waiting += p.serial.read(p.serial.waiting());
  switch (xmodem::scan_answer(waiting)) {
    case Answer::rejected:
      return TxStep::send_block;
    case Answer::cancelled:
      return TxStep::cancelled_by_receiver;
    default:
      return TxStep::wait_start;
  }
}

TxStep wait_for_start(Program& p) {
  State& s = p.s;
  for (;;) {
    const Woke woke = wait_ten_seconds_or_input(p);
    if (woke == Woke::cancel_key) return TxStep::cancel;
    if (woke == Woke::input) {
      switch (xmodem::scan_answer(p.serial.read(p.serial.waiting()))) {
        case Answer::rejected:
          return TxStep::send_block;
        case Answer::cancelled:
          return TxStep::cancelled_by_receiver;
        default:
          continue;  // "C" and anything else: checksum blocks only
      }
    }
    count_timeout(p);
    if (s.abort_request) return TxStep::cancel;
  }
}

TxStep after_ack(Program& p) {
  State& s = p.s;
  s.xmodem_errors = 0;
  s.error_rounds = 0;
  s.timeout_count = 0;
  print_line(p, "- verified ");
  if (!s.last_block_sent) return TxStep::send_block;
  if (!s.eot_sent) return TxStep::send_end;
  return TxStep::done;
}

TxStep wait_for_answer(Program& p) {
  State& s = p.s;
  s.abort_request = false;
  start_ten_second_timer(p);
  for (;;) {
    const Woke woke = wait_ten_seconds_or_input(p);
    if (woke == Woke::cancel_key) return TxStep::cancel;
    if (woke == Woke::input) {
      switch (xmodem::scan_answer(p.serial.read(p.serial.waiting()))) {
        case Answer::accepted:
          return after_ack(p);
        case Answer::rejected:
          if (++s.xmodem_errors > 10 && !error_pause(p)) return TxStep::cancel;
          return s.eot_sent ? TxStep::send_end : TxStep::resend;
        case Answer::cancelled:
          return TxStep::cancelled_by_receiver;
        case Answer::none:
          continue;
      }
    }
    // Every block was acknowledged: a receiver that misses its own last ACK
    // is no reason to go on sending the end marker.
    if (s.eot_sent) return TxStep::done;
    count_timeout(p);  // counted per block: a re-send does not reset it
    if (s.abort_request) return TxStep::cancel;
    return TxStep::resend;
  }
}

// A receiver may drop its input right after it answers a block (rx does), and
// the cancel would go with it: the answer to what is out comes first, then
// a short quiet spell.
void let_the_answer_settle(Program& p) {
  if (read_burst(p, 19).empty()) return;
  while (!read_burst(p, 3).empty()) {
  }
}

TxStep run_step(Program& p, TxStep step) {
  State& s = p.s;
  switch (step) {
    case TxStep::wait_start: {
      const TxStep next = wait_for_start(p);
      if (next == TxStep::send_block) s.timeout_count = 0;  // the silences of the start are not the block's
      return next;
    }
    case TxStep::send_block:
      if (s.block_count == 0) return TxStep::send_end;  // an empty file: the end marker alone
      flush_serial_input(p);
      if (xmodem_call_lost(p)) return TxStep::cancel;  // the answer came just before the call ended
      s.resend_text = s.block_text;
      print(p, "Sending Block #" + number_text(s.block_count));
      p.serial.write(s.block_text);
      if (s.block_pos < s.file_length) {
        if (!build_block(p)) return TxStep::cancel;
      } else {
        s.last_block_sent = true;
      }
      return TxStep::wait_answer;
    case TxStep::wait_answer:
      return wait_for_answer(p);
    case TxStep::resend:
      if (++s.xmodem_errors > 10 && !error_pause(p)) return TxStep::cancel;
      flush_serial_input(p);
      if (xmodem_call_lost(p)) return TxStep::cancel;
      print_line(p);
      print(p, "***Re-sending block...");
      p.serial.write(s.resend_text);
      return TxStep::wait_answer;
    case TxStep::send_end:
      flush_serial_input(p);
      send_control(p, xmodem::eot);
      print(p, "***Sending End Marker ");
      s.eot_sent = true;
      return TxStep::wait_answer;
    case TxStep::done:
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
  s.block_number = 0;
  s.block_count = 0;
  s.block_pos = 0;
  s.xmodem_errors = 0;
  s.error_rounds = 0;
  s.last_block_sent = s.eot_sent = false;
  s.resend_text.clear();
  s.abort_request = false;
  s.timeout_count = 0;

  TxStep step = TxStep::wait_start;
  bool leave_to_loop = false;
  const auto finished = [](TxStep st) {
    return st == TxStep::done || st == TxStep::cancelled_by_receiver || st == TxStep::cancel;
  };
  auto first = run_guarded(p, [&] {
    if (s.file_length == 0) {
      s.last_block_sent = true;  // nothing to send but the end marker
    } else if (!build_block(p)) {
      step = TxStep::cancel;
      return;
    }
    print_line(p, "***Holding for Start...");
    start_ten_second_timer(p);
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
        step = s.resend_text.empty() && !s.eot_sent ? TxStep::wait_start : TxStep::wait_answer;
        if (step == TxStep::wait_start) start_ten_second_timer(p);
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
      s.transfer_note = carrier_lost_text;
    } else if (step == TxStep::cancel) {
      print_line(p);
      print_line(p, "***Cancelled by Transmitter");
      if (!s.resend_text.empty() || s.eot_sent) let_the_answer_settle(p);
      send_cancel(p);
    }
    drain_output(p);
  });
  (void)ended;  // the transmission ends whatever the line does now
  const Next next = step == TxStep::done ? end_transmit(p) : stop_transmit(p);
  return leave_to_loop ? Next::terminal_loop : next;
}

}  // namespace ferrule

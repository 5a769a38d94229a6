// XMODEM receive, checksum form: an owner of resume points with its steps as
// a small loop. Each verified block becomes the next 128-byte record of the
// file on the capture channel; the file keeps the sender's filler.
#include <string>

#include "core/program.hpp"
#include "core/serial_line.hpp"
#include "errors/error_trap.hpp"
#include "transfer/line_format.hpp"
#include "transfer/receive.hpp"
#include "transfer/xmodem.hpp"
#include "transfer/xmodem_block.hpp"
#include "transfer/xmodem_waits.hpp"

namespace ferrule {
namespace {

using xmodem::BlockTest;
using xmodem::Collected;

enum class RxStep { start, wait, collect, next, error, end, cancelled_by_transmitter, cancel_by_receiver };

// After a lone EOT or the sender's CANs, a short quiet spell is enough;
// inside a block, four seconds of silence end it short.
constexpr int quiet_ticks_when_decided = 3;
constexpr int quiet_ticks_in_block = four_seconds_ticks;

// Waits for the start of a block: a NAK for every ten seconds without one.
// Returns the first burst that starts a block, or "" with abort_request set.
std::string await_block_start(Program& p) {
  State& s = p.s;
  s.transfer.abort_request = false;
  s.xmodem.timeout_count = 0;
  start_ten_second_timer(p.s.xmodem, p.clock);
  for (;;) {
    std::string burst = read_burst(p);
    check_cancel_key(p);
    if (s.transfer.abort_request) return {};
    const auto starts_block = [](const std::string& b) {
      return !b.empty() && (b[0] == xmodem::soh || b[0] == xmodem::eot || b[0] == xmodem::can);
    };
    if (starts_block(burst)) return burst;
    flush_serial_input(p);
    send_control(p, xmodem::nak);
    // The rest of the period listens: a block that answers the NAK is taken at once.
    for (;;) {
      const Woke woke = wait_ten_seconds_or_input(p);
      if (woke == Woke::cancel_key) return {};
      if (woke == Woke::tick) break;
      burst = p.serial.read(p.serial.waiting());
      if (starts_block(burst)) return burst;
    }
    count_timeout(p);
  }
}

void report(Program& p, const char* what) { print_line(p, std::string(what) + number_field(p.s.xmodem.block_count)); }

// One block's tests and what follows them.
RxStep test_collected(Program& p) {
  State& s = p.s;
  switch (xmodem::sort_collection(s.transfer.block_text)) {
    case Collected::cancel:
    case Collected::lone_can:
      return RxStep::cancelled_by_transmitter;
    case Collected::end:
      return RxStep::end;
    case Collected::empty:
      print_line(p, "***Timeout");
      flush_serial_input(p);
      send_control(p, xmodem::nak);
      return RxStep::wait;
    case Collected::too_long:
      report(p, "**Long  Block in #");
      return RxStep::error;
    case Collected::too_short:
      report(p, "**Short Block in #");
      return RxStep::error;
    case Collected::full:
    case Collected::without_soh:
      break;
  }
  switch (xmodem::test_block(s.transfer.block_text, s.xmodem.block_number)) {
    case BlockTest::soh_error:
      print_line(p, "**Error in SOH");
      s.transfer.block_text.clear();
      send_control(p, xmodem::nak);
      return RxStep::wait;
    case BlockTest::previous_block:
      // Our ACK was lost: acknowledge again, write nothing, go on.
      print_line(p, "**Requesting Next Block");
      send_control(p, xmodem::ack);
      return RxStep::next;
    case BlockTest::number_error:
      report(p, "**Block # Error in #");
      return RxStep::error;
    case BlockTest::complement_error:
      report(p, "**Complement Error in #");
      return RxStep::error;
    case BlockTest::checksum_error:
      report(p, "**Checksum Error in #");
      return RxStep::error;
    case BlockTest::good:
      break;
  }
  print(p, "Received Block #" + number_text(s.xmodem.block_count));
  s.transfer.record_buffer = std::string(xmodem::block_data(s.transfer.block_text));
  {
    // Written before the counters move on: a failed write never shifts the file.
    StepGuard guard(p.trace, ferrule::Step::xmodem_record_write);
    p.files.write_record(capture_channel, s.xmodem.block_count, s.transfer.record_buffer);
  }
  s.xmodem.block_number = (s.xmodem.block_number + 1) % xmodem::block_numbers;
  ++s.xmodem.block_count;
  send_control(p, xmodem::ack);
  print_line(p, "- verified");
  s.xmodem.xmodem_errors = 0;
  s.xmodem.error_rounds = 0;
  return RxStep::next;
}

RxStep run_step(Program& p, RxStep step) {
  State& s = p.s;
  switch (step) {
    case RxStep::start:
      print_line(p, "***Holding for Start...");
      flush_serial_input(p);
      send_control(p, xmodem::nak);
      return RxStep::wait;
    case RxStep::wait: {
      s.transfer.block_text = await_block_start(p);
      return s.transfer.abort_request ? RxStep::cancel_by_receiver : RxStep::collect;
    }
    case RxStep::collect:
      while (s.transfer.block_text.size() <= xmodem::block_size - 1) {
        const int quiet = xmodem::decided_soon(s.transfer.block_text) ? quiet_ticks_when_decided : quiet_ticks_in_block;
        std::string burst = read_burst(p, quiet);
        // The sender's end marker came before its call ended: the file is whole.
        if (s.transfer.abort_request && xmodem_call_lost(p) &&
            xmodem::sort_collection(s.transfer.block_text) == Collected::end)
          return RxStep::end;
        if (s.transfer.abort_request) return RxStep::cancel_by_receiver;
        if (burst.empty()) break;
        s.transfer.block_text += burst;
      }
      return test_collected(p);
    case RxStep::error:
      send_control(p, xmodem::nak);
      if (++s.xmodem.xmodem_errors >= error_limit && !error_pause(p)) return RxStep::cancel_by_receiver;
      return RxStep::next;
    case RxStep::next:
      s.transfer.block_text.clear();
      check_cancel_key(p);
      return s.transfer.abort_request ? RxStep::cancel_by_receiver : RxStep::collect;
    case RxStep::end:
    case RxStep::cancelled_by_transmitter:
    case RxStep::cancel_by_receiver:
      break;
  }
  return step;
}

}  // namespace

Next xmodem_receive(Program& p) {
  State& s = p.s;
  print_line(p, "===RECEIVE FILE WITH XMODEM===");
  print_line(p);
  switch_to_8_bits(p);
  s.transfer.block_text.clear();
  s.xmodem.block_count = 1;
  s.xmodem.block_number = 1;
  s.xmodem.xmodem_errors = 0;
  s.xmodem.error_rounds = 0;
  s.transfer.abort_request = false;

  RxStep step = RxStep::start;
  bool leave_to_loop = false;
  const auto finished = [](RxStep st) {
    return st == RxStep::end || st == RxStep::cancelled_by_transmitter || st == RxStep::cancel_by_receiver;
  };
  while (!finished(step)) {
    auto resumed = run_owned(p, Owner::xmodem_receive,
                             [&] {
                               while (!finished(step)) step = run_step(p, step);
                             },
                             {Resume::terminal_loop});
    if (!resumed) continue;
    switch (*resumed) {
      case Resume::xmodem_receive_wait:
        s.transfer.block_text.clear();
        step = RxStep::wait;
        break;
      case Resume::xmodem_receive_cancel:
        step = RxStep::cancel_by_receiver;
        break;
      case Resume::terminal_loop:
        // The receive cannot go on under the terminal: it is cancelled first.
        step = RxStep::cancel_by_receiver;
        leave_to_loop = true;
        break;
      default:
        break;
    }
  }

  bool received = false;
  const bool lost = xmodem_call_lost(p);
  if (lost) s.transfer.transfer_note = carrier_lost_text;
  auto ended = run_guarded(p, [&] {
    switch (step) {
      case RxStep::end:
        print_line(p, "*** End of File - verified");
        if (!lost) send_control(p, xmodem::ack);
        received = true;
        break;
      case RxStep::cancelled_by_transmitter:
        print_line(p, "*** Cancelled by Transmitter");
        break;
      default:
        if (lost) {
          print_line(p, carrier_lost_text);  // nobody is there to tell
          break;
        }
        print_line(p, "*** Cancelled by Receiver ");
        send_cancel(p);
        discard_until_quiet(p);
        break;
    }
    drain_output(p);
  });
  (void)ended;  // the line's trouble at the very end changes nothing: the receive ends
  const Next next = end_receive(p, received);
  return leave_to_loop ? Next::terminal_loop : next;
}

}  // namespace ferrule

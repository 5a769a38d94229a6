#include "platform/linked_port.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "platform/failure.hpp"

namespace ferrule {

OpenSettings parse_open_string(std::string_view text) {
  auto s = try_parse_open_string(text);
  if (!s) fail(err::bad_file_name, "invalid serial open string");
  return *s;
}

using namespace std::chrono_literals;

// ---- LinkedPort

LinkedPort::~LinkedPort() {
  try {
    close();
  } catch (...) {
    // Nothing sensible to report from a destructor.
  }
  link_.close();  // the link's background work never outlives the buffers it fills
}

void LinkedPort::require_open() const {
  if (!open_) fail(err::bad_file_number, "serial device not open");
}

void LinkedPort::open(std::string_view open_string) {
  if (open_) fail(err::file_already_open, "serial device already open");
  OpenSettings s = parse_open_string(open_string);
  buffers_.clear();
  buffers_.set_xoff_hold(hold_on_xoff_);
  link_.open(s, buffers_);
  settings_ = s;
  line_ = s.line;
  try {
    link_.set_dtr_rts(true, !s.rs);
    wait_for_signals();
  } catch (...) {
    link_.set_dtr_rts(false, false);
    link_.close();
    buffers_.clear();
    throw;
  }
  open_ = true;
}

void LinkedPort::drain_output() {
  // Give up only when the queue stops moving (flow held off for good).
  std::chrono::nanoseconds stalled{0};
  std::size_t last = buffers_.outgoing_size() + link_.unsent();
  while (last > 0) {
    if (stalled >= drain_stall_limit) break;
    auto step = character_time();
    clock_.sleep(step);
    std::size_t now = buffers_.outgoing_size() + link_.unsent();
    stalled = now < last ? std::chrono::nanoseconds{0} : stalled + step;
    last = now;
  }
}

void LinkedPort::reopen(std::string_view open_string) {
  const std::optional<OpenSettings> s = open_ ? try_parse_open_string(open_string) : std::nullopt;
  auto same_except_format = [this](OpenSettings a) {
    a.line = settings_.line;
    a.lf = settings_.lf;
    return a == settings_;
  };
  if (!s || !same_except_format(*s)) {
    close();
    open(open_string);
    return;
  }
  // Bytes already queued go out in the format they were written for.
  drain_output();
  link_.set_format(s->line.data_bits, s->line.parity, s->line.stop_bits);
  link_.set_speed(s->line.speed);
  settings_ = *s;
  line_ = s->line;
}

void LinkedPort::close() {
  if (!open_) return;
  drain_output();
  open_ = false;
  // The link is closed even when the modem lines cannot be dropped.
  std::exception_ptr failure;
  try {
    link_.set_dtr_rts(false, false);
  } catch (...) {
    failure = std::current_exception();
  }
  link_.close();
  buffers_.clear();
  if (failure) std::rethrow_exception(failure);
}

int LinkedPort::waiting() {
  require_open();
  if (buffers_.staged() >= waiting_cap) return waiting_cap;  // without the lock
  return static_cast<int>(std::min<std::size_t>(buffers_.readable(), waiting_cap));
}

int LinkedPort::free_space() {
  require_open();
  return receive_buffer_size - static_cast<int>(buffers_.received());
}

bool LinkedPort::nothing_waiting() {
  require_open();
  return buffers_.nothing_received();
}

std::string LinkedPort::read(int n) {
  require_open();
  buffers_.throw_pending_failure();
  if (n <= 0) return {};
  bool xon_queued = false;
  std::string bytes = buffers_.take_received(static_cast<std::size_t>(n), &xon_queued);
  if (!bytes.empty()) link_.room_ready();
  if (xon_queued) link_.outgoing_ready();
  return bytes;
}

void LinkedPort::write(std::string_view text) {
  require_open();
  if (buffers_.lost()) {
    buffers_.throw_pending_failure();  // said once; later writes are dropped
    return;
  }
  wait_for_signals();
  buffers_.note_written(text);
  if (!settings_.lf) {
    queue(text);
    return;
  }
  std::string expanded;
  expanded.reserve(text.size() + 8);
  for (char c : text) {
    expanded.push_back(c);
    if (c == '\r') expanded.push_back('\n');
  }
  queue(expanded);
}

void LinkedPort::write_flow_control(char byte) {
  require_open();
  if (buffers_.lost()) {
    buffers_.throw_pending_failure();
    return;
  }
  wait_for_signals();
  buffers_.note_written(std::string_view(&byte, 1));
  buffers_.queue_urgent(byte);
  link_.outgoing_ready();
}

int LinkedPort::send_space() {
  require_open();
  if (buffers_.lost()) return send_queue_size;  // writes are dropped: they never wait
  const auto room = static_cast<int>(buffers_.send_room(true));
  return settings_.lf ? room / 2 : room;  // each character may become CR LF
}

void LinkedPort::write_line(std::string_view text) {
  std::string line(text);
  line.push_back('\r');
  write(line);
}

void LinkedPort::queue(std::string_view bytes) {
  // Counted with the drops not yet reached, so that noting them here does not
  // count one the program has not looked at.
  const unsigned drops = buffers_.carrier_drops(true);
  while (!bytes.empty()) {
    if (buffers_.carrier_drops(true) != drops) return;  // the rest was for the call that ended
    std::size_t n = buffers_.queue_outgoing(bytes);
    if (n > 0) {
      bytes.remove_prefix(n);
      link_.outgoing_ready();
      continue;
    }
    // Full: wait until the line takes some of it. Asking for the wake-up and
    // looking at the room are one step, so a byte taken meanwhile still wakes.
    if (buffers_.send_room(true) == 0) link_.wait_for_room(room_wait_step);
  }
}

void LinkedPort::wait_for_signals() {
  struct Wait {
    int ms;
    bool ModemSignals::*present;
    const char* name;
  };
  const Wait waits[] = {{settings_.cs_ms, &ModemSignals::cts, "clear to send"},
                        {settings_.ds_ms, &ModemSignals::dsr, "data set ready"},
                        {settings_.cd_ms, &ModemSignals::cd, "carrier detect"}};
  // Without an option asking for a signal the lines are not even looked at.
  if (settings_.cs_ms <= 0 && settings_.ds_ms <= 0 && settings_.cd_ms <= 0) return;
  constexpr auto step = 10ms;
  std::chrono::milliseconds waited{0};
  for (;;) {
    ModemSignals now = link_.modem_signals();
    bool all_present = true;
    for (const Wait& w : waits) {
      if (w.ms <= 0 || now.*w.present) continue;
      if (waited >= std::chrono::milliseconds(w.ms)) fail(err::device_timeout, std::string(w.name) + " absent");
      all_present = false;
    }
    if (all_present) return;
    clock_.sleep(step);
    waited += step;
  }
}

std::chrono::nanoseconds LinkedPort::character_time() const {
  // Ten bit times, kept between 1 and 20 ms so waits neither spin nor lag.
  auto t = std::chrono::nanoseconds(10'000'000'000LL / std::max(line_.speed, 1));
  return std::clamp<std::chrono::nanoseconds>(t, 1ms, 20ms);
}

void LinkedPort::hold_output_on_xoff(bool on) {
  if (on == hold_on_xoff_) return;
  hold_on_xoff_ = on;
  buffers_.set_xoff_hold(on);
  if (!on && open_) link_.outgoing_ready();
}

void LinkedPort::resume_output() {
  buffers_.release_hold();
  if (open_) link_.outgoing_ready();
}

unsigned LinkedPort::carrier_drops(Drops counted) {
  if (open_) link_.sample_carrier();
  return buffers_.carrier_drops(counted == Drops::received);
}

std::string LinkedPort::take_line_news() { return open_ ? buffers_.take_news() : std::string(); }

bool LinkedPort::line_lost() const { return open_ && buffers_.lost(); }

void LinkedPort::set_line_format(int data_bits, char parity, int stop_bits) {
  require_open();
  link_.set_format(data_bits, parity, stop_bits);
  line_.data_bits = data_bits;
  line_.parity = parity;
  line_.stop_bits = stop_bits;
}

void LinkedPort::set_speed(int baud) {
  require_open();
  link_.set_speed(baud);
  line_.speed = baud;
}

void LinkedPort::set_break(bool on) {
  require_open();
  link_.set_break(on);
}

bool LinkedPort::output_drained() {
  if (!open_) return true;
  return buffers_.outgoing_size() == 0 && link_.unsent() == 0;
}

}  // namespace ferrule

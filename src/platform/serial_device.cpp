#include "platform/serial_device.hpp"

#include <algorithm>
#include <cstring>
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

// ---- LineBuffers

std::size_t LineBuffers::ring_limit() const { return hand_off_ && taking_ ? hand_off_capacity : receive_capacity; }

std::size_t LineBuffers::seen_size() const {
  if (!hand_off_) return ring_size_;
  return std::min(ring_size_, taking_ ? receive_capacity - xoff_room : receive_capacity);
}

void LineBuffers::background_xoff_if_short() {
  if (background_xoff_ && !xoff_outstanding_ && receive_capacity - seen_size() < xoff_room) {
    // Ahead of everything: the link thread is the one that sends, so no send is half done.
    urgent_.insert(urgent_.begin(), xoff);
    xoff_outstanding_ = true;
    xoff_by_program_ = false;
  }
}

std::size_t LineBuffers::receive_room() const {
  std::lock_guard lock(mutex_);
  return ring_limit() - std::min(ring_limit(), ring_size_);
}

void LineBuffers::set_hand_off(bool on) {
  std::lock_guard lock(mutex_);
  hand_off_ = on;
  taking_ = false;
  // Set on an empty ring (at the open); without the hand-off only the first pages are ever touched.
  if (ring_size_ == 0) {
    ring_head_ = 0;
    ring_span_ = on ? hand_off_capacity : receive_capacity;
  }
}

std::uint64_t LineBuffers::taken_mark() const {
  std::lock_guard lock(mutex_);
  return taken_total_;
}

bool LineBuffers::note_stalled(std::uint64_t mark) {
  std::lock_guard lock(mutex_);
  if (!hand_off_ || !taking_ || taken_total_ != mark) return false;
  taking_ = false;
  const bool outstanding = xoff_outstanding_;
  background_xoff_if_short();
  return xoff_outstanding_ && !outstanding;
}

bool LineBuffers::short_unless_stalled() const {
  std::lock_guard lock(mutex_);
  return hand_off_ && taking_ && ring_size_ > receive_capacity - xoff_room;
}

void LineBuffers::ring_append(std::string_view bytes) {
  std::size_t tail = (ring_head_ + ring_size_) % ring_span_;
  const std::size_t first = std::min(bytes.size(), ring_span_ - tail);
  std::memcpy(ring_.data() + tail, bytes.data(), first);
  std::memcpy(ring_.data(), bytes.data() + first, bytes.size() - first);
  ring_size_ += bytes.size();
}

bool LineBuffers::deliver(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  std::size_t room = ring_limit() - std::min(ring_limit(), ring_size_);
  if (bytes.size() > room) {
    overflow_ = true;
    bytes = bytes.substr(0, room);
  }
  ring_append(bytes);
  delivered_total_ += bytes.size();
  bool hold_changed = false;
  if (xoff_hold_) {
    static constexpr char flow_bytes[] = {xoff, xon};
    const auto last = bytes.find_last_of(std::string_view(flow_bytes, 2));
    if (last != std::string_view::npos) {
      const bool held = bytes[last] == xoff;
      hold_changed = held != output_held_;
      output_held_ = held;
    }
  }
  background_xoff_if_short();
  return hold_changed;
}

void LineBuffers::set_background_xoff(bool on) {
  std::lock_guard lock(mutex_);
  background_xoff_ = on;
}

void LineBuffers::set_xoff_hold(bool on) {
  std::lock_guard lock(mutex_);
  xoff_hold_ = on;
  // The hold must go with the mode, because deliver no longer looks for the XON that would end it.
  if (!on) output_held_ = false;
}

void LineBuffers::release_hold() {
  std::lock_guard lock(mutex_);
  output_held_ = false;
}

bool LineBuffers::holds_on_xoff() const {
  std::lock_guard lock(mutex_);
  return xoff_hold_;
}

bool LineBuffers::output_held() const {
  std::lock_guard lock(mutex_);
  return output_held_;
}

void LineBuffers::note_written(std::string_view text) {
  // A flow byte inside a longer text is plain data. After a lone XOFF, xoff_by_program_ stops
  // take_received from sending its own XON when the buffer empties.
  if (text.size() != 1) return;
  std::lock_guard lock(mutex_);
  if (text[0] == xoff) {
    xoff_outstanding_ = true;
    xoff_by_program_ = true;
  } else if (text[0] == xon) {
    xoff_outstanding_ = false;
  }
}

void LineBuffers::report_overflow() {
  std::lock_guard lock(mutex_);
  overflow_ = true;
}

void LineBuffers::report_lost(std::string detail) {
  std::lock_guard lock(mutex_);
  lost_ = true;
  lost_reported_ = false;
  lost_detail_ = detail;
  news_ = "Line lost: " + detail;
  outgoing_.clear();  // nowhere to go
  urgent_.clear();
  // The peeked bytes are gone, so a consume arriving after the loss must not count any as urgent.
  peeked_urgent_ = 0;
}

void LineBuffers::report_back(std::string device) {
  std::lock_guard lock(mutex_);
  // A loss the program has not met yet is forgotten here: no failure is raised for it, and its
  // news is replaced.
  lost_ = lost_reported_ = false;
  news_ = "Line back: " + device;
}

void LineBuffers::carrier_drop_staged() {
  std::lock_guard lock(mutex_);
  outgoing_.clear();  // it was for the call that ended
  ++staged_drops_;
}

void LineBuffers::report_carrier_drop() {
  std::lock_guard lock(mutex_);
  outgoing_.clear();  // it was for the call that ended
  if (staged_drops_ > 0) --staged_drops_;
  // Counted at the device side's next look, even with nothing unread before
  // it: until then what it writes is still dropped, so a write made after
  // its last check cannot reach a modem already back in command state.
  drops_ahead_.push_back(delivered_total_);
}

void LineBuffers::count_reached_drops() {
  while (!drops_ahead_.empty() && drops_ahead_.front() <= taken_total_) {
    drops_ahead_.pop_front();
    ++carrier_drops_;
  }
}

unsigned LineBuffers::carrier_drops(bool ahead_too) {
  std::lock_guard lock(mutex_);
  if (ahead_too) return carrier_drops_ + static_cast<unsigned>(drops_ahead_.size()) + staged_drops_;
  count_reached_drops();
  return carrier_drops_;
}

bool LineBuffers::lost() const {
  std::lock_guard lock(mutex_);
  return lost_;
}

std::string LineBuffers::take_news() {
  std::lock_guard lock(mutex_);
  return std::exchange(news_, {});
}

void LineBuffers::report_fault() {
  std::lock_guard lock(mutex_);
  fault_ = true;
}

void LineBuffers::set_local_flow_control(bool on) {
  std::lock_guard lock(mutex_);
  local_flow_control_ = on;
}

std::string LineBuffers::take_flow_control() {
  std::lock_guard lock(mutex_);
  if (!local_flow_control_) return {};
  return std::exchange(urgent_, {});
}

std::size_t LineBuffers::outgoing_size() const {
  std::lock_guard lock(mutex_);
  return (local_flow_control_ ? 0 : urgent_.size()) + (output_held_ ? 0 : outgoing_.size());
}

std::string LineBuffers::peek_outgoing(std::size_t max) {
  std::lock_guard lock(mutex_);
  peeked_urgent_ = local_flow_control_ ? 0 : std::min(max, urgent_.size());
  if (output_held_) return urgent_.substr(0, peeked_urgent_);
  return urgent_.substr(0, peeked_urgent_) + outgoing_.substr(0, max - peeked_urgent_);
}

bool LineBuffers::consume_outgoing(std::size_t n) {
  std::lock_guard lock(mutex_);
  // The program may have added flow-control bytes since the peek; they come
  // after the ones peeked, so only those are taken from urgent_.
  const std::size_t urgent = std::min(n, peeked_urgent_);
  urgent_.erase(0, urgent);
  peeked_urgent_ -= urgent;
  const std::size_t queued = std::min(n - urgent, outgoing_.size());
  outgoing_.erase(0, queued);
  // True means a sender that found the queue full should be woken. Urgent bytes free no room in
  // outgoing_, and the request is used up by one answer.
  if (queued == 0 || !room_wanted_) return false;
  room_wanted_ = false;
  return true;
}

std::size_t LineBuffers::received() const {
  std::lock_guard lock(mutex_);
  return seen_size();
}

bool LineBuffers::nothing_received() {
  std::lock_guard lock(mutex_);
  count_reached_drops();
  return ring_size_ == 0;
}

std::size_t LineBuffers::readable() {
  std::lock_guard lock(mutex_);
  count_reached_drops();
  if (drops_ahead_.empty()) return ring_size_;
  return static_cast<std::size_t>(drops_ahead_.front() - taken_total_);
}

std::string LineBuffers::take_received(std::size_t n, bool* xon_queued) {
  std::lock_guard lock(mutex_);
  n = std::min(n, ring_size_);
  // A read never runs past a carrier drop: the drop is seen between the two.
  if (!drops_ahead_.empty()) n = std::min<std::size_t>(n, drops_ahead_.front() - taken_total_);
  std::string out(n, '\0');
  const std::size_t first = std::min(n, ring_span_ - ring_head_);
  std::memcpy(out.data(), ring_.data() + ring_head_, first);
  std::memcpy(out.data() + first, ring_.data(), n - first);
  ring_head_ = (ring_head_ + n) % ring_span_;
  ring_size_ -= n;
  taken_total_ += n;
  // It keeps up once it has taken the ring down to half a receive buffer.
  if (n > 0 && ring_size_ <= receive_capacity / 2) taking_ = true;
  count_reached_drops();
  const bool release = xoff_outstanding_ && !xoff_by_program_ && ring_size_ == 0;
  if (release) {
    urgent_.push_back(xon);  // the program never took the pause over: release it here
    xoff_outstanding_ = false;
  }
  if (xon_queued) *xon_queued = release;
  return out;
}

std::size_t LineBuffers::queue_outgoing(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (lost_) return bytes.size();  // dropped: the line is gone
  // Written before the device side has read up to a carrier drop: meant for
  // the call that ended, and never for the modem's command interpreter.
  if (!drops_ahead_.empty() || staged_drops_ > 0) return bytes.size();
  if (output_held_) {
    outgoing_.append(bytes);
    return bytes.size();
  }
  // An empty queue takes up to twice its size in one piece, so that a block
  // a little longer than the queue (an XMODEM block) goes out as one write.
  const std::size_t limit = outgoing_.empty() ? 2 * send_capacity : send_capacity;
  std::size_t n = std::min(bytes.size(), limit - std::min(limit, outgoing_.size()));
  outgoing_.append(bytes.substr(0, n));
  return n;
}

void LineBuffers::queue_urgent(char byte) {
  std::lock_guard lock(mutex_);
  if (!lost_) urgent_.push_back(byte);
}

std::size_t LineBuffers::send_room(bool wake_on_room) {
  std::lock_guard lock(mutex_);
  const std::size_t room = send_capacity - std::min(send_capacity, outgoing_.size());
  if (room == 0 && wake_on_room) room_wanted_ = true;
  return room;
}

// Raises at most one failure a call: overflow, then fault, then loss. Each mark is updated before
// the throw, so one event is not raised twice. lost_ itself stays set, because later writes must
// still be dropped.
void LineBuffers::throw_pending_failure() {
  std::unique_lock lock(mutex_);
  if (overflow_) {
    overflow_ = false;
    lock.unlock();
    fail(err::comm_buffer_overflow, "receive buffer overflow");
  }
  if (fault_) {
    fault_ = false;
    lock.unlock();
    fail(err::device_io_error, "receive fault on the serial line");
  }
  if (lost_ && !lost_reported_) {
    lost_reported_ = true;
    std::string detail = lost_detail_;
    lock.unlock();
    fail(err::device_io_error, detail);
  }
}

void LineBuffers::clear() {
  std::lock_guard lock(mutex_);
  ring_head_ = ring_size_ = 0;
  carrier_drops_ += static_cast<unsigned>(drops_ahead_.size());
  drops_ahead_.clear();
  staged_drops_ = 0;  // the link's closing reports them
  taken_total_ = delivered_total_;
  outgoing_.clear();
  urgent_.clear();
  peeked_urgent_ = 0;
  room_wanted_ = false;
  overflow_ = fault_ = false;
  background_xoff_ = xoff_outstanding_ = xoff_by_program_ = false;
  local_flow_control_ = false;
  hand_off_ = taking_ = false;
  ring_span_ = receive_capacity;
  xoff_hold_ = output_held_ = false;
  lost_ = lost_reported_ = false;
  lost_detail_.clear();
  news_.clear();
}

// ---- CarrierMarks

bool CarrierMarks::follow(bool carrier, std::size_t staged, LineBuffers* buffers) {
  const bool fell = carrier_ && !carrier;
  carrier_ = carrier;
  if (!fell) return false;
  marks_.push_back(staged);
  if (!buffers) return false;
  if (staged > 0) buffers->carrier_drop_staged();
  return delivered(0, *buffers);
}

bool CarrierMarks::delivered(std::size_t n, LineBuffers& buffers) {
  bool reported = false;
  for (std::size_t& m : marks_) m -= std::min(m, n);
  while (!marks_.empty() && marks_.front() == 0) {
    marks_.pop_front();
    buffers.report_carrier_drop();
    reported = true;
  }
  return reported;
}

void CarrierMarks::discard(LineBuffers* buffers) {
  if (buffers)
    for (std::size_t i = 0; i < marks_.size(); ++i) buffers->report_carrier_drop();
  marks_.clear();
}

// ---- SerialDevice

SerialDevice::~SerialDevice() {
  // close can rethrow a failure to drop the modem lines, and an exception leaving a destructor
  // would end the program.
  try {
    close();
  } catch (...) {
    // Nothing sensible to report from a destructor.
  }
  link_.close();  // the link's background work never outlives the buffers it fills
}

void SerialDevice::require_open() const {
  if (!open_) fail(err::bad_file_number, "serial device not open");
}

void SerialDevice::open(std::string_view open_string) {
  if (open_) fail(err::file_already_open, "serial device already open");
  OpenSettings s = parse_open_string(open_string);
  buffers_.clear();
  buffers_.set_xoff_hold(hold_on_xoff_);
  link_.open(s.adapter, LineSettings{s.speed, s.data_bits, s.parity, s.stop_bits, s.pe, s.cd}, buffers_);
  settings_ = s;
  format_ = LineFormat{s.data_bits, s.parity, s.stop_bits, s.speed};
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

void SerialDevice::drain_output() {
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

void SerialDevice::reopen(std::string_view open_string) {
  const std::optional<OpenSettings> s = open_ ? try_parse_open_string(open_string) : std::nullopt;
  auto same_except_format = [this](OpenSettings a) {
    a.speed = settings_.speed;
    a.parity = settings_.parity;
    a.data_bits = settings_.data_bits;
    a.stop_bits = settings_.stop_bits;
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
  link_.set_format(s->data_bits, s->parity, s->stop_bits);
  link_.set_speed(s->speed);
  settings_ = *s;
  format_ = LineFormat{s->data_bits, s->parity, s->stop_bits, s->speed};
}

void SerialDevice::close() {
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

int SerialDevice::waiting() {
  require_open();
  return static_cast<int>(std::min<std::size_t>(buffers_.readable(), waiting_cap));
}

int SerialDevice::free_space() {
  require_open();
  return receive_buffer_size - static_cast<int>(buffers_.received());
}

bool SerialDevice::nothing_waiting() {
  require_open();
  return buffers_.nothing_received();
}

std::string SerialDevice::read(int n) {
  require_open();
  buffers_.throw_pending_failure();
  if (n <= 0) return {};
  bool xon_queued = false;
  std::string bytes = buffers_.take_received(static_cast<std::size_t>(n), &xon_queued);
  if (!bytes.empty()) link_.room_ready();
  if (xon_queued) link_.outgoing_ready();
  return bytes;
}

void SerialDevice::write(std::string_view text) {
  require_open();
  if (buffers_.lost()) {
    buffers_.throw_pending_failure();  // said once; later writes are dropped
    return;
  }
  wait_for_signals();
  // Noted only after the signals are there, so a time-out leaves the pause state alone.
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

void SerialDevice::write_flow_control(char byte) {
  require_open();
  if (buffers_.lost()) {
    buffers_.throw_pending_failure();
    return;
  }
  wait_for_signals();
  buffers_.note_written(std::string_view(&byte, 1));
  // Going round queue() means a full or held outgoing_ cannot delay this byte; only the modem
  // signals can.
  buffers_.queue_urgent(byte);
  link_.outgoing_ready();
}

int SerialDevice::send_space() {
  require_open();
  if (buffers_.lost()) return send_queue_size;  // writes are dropped: they never wait
  const auto room = static_cast<int>(buffers_.send_room(true));
  // With 5 places free this gives 2.
  return settings_.lf ? room / 2 : room;  // each character may become CR LF
}

void SerialDevice::write_line(std::string_view text) {
  std::string line(text);
  line.push_back('\r');
  write(line);
}

void SerialDevice::queue(std::string_view bytes) {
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

void SerialDevice::wait_for_signals() {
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
  // All limits run from the same start, not one after another: with CS 1000 and DS 2000, a missing
  // CS fails after 1000 ms and a missing DS alone after 2000. The signals asked for must be
  // present in the same pass.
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

std::chrono::nanoseconds SerialDevice::character_time() const {
  // Ten bit times, kept between 1 and 20 ms so waits neither spin nor lag.
  auto t = std::chrono::nanoseconds(10'000'000'000LL / std::max(format_.baud, 1));
  // 300 baud gives 33.3 ms, cut to 20; 9600 gives about 1.04 ms; 19200 gives 0.52 ms, raised to 1.
  return std::clamp<std::chrono::nanoseconds>(t, 1ms, 20ms);
}

void SerialDevice::hold_output_on_xoff(bool on) {
  if (on == hold_on_xoff_) return;
  // Kept apart from the buffers because their clear forgets the mode; the next open applies it
  // again.
  hold_on_xoff_ = on;
  buffers_.set_xoff_hold(on);
  if (!on && open_) link_.outgoing_ready();
}

void SerialDevice::resume_output() {
  buffers_.release_hold();
  if (open_) link_.outgoing_ready();
}

unsigned SerialDevice::carrier_drops(Drops counted) {
  if (open_) link_.sample_carrier();
  return buffers_.carrier_drops(counted == Drops::received);
}

std::string SerialDevice::take_line_news() { return open_ ? buffers_.take_news() : std::string(); }

bool SerialDevice::line_lost() const { return open_ && buffers_.lost(); }

void SerialDevice::set_line_format(int data_bits, char parity, int stop_bits) {
  require_open();
  // The link goes first, so if it throws, format_ still describes the old setting.
  link_.set_format(data_bits, parity, stop_bits);
  format_.data_bits = data_bits;
  format_.parity = parity;
  format_.stop_bits = stop_bits;
}

void SerialDevice::set_speed(int baud) {
  require_open();
  link_.set_speed(baud);
  // character_time works from this value, so the pace of the drain in close follows the new speed.
  format_.baud = baud;
}

void SerialDevice::set_break(bool on) {
  require_open();
  link_.set_break(on);
}

bool SerialDevice::output_drained() {
  // A closed device counts as drained instead of failing as the setters above do.
  if (!open_) return true;
  return buffers_.outgoing_size() == 0 && link_.unsent() == 0;
}

}  // namespace ferrule

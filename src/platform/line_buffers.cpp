#include "platform/line_buffers.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/failure.hpp"

namespace ferrule {

// ---- SpinningMutex

SpinningMutex::SpinningMutex() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
#ifdef PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
#endif
  pthread_mutex_init(&mutex_, &attr);
  pthread_mutexattr_destroy(&attr);
}

// ---- LineBuffers

std::size_t LineBuffers::ring_limit() const { return hand_off_ && taking_ ? hand_off_capacity : receive_capacity; }

std::size_t LineBuffers::seen_size() const {
  const std::size_t held = ring_size_ + staged();
  if (!hand_off_) return held;
  return std::min(held, taking_ ? receive_capacity - xoff_room : receive_capacity);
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
    note_failure();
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
  note_failure();
}

void LineBuffers::report_lost(std::string detail) {
  std::lock_guard lock(mutex_);
  lost_ = true;
  lost_reported_ = false;
  note_failure();
  lost_detail_ = detail;
  news_ = "Line lost: " + detail;
  outgoing_.clear();  // nowhere to go
  urgent_.clear();
  peeked_urgent_ = 0;
}

void LineBuffers::report_back(std::string device) {
  std::lock_guard lock(mutex_);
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
  // Counted at the port side's next look, even with nothing unread before
  // it: until then what it writes is still dropped, so a write made after
  // its last check cannot reach a modem already back in command state.
  drops_ahead_.push_back(delivered_total_);
}

void LineBuffers::count_reached_drops() {
  // Staged bytes are not yet the program's: a drop after them is not reached.
  const std::uint64_t reached = taken_total_ - staged();
  while (!drops_ahead_.empty() && drops_ahead_.front() <= reached) {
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
  note_failure();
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
  if (queued == 0 || !room_wanted_) return false;
  room_wanted_ = false;
  return true;
}

std::size_t LineBuffers::received() const {
  std::lock_guard lock(mutex_);
  return seen_size();
}

bool LineBuffers::nothing_received() {
  if (staged() > 0) return false;
  std::lock_guard lock(mutex_);
  count_reached_drops();
  return ring_size_ == 0;
}

std::size_t LineBuffers::readable() {
  std::lock_guard lock(mutex_);
  count_reached_drops();
  // A stage never runs past a carrier drop: its bytes come first.
  if (drops_ahead_.empty()) return staged() + ring_size_;
  return staged() + static_cast<std::size_t>(drops_ahead_.front() - taken_total_);
}

std::string LineBuffers::take_received(std::size_t n, bool* xon_queued) {
  if (xon_queued) *xon_queued = false;
  if (staged() > 0) {
    // Served from the stage: the ring and the link are not touched.
    n = std::min(n, staged());
    std::string out(stage_.data() + stage_pos_, n);
    set_stage(stage_pos_ + n, stage_end_);
    if (staged() == 0) {
      std::lock_guard lock(mutex_);
      release_if_empty(xon_queued);
    }
    return out;
  }
  std::lock_guard lock(mutex_);
  // A read never runs past a carrier drop: the drop is seen between the two.
  const std::size_t before_drop =
      drops_ahead_.empty() ? ring_size_ : std::min<std::size_t>(ring_size_, drops_ahead_.front() - taken_total_);
  n = std::min(n, before_drop);
  // One lock for several passes while the program keeps up.
  const std::size_t stage = hand_off_ && taking_ && n > 0 ? std::min(before_drop, stage_capacity) : 0;
  std::string out;
  auto copy_out = [&](char* to, std::size_t count) {
    const std::size_t first = std::min(count, ring_span_ - ring_head_);
    std::memcpy(to, ring_.data() + ring_head_, first);
    std::memcpy(to + first, ring_.data(), count - first);
  };
  if (stage > n) {
    copy_out(stage_.data(), stage);
    out.assign(stage_.data(), n);
    set_stage(n, stage);
    n = stage;
  } else {
    out.resize(n);
    copy_out(out.data(), n);
  }
  ring_head_ = (ring_head_ + n) % ring_span_;
  ring_size_ -= n;
  taken_total_ += n;
  // It keeps up once it has taken the ring down to half a receive buffer.
  if (n > 0 && ring_size_ <= receive_capacity / 2) taking_ = true;
  count_reached_drops();
  release_if_empty(xon_queued);
  return out;
}

void LineBuffers::release_if_empty(bool* xon_queued) {
  const bool release = xoff_outstanding_ && !xoff_by_program_ && ring_size_ == 0 && staged() == 0;
  if (release) {
    urgent_.push_back(xon);  // the program never took the pause over: release it here
    xoff_outstanding_ = false;
  }
  if (xon_queued) *xon_queued = release;
}

std::size_t LineBuffers::queue_outgoing(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (lost_) return bytes.size();  // dropped: the line is gone
  // Written before the port side has read up to a carrier drop: meant for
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

void LineBuffers::throw_pending_failure() {
  if (!failure_pending_.load(std::memory_order_acquire)) return;
  std::unique_lock lock(mutex_);
  failure_pending_.store(false, std::memory_order_relaxed);
  // Each failure is thrown alone: the flag stays up for the ones after it.
  const bool more = (overflow_ ? 1 : 0) + (fault_ ? 1 : 0) + (lost_ && !lost_reported_ ? 1 : 0) > 1;
  if (more) note_failure();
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
  set_stage(0, 0);
  failure_pending_.store(false, std::memory_order_relaxed);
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

}  // namespace ferrule

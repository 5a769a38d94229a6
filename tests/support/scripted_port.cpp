/*
 * Simulates a serial line in virtual time. Bytes for the program queue in line_ and a receiver
 * moves them into the port's buffers, while a transmitter takes outgoing bytes into sent_, one
 * character time for each byte. Each mover schedules its next step while it has work and otherwise
 * stops until an event such as room_ready or outgoing_ready starts it again. Sent text is matched
 * against the expected rules in order, and their answers come back through send.
 */
#include "support/scripted_port.hpp"

#include "platform/clock.hpp"
#include "platform/failure.hpp"

namespace ferrule::fake {

ScriptedLink::ScriptedLink(VirtualWorld& world) : world_(world) {
  // The world may keep this callback longer than the link lives, so it tests the weak pointer
  // before it touches any member.
  std::weak_ptr<int> alive = alive_;
  world_.add_pending_source([alive, this] {
    if (alive.expired()) return false;
    // Bytes still on the line and bytes delivered but not yet read both count as pending.
    return !line_.empty() || (buffers_ && buffers_->received() > 0);
  });
}

ScriptedLink::~ScriptedLink() = default;

template <class F>
void ScriptedLink::later(Time delay, F f) {
  // Used for the byte movers: besides the link's life it checks the generation, so a step
  // scheduled before an open or close does nothing after it. The life check comes first because
  // generation_ is itself a member.
  std::weak_ptr<int> alive = alive_;
  unsigned generation = generation_;
  world_.after(delay, [alive, generation, this, f] {
    if (!alive.expired() && generation == generation_) f();
  });
}

Time ScriptedLink::character_time() const {
  // Start bit, data bits, parity bit if there is one, and stop bits. For 8N1 at 9600 that is 1 + 8
  // + 0 + 1 = 10 bits, or 1,041,666 ns; a speed of zero counts as 1 and so cannot divide by zero.
  int bits = 1 + settings_.data_bits + (settings_.parity == 'N' ? 0 : 1) + settings_.stop_bits;
  return Time(static_cast<std::int64_t>(bits) * 1'000'000'000 / std::max(settings_.speed, 1));
}

ScriptedLink::Rule& ScriptedLink::expect(std::string text) {
  Rule rule;
  rule.expected = std::move(text);
  rules_.push_back(std::move(rule));
  return rules_.back();
}

void ScriptedLink::send(std::string bytes) {
  if (!buffers_) return;  // nobody listening
  line_.insert(line_.end(), bytes.begin(), bytes.end());
  start_receiver();
}

void ScriptedLink::send_at(Time when, std::string bytes) {
  // Not tied to a generation, unlike the movers: the bytes arrive even if the port was reopened
  // meanwhile, and are dropped if it is closed at that moment.
  std::weak_ptr<int> alive = alive_;
  world_.at(when, [alive, this, bytes = std::move(bytes)] {
    if (!alive.expired()) send(bytes);
  });
}

void ScriptedLink::set_signals(ModemSignals s) {
  signals_ = s;
  // The count of bytes still on the line goes along, and receive_one reports each delivery, so the
  // change can keep its place behind bytes sent earlier.
  if (buffers_ && watch_carrier_) carrier_marks_.follow(s.cd, line_.size(), buffers_);
}

void ScriptedLink::set_signals_at(Time when, ModemSignals s) {
  std::weak_ptr<int> alive = alive_;
  world_.at(when, [alive, this, s] {
    if (!alive.expired()) set_signals(s);
  });
}

void ScriptedLink::inject_overflow() {
  if (buffers_) buffers_->report_overflow();
}

void ScriptedLink::inject_fault() {
  if (buffers_) buffers_->report_fault();
}

void ScriptedLink::hang_up(std::string detail) {
  if (buffers_) buffers_->report_lost(std::move(detail));
}

void ScriptedLink::come_back(std::string device) {
  if (buffers_) buffers_->report_back(std::move(device));
}

void ScriptedLink::hold_output(bool held) {
  output_held_ = held;
  // transmit_one stops without rescheduling while output is held, so the release has to start it
  // again.
  if (!held) start_transmitter();
}

void ScriptedLink::hold_output_at(Time when, bool held) {
  std::weak_ptr<int> alive = alive_;
  world_.at(when, [alive, this, held] {
    if (!alive.expired()) hold_output(held);
  });
}

bool ScriptedLink::all_rules_matched() const {
  for (const Rule& r : rules_)
    if (!r.matched) return false;
  return true;
}

std::string ScriptedLink::unmatched_rules() const {
  std::string out;
  for (const Rule& r : rules_)
    if (!r.matched) out += "\"" + r.expected + "\" ";
  return out;
}

void ScriptedLink::open(const OpenSettings& settings, LineBuffers& buffers) {
  const int adapter = settings.adapter;
  // The range is checked before adapter is used as an index.
  if (adapter < 1 || adapter > 3 || !present_[adapter]) fail(err::device_unavailable);
  if (fail_open_) {
    // Cleared before failing, so one request refuses one open.
    fail_open_ = false;
    fail(err::device_unavailable, open_failure_);
  }
  settings_ = settings.line;
  watch_carrier_ = settings.cd;
  buffers_ = &buffers;
  // Steps from an earlier opening are void from here on, so clearing the two flags below cannot
  // leave two movers running in one direction.
  ++generation_;
  receiving_ = transmitting_ = false;
  line_.clear();
  carrier_marks_.follow(signals_.cd, 0, nullptr);
  note("open");
}

void ScriptedLink::close() {
  ++generation_;  // cancels the byte movers in flight
  // Needs the buffers, so it comes before the pointer is cleared.
  carrier_marks_.discard(buffers_);
  buffers_ = nullptr;
  receiving_ = transmitting_ = false;
  line_.clear();
  break_ = false;
  note("close");
}

void ScriptedLink::set_format(int data_bits, char parity, int stop_bits) {
  settings_.data_bits = data_bits;
  settings_.parity = parity;
  settings_.stop_bits = stop_bits;
  note("format " + std::to_string(data_bits) + parity + std::to_string(stop_bits));
}

void ScriptedLink::set_speed(int baud) {
  settings_.speed = baud;
  note("speed " + std::to_string(baud));
}

void ScriptedLink::set_break(bool on) {
  break_ = on;
  note(on ? "break 1" : "break 0");
}

void ScriptedLink::set_dtr_rts(bool dtr, bool rts) {
  if (dtr != dtr_) note(dtr ? "dtr 1" : "dtr 0");
  if (rts != rts_) note(rts ? "rts 1" : "rts 0");
  dtr_ = dtr;
  rts_ = rts;
}

void ScriptedLink::outgoing_ready() { start_transmitter(); }
void ScriptedLink::room_ready() { start_receiver(); }

void ScriptedLink::wait_for_room(std::chrono::nanoseconds at_most) {
  world_.at_wait(Wait::clock);
  world_.note_idle();
  // Ends early when there is room, or when an event closes the port during the wait and no room
  // can come.
  world_.advance_until([this] { return !buffers_ || buffers_->send_room(false) > 0; }, world_.now() + at_most);
}

void ScriptedLink::start_receiver() {
  // One step at a time: a second one in flight would double the line's rate.
  if (receiving_ || !buffers_ || line_.empty() || buffers_->receive_room() == 0) return;
  receiving_ = true;
  later(character_time(), [this] { receive_one(); });
}

void ScriptedLink::receive_one() {
  receiving_ = false;
  if (!buffers_ || line_.empty()) return;
  if (buffers_->receive_room() == 0) return;  // held on the line until the program reads
  if (buffers_->deliver(std::string(1, line_.front()))) start_transmitter();
  line_.pop_front();
  carrier_marks_.delivered(1, *buffers_);
  start_receiver();
}

void ScriptedLink::start_transmitter() {
  if (transmitting_ || output_held_ || !buffers_ || buffers_->outgoing_size() == 0) return;
  transmitting_ = true;
  later(character_time(), [this] { transmit_one(); });
}

void ScriptedLink::transmit_one() {
  transmitting_ = false;
  // The hold may have begun while this character was under way; the byte then stays in the
  // outgoing buffer.
  if (!buffers_ || output_held_) return;
  std::string byte = buffers_->peek_outgoing(1);
  if (byte.empty()) return;
  buffers_->consume_outgoing(1);
  sent_ += byte;
  check_rules();
  if (on_sent_) on_sent_(byte[0]);
  start_transmitter();
}

void ScriptedLink::check_rules() {
  for (Rule& r : rules_) {
    if (r.matched) continue;
    // Only the first rule not yet matched is considered.
    if (sent_.find(r.expected, window_start_) == std::string::npos) return;
    r.matched = true;
    // The next rule sees only bytes sent after this match: two rules for "AT" need "ATAT", not one
    // "AT" for both.
    window_start_ = sent_.size();
    if (!r.answer.empty()) {
      // Ticks to nanoseconds: after_ticks equal to ticks_per_second gives one second.
      auto delay = Time(static_cast<std::int64_t>(r.after_ticks * 1e9 / ticks_per_second));
      std::weak_ptr<int> alive = alive_;
      world_.after(delay, [alive, this, answer = r.answer] {
        if (!alive.expired()) send(answer);
      });
    }
    // At most one rule matches for each byte sent.
    return;
  }
}

}  // namespace ferrule::fake

/*
 * Runs a modem and its far side on virtual time, with no real sockets. The network half turns a
 * dial into scripted events tied to one call and records what happened; the link half moves one
 * byte at a time between the port's buffers and the modem. Almost every event on the link ends in
 * pump(), which reads the socket, carries out the modem's actions, queues its output and rearms
 * the timers. Peer callbacks come from world events or from the remote_ calls, not from inside
 * connect() or hang_up(), so pump() may call those freely.
 */
#include "support/fake_modem_port.hpp"

#include <algorithm>
#include <chrono>

#include "platform/clock.hpp"
#include "platform/failure.hpp"

namespace ferrule::fake {

// ---- FakeNetwork

std::string FakeNetwork::Call::received_text() const {
  if (mode == DialMode::raw) return received;
  std::string text;
  const auto byte = [&](std::size_t i) -> unsigned char {
    // Past the end this reads as 0, so a sequence cut off at the end of the recording needs no
    // checks of its own.
    return i < received.size() ? static_cast<unsigned char>(received[i]) : 0;
  };
  for (std::size_t i = 0; i < received.size(); ++i) {
    const unsigned char c = byte(i);
    if (c == telnet::iac) {
      const unsigned char verb = byte(i + 1);
      if (verb == telnet::iac) {
        text += '\xff';
        ++i;
      } else if (verb >= telnet::will && verb <= telnet::dont) {
        // Three bytes in all: two are skipped here and the loop's own step takes the third.
        i += 2;
      } else if (verb == telnet::sb) {
        while (i + 1 < received.size() && !(byte(i) == telnet::iac && byte(i + 1) == telnet::se)) ++i;
        // The scan stops on the closing IAC; this moves to SE and the loop steps past it.
        ++i;
      } else {
        ++i;
      }
    } else if (c == '\r' && i + 1 < received.size() && received[i + 1] == '\0') {
      text += '\r';
      ++i;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

// Runs f only if the network still exists and the call is still the newest and not ended. After a
// redial, an event for call 0 finds 0 + 1 != 2 and is dropped, so a script never leaks into the
// next call. Calls are named by index because push_back may move them.
template <class F>
void FakeNetwork::later(std::size_t call, Time delay, F f) {
  std::weak_ptr<int> alive = alive_;
  world_.after(delay, [alive, this, call, f] {
    if (alive.expired() || call + 1 != calls_.size() || calls_[call].ended_at) return;
    f();
  });
}

FakeNetwork::Call* FakeNetwork::current() {
  if (calls_.empty() || calls_.back().ended_at) return nullptr;
  return &calls_.back();
}

void FakeNetwork::connect(Peer& peer, const std::string& host, int port, DialMode mode) {
  hang_up();  // one call at a time
  peer_ = &peer;
  Call call;
  call.host = host;
  call.port = port;
  call.mode = mode;
  call.dialed = world_.now();
  calls_.push_back(std::move(call));
  // The call is recorded before any outcome is known, so failed attempts show up in calls() too.
  const std::size_t n = calls_.size() - 1;
  const std::string where = host + ":" + std::to_string(port);

  const auto script = hosts_.find({host, port});
  if (script == hosts_.end()) {
    later(n, 0ns, [this, n, host] {
      calls_[n].ended_at = world_.now();
      peer_->failed(LinkFailure::no_such_host, "no such host " + host);
    });
    return;
  }
  const Host& h = script->second;
  Host::Answer answer{Outcome::connected, 200ms};
  if (!h.answers.empty()) {
    std::size_t& dialled = dials_[{host, port}];
    // With two answers, dials 0, 1 and 2 get answers 0, 1 and 1. The count belongs to host and
    // port together.
    answer = h.answers[std::min(dialled, h.answers.size() - 1)];
    ++dialled;
  }
  // No event is scheduled: the call stays open, but not up, until hang_up() ends it.
  if (answer.outcome == Outcome::never_answers) return;
  if (answer.outcome != Outcome::connected) {
    LinkFailure why = LinkFailure::refused;
    std::string reason = "refused by " + where;
    if (answer.outcome == Outcome::unreachable) {
      why = LinkFailure::unreachable;
      reason = where + " unreachable";
    } else if (answer.outcome == Outcome::network_down) {
      why = LinkFailure::network_down;
      reason = "network down";
    } else if (answer.outcome == Outcome::no_such_host) {
      why = LinkFailure::no_such_host;
      reason = "no such host " + host;
    }
    later(n, answer.after, [this, n, why, reason] {
      // The end is stamped before the peer hears of it, so a redial made in response starts from a
      // finished call.
      calls_[n].ended_at = world_.now();
      peer_->failed(why, reason);
    });
    return;
  }
  later(n, answer.after, [this, n, sends = h.sends, close_after = h.close_after] {
    // Must precede peer_->connected(): the link sends its telnet offers from there, and send()
    // drops bytes for a call that is not up.
    calls_[n].connected_at = world_.now();
    for (const auto& send : sends) later(n, send.first, [this, bytes = send.second] { peer_->data(bytes); });
    if (close_after) later(n, *close_after, [this] { remote_close(); });
    peer_->connected();
  });
}

void FakeNetwork::send(std::string_view wire) {
  if (Call* call = current(); call && call->up()) call->received += wire;
}

void FakeNetwork::send_break() {
  if (Call* call = current(); call && call->up()) ++call->breaks;
}

// The peer is not told, since it is the side hanging up. Setting ended_at also disarms what the
// script still had waiting for this call.
void FakeNetwork::hang_up() {
  if (Call* call = current()) call->ended_at = world_.now();
}

void FakeNetwork::remote_send(std::string bytes) {
  if (Call* call = current(); call && call->up()) peer_->data(std::move(bytes));
}

void FakeNetwork::remote_close() {
  Call* call = current();
  if (!call || !call->up()) return;
  call->ended_at = world_.now();
  call->closed_by_remote = true;
  peer_->closed();
}

// ---- FakeModemLink

FakeModemLink::FakeModemLink(VirtualWorld& world) : world_(world), network_(world) {
  std::weak_ptr<int> alive = alive_;
  // Bytes on the line or unread in the receive buffer count as pending work for the world.
  world_.add_pending_source([alive, this] {
    if (alive.expired()) return false;
    return !to_terminal_.empty() || (buffers_ && buffers_->received() > 0);
  });
  modem_.set_dtr(false, now_ms());  // no port open yet
}

FakeModemLink::~FakeModemLink() = default;

void FakeModemLink::wait_for_room(std::chrono::nanoseconds at_most) {
  world_.at_wait(Wait::clock);
  world_.note_idle();
  // A closed port also ends the wait, as no room will ever come.
  world_.advance_until([this] { return !buffers_ || buffers_->send_room(false) > 0; }, world_.now() + at_most);
}

// Each open and close changes the generation, so a byte mover scheduled under the old one does
// nothing when its time comes.
template <class F>
void FakeModemLink::later(Time delay, F f) {
  std::weak_ptr<int> alive = alive_;
  unsigned generation = generation_;
  world_.after(delay, [alive, generation, this, f] {
    if (!alive.expired() && generation == generation_) f();
  });
}

void FakeModemLink::set_phonebook(Phonebook book) {
  modem_ = HayesModem(std::move(book));
  // The new modem knows nothing of the line, so the current settings are given to it again.
  modem_.set_line_rate(settings_.speed);
  modem_.set_data_bits(settings_.data_bits);
  if (!buffers_) modem_.set_dtr(false, now_ms());
}

ModemTime FakeModemLink::now_ms() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(world_.now()).count();
}

Time FakeModemLink::character_time() const {
  int bits = 1 + settings_.data_bits + (settings_.parity == 'N' ? 0 : 1) + settings_.stop_bits;
  // Start bit, data, parity if used, and stop bits: 8N1 is 10 bits, so at 2400 baud a byte takes
  // 4,166,666 ns. The max keeps a speed of zero from dividing by zero.
  return Time(static_cast<std::int64_t>(bits) * 1'000'000'000 / std::max(settings_.speed, 1));
}

void FakeModemLink::open(const OpenSettings& settings, LineBuffers& buffers) {
  // Checked before anything changes, so a refused open leaves the link as it was.
  if (settings.adapter != 1) fail(err::device_unavailable);
  settings_ = settings.line;
  buffers_ = &buffers;
  ++generation_;
  receiving_ = transmitting_ = false;
  to_terminal_.clear();
  modem_.set_line_rate(settings.line.speed);
  modem_.set_data_bits(settings.line.data_bits);
}

void FakeModemLink::close() {
  ++generation_;  // cancels the byte movers in flight
  carrier_marks_.discard(buffers_);
  buffers_ = nullptr;
  receiving_ = transmitting_ = false;
  to_terminal_.clear();
}

void FakeModemLink::set_format(int data_bits, char parity, int stop_bits) {
  settings_.data_bits = data_bits;
  settings_.parity = parity;
  settings_.stop_bits = stop_bits;
  modem_.set_data_bits(data_bits);
}

void FakeModemLink::set_speed(int baud) {
  settings_.speed = baud;
  modem_.set_line_rate(baud);
}

void FakeModemLink::set_break(bool on) {
  // Only the start of a break reaches the modem; ending it has no effect.
  if (!on) return;
  modem_.send_break(now_ms());
  pump();
}

void FakeModemLink::set_dtr_rts(bool dtr, bool /*rts*/) {
  modem_.set_dtr(dtr, now_ms());
  pump();
}

void FakeModemLink::connected() {
  std::string offers;
  codec_.open(offers);
  network_.send(offers);
  modem_.link_connected(now_ms());
  pump();
}

void FakeModemLink::failed(LinkFailure why, std::string reason) {
  modem_.link_failed(why, reason, now_ms());
  pump();
}

void FakeModemLink::data(std::string bytes) {
  socket_ += bytes;
  pump();
}

void FakeModemLink::closed() {
  remote_closed_ = true;
  pump();
}

void FakeModemLink::pump() {
  const ModemTime now = now_ms();
  // The socket is read only while the modem takes data and the line to the
  // terminal is free, so a slow line holds the remote back.
  if (!socket_.empty() && modem_.wants_network_data() && to_terminal_.empty()) {
    std::string for_terminal, answers;
    // The exchange empties the socket in the same step, so no byte is decoded twice. Negotiation
    // replies go straight back to the network and do not reach the modem.
    codec_.receive(std::exchange(socket_, {}), for_terminal, answers);
    network_.send(answers);
    modem_.from_network(for_terminal, now);
  }
  // The end of the stream comes after its data; in online-command state the
  // modem drops what it holds anyway.
  if (remote_closed_ && (socket_.empty() || modem_.state() == HayesModem::State::online_command)) {
    remote_closed_ = false;
    socket_.clear();
    // The fall comes before the modem's NO CARRIER, after what it said before.
    take_modem_output();
    modem_.link_closed(now);
    carrier_marks_.follow(modem_.carrier(), to_terminal_.size(), buffers_);
  }
  for (const ModemAction& a : modem_.take_actions()) {
    switch (a.kind) {
      case ModemAction::Kind::dial:
        // Telnet state belongs to one connection, so each dial starts a new codec, and leftovers
        // of the last call are cleared with it.
        codec_ = TelnetCodec(a.mode == DialMode::raw ? TelnetCodec::Mode::raw : TelnetCodec::Mode::telnet);
        socket_.clear();
        remote_closed_ = false;
        network_.connect(*this, a.host, a.port, a.mode);
        break;
      case ModemAction::Kind::hang_up:
        network_.hang_up();
        socket_.clear();
        remote_closed_ = false;
        break;
      case ModemAction::Kind::answer:
        break;  // no calls come in here; the modem's S7 ends the wait
      case ModemAction::Kind::send: {
        std::string wire;
        codec_.send(a.data, wire);
        network_.send(wire);
        break;
      }
      case ModemAction::Kind::send_break: {
        std::string wire;
        codec_.send_break(wire);
        network_.send(wire);
        network_.send_break();
        break;
      }
    }
  }
  take_modem_output();
  // Done after the output is queued, so a carrier change is placed behind the bytes now waiting,
  // such as the CONNECT text.
  carrier_marks_.follow(modem_.carrier(), to_terminal_.size(), buffers_);
  schedule_deadline();
  start_receiver();
}

void FakeModemLink::take_modem_output() {
  const std::string out = modem_.take_to_terminal();
  if (buffers_) to_terminal_.insert(to_terminal_.end(), out.begin(), out.end());  // lost while closed
}

void FakeModemLink::schedule_deadline() {
  const auto next = modem_.next_deadline();
  // An armed event at or before the deadline rearms when it fires.
  if (!next || (deadline_armed_ && *deadline_armed_ <= *next)) return;
  deadline_armed_ = *next;
  std::weak_ptr<int> alive = alive_;
  world_.at(std::chrono::milliseconds(*next), [alive, this, at = *next] {
    if (alive.expired()) return;
    // An earlier deadline may have been armed since. With 80 armed and then 50, the event at 80
    // must not clear a mark that is no longer its own.
    if (deadline_armed_ == at) deadline_armed_.reset();
    modem_.tick(now_ms());
    pump();
  });
}

void FakeModemLink::start_receiver() {
  // One byte is in flight at a time. A full receive buffer stops the chain, and room_ready()
  // starts it again.
  if (receiving_ || !buffers_ || to_terminal_.empty() || buffers_->receive_room() == 0) return;
  receiving_ = true;
  later(character_time(), [this] { receive_one(); });
}

void FakeModemLink::receive_one() {
  receiving_ = false;
  if (!buffers_ || to_terminal_.empty()) return;
  if (buffers_->receive_room() == 0) return;  // held on the line until the program reads
  if (buffers_->deliver(std::string(1, to_terminal_.front()))) start_transmitter();
  to_terminal_.pop_front();
  carrier_marks_.delivered(1, *buffers_);
  if (to_terminal_.empty()) {
    pump();  // the socket may be read again
  } else {
    start_receiver();
  }
}

void FakeModemLink::start_transmitter() {
  if (transmitting_ || !buffers_ || buffers_->outgoing_size() == 0) return;
  transmitting_ = true;
  later(character_time(), [this] { transmit_one(); });
}

void FakeModemLink::transmit_one() {
  transmitting_ = false;
  if (!buffers_) return;
  // The byte stays in the outgoing queue for its whole time on the line, which lets unsent()
  // report 0. If the queue was emptied meanwhile, the chain ends here.
  std::string byte = buffers_->peek_outgoing(1);
  if (byte.empty()) return;
  buffers_->consume_outgoing(1);
  sent_ += byte;
  modem_.from_terminal(byte, now_ms());
  pump();
  start_transmitter();
}

}  // namespace ferrule::fake

// The receive buffer and send queue a serial port shares with the link
// that moves its bytes, and the carrier marks of a link that stages them.
#pragma once

#include <pthread.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

namespace ferrule {

// A mutex that spins a moment before it sleeps. The two threads that share
// the line's buffers hold it only for a copy: sleeping in the kernel and
// being woken for each clash cost more than the wait itself.
class SpinningMutex {
 public:
  SpinningMutex();
  ~SpinningMutex() { pthread_mutex_destroy(&mutex_); }
  SpinningMutex(const SpinningMutex&) = delete;
  SpinningMutex& operator=(const SpinningMutex&) = delete;
  void lock() { pthread_mutex_lock(&mutex_); }
  void unlock() { pthread_mutex_unlock(&mutex_); }
  bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }

 private:
  pthread_mutex_t mutex_;
};

// The receive buffer and the send queue, shared by the program's thread and
// the link's background work; every member locks.
class LineBuffers {
 public:
  // What the program sees as its receive buffer.
  static constexpr std::size_t receive_capacity = 4096;
  // With the hand-off on, what the ring holds while the program keeps up.
  static constexpr std::size_t hand_off_capacity = 4 * receive_capacity;
  static constexpr std::size_t send_capacity = 128;
  // Below this much room the remote is asked to pause (XOFF), as the program does.
  static constexpr std::size_t xoff_room = 128;
  static constexpr char xoff = '\x13', xon = '\x11';

  // Background flow control, for a link whose line has no other: deliver()
  // sends XOFF ahead of the queue once the room falls below xoff_room, unless
  // one is outstanding; the XON that answers it is the program's own when the
  // program sent XOFF meanwhile, else take_received() queues it once the
  // buffer is empty.
  void set_background_xoff(bool on);
  // For a link that reads in large pieces (a tty): once the program keeps up
  // (a take left half a receive buffer or less), and while it keeps taking,
  // the ring holds up to hand_off_capacity, and what lies beyond the receive
  // buffer is to the program what the kernel would hold: it sees its buffer
  // short of xoff_room at most. Before that, and once the link finds it
  // stalled (see note_stalled) until it keeps up again, the ring holds no
  // more than the receive buffer and the program sees that as full as it is.
  void set_hand_off(bool on);
  // Taken so far, for note_stalled().
  std::uint64_t taken_mark() const;
  // The link waited while the buffer the program sees was short of
  // xoff_room: when nothing was taken since `mark`, the program is stalled,
  // and a background XOFF goes ahead of the queue as deliver() would send
  // it. True when that XOFF was queued.
  bool note_stalled(std::uint64_t mark);
  // Whether the buffer the program sees is short of xoff_room without the
  // program being found stalled yet: the link looks again a moment later.
  bool short_unless_stalled() const;
  // The program wrote `text`: a lone XOFF or XON is its flow control.
  void note_written(std::string_view text);
  // While on, an XOFF among the received bytes holds the send queue (flow-
  // control bytes still go) until an XON comes or release_hold(); a write
  // meanwhile is queued whole, so the writer never waits on the hold.
  void set_xoff_hold(bool on);
  void release_hold();
  bool output_held() const;
  bool holds_on_xoff() const;

  // Link side.
  std::size_t receive_room() const;
  // Bytes beyond the room are lost and reported as an overflow at the next
  // read. True when an XOFF or XON among them held or released the send
  // queue: what the link may send has changed.
  bool deliver(std::string_view bytes);
  void report_overflow();
  void report_fault();
  // The line is gone (hung up, unplugged): `detail` names the device and why.
  void report_lost(std::string detail);
  // The same device is open again with the settings in force.
  void report_back(std::string device);
  // For a link that acts on the program's own XOFF and XON itself (the
  // built-in modem): while on, they are not among what waits to go out, and
  // take_flow_control() hands them over instead.
  void set_local_flow_control(bool on);
  std::string take_flow_control();
  // A watched carrier fell after the bytes delivered so far: the port
  // side counts it once it has taken those bytes, never before. What waits
  // in the send queue was for the call that ended and is dropped, and so is
  // what is written until the port side has counted the fall.
  void report_carrier_drop();
  // A fall the link has seen but holds behind bytes it has not delivered
  // yet: from now on the send queue is dropped as above, so nothing written
  // meanwhile reaches a modem already back in command state. Its
  // report_carrier_drop() follows once those bytes are delivered.
  void carrier_drop_staged();
  // What waits to go out: flow-control bytes first, then the send queue.
  std::size_t outgoing_size() const;
  std::string peek_outgoing(std::size_t max);
  // n bytes of the last peek went out. True when the port asked to hear of
  // room in the send queue and now there is some (the link wakes its idle).
  bool consume_outgoing(std::size_t n);

  // Port side.
  std::size_t received() const;
  // Nothing received waits; a look that reaches a carrier drop with nothing before it counts it.
  bool nothing_received();
  // What may be taken in one piece: the bytes up to the next carrier drop.
  std::size_t readable();
  // Carrier drops the port side has reached, since the buffers were made
  // (clear() counts the ones still ahead, with the bytes it drops).
  // `ahead_too`: the ones among the bytes not yet taken as well.
  unsigned carrier_drops(bool ahead_too = false);
  // `xon_queued`, when given, tells whether the take emptied the buffer and
  // queued the XON that answers a background XOFF. While the program keeps
  // up with a hand-off, a take moves up to stage_capacity bytes out of the
  // ring at once, and the takes after it are served from those without the
  // lock; they still count as received until the program has taken them.
  std::string take_received(std::size_t n, bool* xon_queued = nullptr);
  static constexpr std::size_t stage_capacity = receive_capacity / 2;
  // Of those, the bytes the program has not taken yet: at least that many
  // can be taken without the lock. Only the port side writes the stage; the
  // link reads how much it holds.
  std::size_t staged() const { return staged_.load(std::memory_order_relaxed); }
  // Up to send_capacity minus what is queued (twice send_capacity into an
  // empty queue), from the front of `bytes`; returns how many.
  std::size_t queue_outgoing(std::string_view bytes);
  // A flow-control byte: ahead of the queue and outside its capacity, so it
  // never waits behind text.
  void queue_urgent(char byte);
  // Room left in the send queue; when there is none and `wake_on_room`, the
  // next byte the link takes from the queue is reported by consume_outgoing().
  std::size_t send_room(bool wake_on_room);
  // Throws the failure reported since the last call: 69 before 57; a lost
  // line once, as 57 with its detail.
  void throw_pending_failure();
  bool lost() const;
  // What became of the line since the last call: "" or the news.
  std::string take_news();
  void clear();

 private:
  // Appends and takes by copy under the lock, never a byte at a time, so
  // the link holds the lock only for as long as a memcpy.
  void ring_append(std::string_view bytes);
  // Under the lock: the most the ring holds now, and what the program sees.
  std::size_t ring_limit() const;
  std::size_t seen_size() const;
  void background_xoff_if_short();
  // Under the lock, after a take: the XON that answers a background XOFF once nothing is held.
  void release_if_empty(bool* xon_queued);
  void set_stage(std::size_t pos, std::size_t end) {
    stage_pos_ = pos;
    stage_end_ = end;
    staged_.store(end - pos, std::memory_order_relaxed);
  }
  void note_failure() { failure_pending_.store(true, std::memory_order_release); }

  mutable SpinningMutex mutex_;
  std::array<char, hand_off_capacity> ring_{};  // the receive buffer
  std::size_t ring_head_ = 0;                   // where its oldest byte is
  std::size_t ring_size_ = 0;
  std::size_t ring_span_ = receive_capacity;  // how much of ring_ is in use
  std::string outgoing_;
  std::string urgent_;             // XOFF / XON, sent before outgoing_
  std::size_t peeked_urgent_ = 0;  // how much of urgent_ the last peek returned
  bool room_wanted_ = false;
  bool overflow_ = false;
  bool fault_ = false;
  bool lost_ = false;
  bool lost_reported_ = false;
  std::string lost_detail_;
  std::string news_;
  bool xoff_hold_ = false;
  bool output_held_ = false;
  bool background_xoff_ = false;
  bool xoff_outstanding_ = false;
  bool xoff_by_program_ = false;
  bool local_flow_control_ = false;
  bool hand_off_ = false;
  // With the hand-off on: the program keeps up (see set_hand_off).
  bool taking_ = false;
  std::uint64_t delivered_total_ = 0;      // bytes ever put into the ring
  std::uint64_t taken_total_ = 0;          // bytes ever taken from it or cleared
  std::deque<std::uint64_t> drops_ahead_;  // a drop after this many bytes delivered in all
  unsigned carrier_drops_ = 0;
  unsigned staged_drops_ = 0;  // seen by the link, not yet reported
  void count_reached_drops();  // under the lock
  std::array<char, stage_capacity> stage_{};
  std::size_t stage_pos_ = 0;  // the port side's only
  std::size_t stage_end_ = 0;
  std::atomic<std::size_t> staged_{0};
  // A failure waits for throw_pending_failure(): a take looks at it without the lock.
  std::atomic<bool> failure_pending_{false};
};

// For a link that stages received bytes before they reach the buffers: the
// carrier's falls kept in their place among those bytes.
class CarrierMarks {
 public:
  // The carrier as it is now, with `staged` bytes not yet delivered; a fall
  // with none staged is reported to `buffers` at once (then true).
  bool follow(bool carrier, std::size_t staged, LineBuffers* buffers);
  // How many of `staged` bytes may be delivered in one piece.
  std::size_t deliverable(std::size_t staged) const { return marks_.empty() ? staged : marks_.front(); }
  // `n` staged bytes went to `buffers`; the drops now reached are reported.
  // True when one was.
  bool delivered(std::size_t n, LineBuffers& buffers);
  // The staged bytes are dropped (the port closes): their drops still count.
  void discard(LineBuffers* buffers);

 private:
  bool carrier_ = false;
  std::deque<std::size_t> marks_;  // staged bytes before each drop
};

}  // namespace ferrule

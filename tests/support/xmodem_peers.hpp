// XMODEM peers on the scripted line, answering what the program sends in
// virtual time: a sender that a receive is tested against and a receiver for
// a transmission. Each records what it heard, with the time.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.hpp"
#include "support/program_rig.hpp"
#include "transfer/xmodem_block.hpp"

namespace ferrule::fake {

inline Time ticks(double n) { return Time(static_cast<std::int64_t>(n * 1e9 / ticks_per_second)); }

// Bytes of every value, in an order that is not a simple count.
inline std::string all_byte_values(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i * 37 + i / 256) & 0xFF));
  return s;
}

// The source padded to a multiple of 128 with the filler.
inline std::string padded(std::string s) {
  s.append((128 - s.size() % 128) % 128, xmodem::filler);
  return s;
}

struct Heard {
  Time when;
  char byte;
};

// Each NAK asks for the block in hand (the first starts the upload), each ACK
// moves on to the next; EOT follows the last block; the ACK of the EOT ends it.
class XmodemSender {
 public:
  XmodemSender(ProgramRig& rig, const std::string& file) : rig_(rig) {
    for (std::size_t k = 0; k * 128 < file.size(); ++k)
      blocks_.push_back(xmodem::frame_block(static_cast<int>(k + 1), file.substr(k * 128, 128)));
    rig_.serial.link().on_sent([this](char c) { hear(c); });
  }
  ~XmodemSender() { rig_.serial.link().on_sent({}); }

  // What goes on the line for block `index` (from 0) the `n`-th time it is sent.
  std::function<std::string(std::size_t index, int n, const std::string& framed)> shape;
  Time delay{0};            // before every answer
  bool answer_naks = true;  // false: silent after the first block asks
  bool mute = false;        // only listens

  const std::vector<Heard>& heard() const { return heard_; }
  std::string heard_bytes() const {
    std::string s;
    for (const Heard& h : heard_) s.push_back(h.byte);
    return s;
  }
  int count(char c) const {
    int n = 0;
    for (const Heard& h : heard_) n += h.byte == c;
    return n;
  }
  bool finished() const { return finished_; }
  Time eot_time() const { return eot_time_; }

 private:
  void hear(char c) {
    heard_.push_back({rig_.world.now(), c});
    if (finished_ || mute) return;
    if (c == xmodem::can) {
      finished_ = true;
    } else if (c == xmodem::nak && (answer_naks || !started_)) {
      started_ = true;
      send_current();
    } else if (c == xmodem::ack && started_) {
      if (eot_sent_) {
        finished_ = true;
        return;
      }
      ++next_;
      send_current();
    }
  }
  void send_current() {
    if (next_ >= blocks_.size()) {
      eot_sent_ = true;
      eot_time_ = rig_.world.now() + delay;
      emit(std::string(1, xmodem::eot));
      return;
    }
    const int n = ++sends_[next_];
    emit(shape ? shape(next_, n, blocks_[next_]) : blocks_[next_]);
  }
  void emit(std::string bytes) {
    if (bytes.empty()) return;
    if (delay == Time{0}) {
      rig_.serial.send(std::move(bytes));
    } else {
      rig_.serial.send_at(rig_.world.now() + delay, std::move(bytes));
    }
  }

  ProgramRig& rig_;
  std::vector<std::string> blocks_;
  std::size_t next_ = 0;
  std::map<std::size_t, int> sends_;
  bool started_ = false, eot_sent_ = false, finished_ = false;
  Time eot_time_{0};
  std::vector<Heard> heard_;
};

// Sends NAK to start, ACKs every good block (a repeated one too) and NAKs the
// rest; ACKs the EOT. The answer to a block can be replaced. A start that
// ends with "C" asks for CRC blocks, which are then tested as such.
class XmodemReceiver {
 public:
  explicit XmodemReceiver(ProgramRig& rig) : rig_(rig) {
    rig_.serial.link().on_sent([this](char c) { hear(c); });
  }
  ~XmodemReceiver() { rig_.serial.link().on_sent({}); }

  void start(Time at, std::string text = std::string(1, xmodem::nak)) {
    rig_.world.at(at, [this, text] {
      if (!text.empty() && text.back() == xmodem::crc_start) crc_ = true;
    });
    rig_.serial.send_at(at, std::move(text));
  }

  // The answer to block `n` (from 1, not wrapping) each time it arrives and
  // passes its tests: "" for silence. Only an ACK takes it. Default ACK.
  std::function<std::string(int n, const std::string& block)> answer;
  // The answer to the `n`-th EOT (from 1); default ACK.
  std::function<std::string(int n)> answer_eot;
  // True for a block `n` whose first copy is lost as rx loses it when it
  // drops its input right after an ACK: nothing is answered, and a NAK
  // follows `flush_wait` later unless the block came meanwhile.
  std::function<bool(int n)> drops_first_copy;
  Time flush_wait = 5s;
  Time delay{0};  // before every answer

  const std::string& data() const { return data_; }
  int blocks_seen() const { return blocks_seen_; }
  int eots() const { return eots_; }
  const std::vector<std::string>& blocks() const { return blocks_; }
  const std::vector<Heard>& heard() const { return heard_; }
  std::string heard_bytes() const {
    std::string s;
    for (const Heard& h : heard_) s.push_back(h.byte);
    return s;
  }
  bool crc() const { return crc_; }

 private:
  xmodem::BlockTest test(const std::string& block) const {
    if (!crc_) return xmodem::test_block(block, expected_ & 0xFF);
    const auto n = static_cast<unsigned char>(block[1]);
    if (n == ((expected_ + 255) & 0xFF)) return xmodem::BlockTest::previous_block;
    const std::string data = block.substr(3, xmodem::data_size);
    return block == xmodem::frame_block(expected_, data, xmodem::Check::crc) ? xmodem::BlockTest::good
                                                                             : xmodem::BlockTest::checksum_error;
  }
  void hear(char c) {
    heard_.push_back({rig_.world.now(), c});
    if (collecting_.empty() && c == xmodem::eot) {
      ++eots_;
      reply(answer_eot ? answer_eot(eots_) : std::string(1, xmodem::ack));
      return;
    }
    if (collecting_.empty() && c != xmodem::soh) return;  // noise, CANs
    collecting_.push_back(c);
    if (collecting_.size() < (crc_ ? xmodem::crc_block_size : xmodem::block_size)) return;
    const std::string block = std::exchange(collecting_, {});
    blocks_.push_back(block);
    const xmodem::BlockTest result = test(block);
    if (result == xmodem::BlockTest::good && drops_first_copy && dropped_ < expected_ && drops_first_copy(expected_)) {
      dropped_ = expected_;
      rig_.world.after(flush_wait, [this, n = expected_] {
        if (expected_ == n) reply(std::string(1, xmodem::nak));
      });
      return;
    }
    if (result == xmodem::BlockTest::previous_block) {
      reply(std::string(1, xmodem::ack));  // our ACK was lost
      return;
    }
    if (result != xmodem::BlockTest::good) {
      reply(std::string(1, xmodem::nak));
      return;
    }
    const std::string answer_text = answer ? answer(blocks_seen_ + 1, block) : std::string(1, xmodem::ack);
    if (answer_text == std::string(1, xmodem::ack)) {
      data_ += crc_ ? block.substr(3, xmodem::data_size) : std::string(xmodem::block_data(block));
      ++expected_;
      ++blocks_seen_;
    }
    reply(answer_text);
  }
  void reply(std::string text) {
    if (text.empty()) return;
    if (delay == Time{0}) {
      rig_.serial.send(std::move(text));
    } else {
      rig_.serial.send_at(rig_.world.now() + delay, std::move(text));
    }
  }

  ProgramRig& rig_;
  std::string collecting_;
  int expected_ = 1;
  int dropped_ = 0;
  bool crc_ = false;
  int blocks_seen_ = 0;
  int eots_ = 0;
  std::string data_;
  std::vector<std::string> blocks_;
  std::vector<Heard> heard_;
};

}  // namespace ferrule::fake

// The built-in modem core driven by any mix of terminal bytes, network events
// and times: output stays bounded by the input, no timer is left in the past,
// a dial always has its S7 timer, and a quiet modem in command state sleeps.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.hpp"
#include "modem/hayes_modem.hpp"

using ferrule::HayesModem;
using ferrule::ModemTime;

namespace {

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::string bytes(std::size_t most) {
    const std::size_t n = std::min<std::size_t>(byte() % (most + 1), size_ - std::min(pos_, size_));
    std::string text(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ferrule::Phonebook book = {{"5551212", {"127.0.0.1", 2323, ferrule::DialMode::telnet}}};
  HayesModem modem(book);
  Reader in(data, size);
  ModemTime now = 0;
  std::size_t fed = 0, typed = 0, shown = 0, ops = 0;
  bool inbound = false;
  while (!in.empty()) {
    const std::uint8_t op = in.byte();
    now += (op & 0x80) ? (in.byte() << 8 | in.byte()) : in.byte();
    ++ops;
    std::size_t actions_most = 4;
    switch (op % 13) {
      case 0:
      case 1:
      case 2: {
        const std::string text = in.bytes(64);
        typed += text.size();
        // "A/" runs the last command line again: up to one action for each
        // of its 255 characters from two typed ones.
        actions_most += text.size() * 255;
        modem.from_terminal(text, now);
        break;
      }
      case 3: {
        const std::string text = in.bytes(64);
        fed += text.size();
        modem.from_network(text, now);
        break;
      }
      case 4:
        modem.link_connected(now);
        break;
      case 5:
        modem.link_failed(static_cast<ferrule::LinkFailure>(in.byte() % 4), in.bytes(32), now);
        break;
      case 6:
        modem.link_closed(now);
        break;
      case 7:
        modem.inbound_call(now);
        inbound = true;
        break;
      case 8:
        modem.inbound_gone(now);
        inbound = false;
        break;
      case 9:
        modem.set_dtr(in.byte() & 1, now);
        break;
      case 10:
        modem.set_data_bits(in.byte() % 10);
        modem.set_line_rate(in.byte() * 100);
        modem.tick(now);
        break;
      case 11:
        modem.send_break(now);
        break;
      default:
        if (const auto d = modem.next_deadline()) now = *d;
        modem.tick(now);
        break;
    }
    const std::string out = modem.take_to_terminal();
    shown += out.size();
    // A command line (255 characters, each at most one line of text) can be
    // repeated by the two bytes "A/"; remote data comes through at most once.
    FUZZ_CHECK(shown <= fed + typed * 255 * 200 + 600 * ops);
    FUZZ_CHECK(modem.take_actions().size() <= actions_most);

    const auto deadline = modem.next_deadline();
    FUZZ_CHECK(!deadline || *deadline >= now);
    if (modem.state() == HayesModem::State::dialing) FUZZ_CHECK(deadline.has_value());
    if (modem.wants_network_data()) FUZZ_CHECK(modem.state() == HayesModem::State::online);
    if (modem.state() == HayesModem::State::command && !inbound && deadline) {
      // Only an escape can be pending; once it is answered nothing wakes the link.
      modem.tick(*deadline);
      now = *deadline;
      shown += modem.take_to_terminal().size();
      FUZZ_CHECK(!modem.next_deadline());
    }
  }
  return 0;
}

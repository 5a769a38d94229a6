// The built-in modem on the virtual world: a LinkedPort over a link that
// hosts the real HayesModem (and a TelnetCodec per call) on virtual time, with
// a scripted network behind it.
//   rig.modem.link().set_phonebook({{"5551212", {"bbs.test", 23}}});
//   rig.modem.network().host("bbs.test", 23).answer(FakeNetwork::Outcome::connected, 200ms)
//       .sends_after(500ms, "Welcome\r\n").closes_after(5s);
// Bytes move at the line rate between the port's buffers and the modem;
// what the modem has for the terminal waits on the line while the receive
// buffer is full, and the remote's bytes wait in the "socket" while that line
// is busy or the modem holds them (online-command state, a pending escape).
// The modem's timers (S7, the "+++" guard time) are world events; a timer
// the modem stopped still has its event, which does nothing when it comes
// (Until::top_of_loop waits for it). The modem outlives close and open, as a
// separate box does: closing drops DTR.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "modem/hayes_modem.hpp"
#include "modem/telnet_codec.hpp"
#include "platform/linked_port.hpp"
#include "platform/serial_link.hpp"
#include "support/polled_port.hpp"
#include "support/virtual_world.hpp"

namespace ferrule::fake {

// The far side of the modem's TCP connections: scripted hosts, recorded calls.
// It sees wire bytes (telnet negotiation included); the link does the coding.
class FakeNetwork {
 public:
  enum class Outcome { connected, refused, unreachable, network_down, no_such_host, never_answers };

  // What one host:port does when dialled.
  struct Host {
    struct Answer {
      Outcome outcome;
      Time after;
    };
    std::vector<Answer> answers;  // n-th dial, n-th answer; the last repeats; none: connected after 200 ms
    std::vector<std::pair<Time, std::string>> sends;  // after each connect
    std::optional<Time> close_after;                  // after each connect

    Host& answer(Outcome outcome, Time after = 200ms) {
      answers.push_back({outcome, after});
      return *this;
    }
    Host& sends_after(Time after_connect, std::string bytes) {
      sends.emplace_back(after_connect, std::move(bytes));
      return *this;
    }
    Host& closes_after(Time after_connect) {
      close_after = after_connect;
      return *this;
    }
  };

  // One connection attempt, from the dial on.
  struct Call {
    std::string host;
    int port = 0;
    DialMode mode = DialMode::telnet;
    Time dialed{};
    std::optional<Time> connected_at;
    std::optional<Time> ended_at;
    bool closed_by_remote = false;  // else, once ended: the modem hung up or the attempt failed
    std::string received;           // wire bytes from the modem
    int breaks = 0;

    bool up() const { return connected_at && !ended_at; }
    // What a telnet server reads (negotiation dropped, IAC IAC as 0xFF, CR NUL
    // as CR); in raw mode the wire bytes.
    std::string received_text() const;
  };

  // The link under the modem; told of outcomes and remote bytes.
  class Peer {
   public:
    virtual void connected() = 0;
    virtual void failed(LinkFailure why, std::string reason) = 0;
    virtual void data(std::string bytes) = 0;
    virtual void closed() = 0;

   protected:
    ~Peer() = default;
  };

  explicit FakeNetwork(VirtualWorld& world) : world_(world) {}

  // Script. A host without a script has no address (no_such_host at once).
  Host& host(const std::string& name, int port) { return hosts_[{name, port}]; }

  // What happened.
  const std::vector<Call>& calls() const { return calls_; }
  const Call* last_call() const { return calls_.empty() ? nullptr : &calls_.back(); }

  // The remote of the call that is up acts now.
  void remote_send(std::string bytes);
  void remote_close();

  // The link's side.
  void connect(Peer& peer, const std::string& host, int port, DialMode mode);
  void send(std::string_view wire);
  void send_break();
  void hang_up();

 private:
  Call* current();
  template <class F>
  void later(std::size_t call, Time delay, F f);

  VirtualWorld& world_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::map<std::pair<std::string, int>, Host> hosts_;
  std::map<std::pair<std::string, int>, std::size_t> dials_;  // attempts so far, per host
  std::vector<Call> calls_;
  Peer* peer_ = nullptr;
};

class FakeModemLink : public SerialLink, private FakeNetwork::Peer {
 public:
  explicit FakeModemLink(VirtualWorld& world);
  ~FakeModemLink();

  // Loads the box's phonebook; the modem starts afresh, as after power-on.
  void set_phonebook(Phonebook book);

  FakeNetwork& network() { return network_; }
  const FakeNetwork& network() const { return network_; }
  const HayesModem& modem() const { return modem_; }
  // Everything the program sent to the modem, in order.
  const std::string& sent() const { return sent_; }
  bool dtr() const { return modem_.dtr(); }
  Time character_time() const;

  // SerialLink
  void open(const OpenSettings& settings, LineBuffers& buffers) override;
  void close() override;
  void set_format(int data_bits, char parity, int stop_bits) override;
  void set_speed(int baud) override;
  void set_break(bool on) override;
  void set_dtr_rts(bool dtr, bool rts) override;
  ModemSignals modem_signals() override { return {true, true, modem_.carrier()}; }
  std::size_t unsent() override { return 0; }  // a byte leaves the queue when the modem has it
  void outgoing_ready() override { start_transmitter(); }
  void room_ready() override { start_receiver(); }
  void wait_for_room(std::chrono::nanoseconds at_most) override;

 private:
  // FakeNetwork::Peer
  void connected() override;
  void failed(LinkFailure why, std::string reason) override;
  void data(std::string bytes) override;
  void closed() override;

  ModemTime now_ms() const;
  // Moves everything the modem and the socket have ready, then rearms the timers.
  void pump();
  void take_modem_output();
  void schedule_deadline();
  void start_receiver();
  void receive_one();
  void start_transmitter();
  void transmit_one();
  template <class F>
  void later(Time delay, F f);

  VirtualWorld& world_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  FakeNetwork network_;
  HayesModem modem_;
  TelnetCodec codec_;
  LineBuffers* buffers_ = nullptr;
  LineSettings settings_;
  unsigned generation_ = 0;
  bool receiving_ = false, transmitting_ = false;
  std::optional<ModemTime> deadline_armed_;
  std::deque<char> to_terminal_;  // from the modem, on the line to the receive buffer
  CarrierMarks carrier_marks_;    // the modem's carrier falls among those bytes
  std::string socket_;            // from the remote, not read yet
  bool remote_closed_ = false;    // seen once the socket is read out
  std::string sent_;
};

// The program's SerialPort on the fake modem.
class FakeModemPort : public PolledPort<FakeModemLink> {
 public:
  using PolledPort::PolledPort;

  FakeNetwork& network() { return link().network(); }
  const FakeNetwork& network() const { return link().network(); }
  const std::string& sent() const { return link().sent(); }
};

}  // namespace ferrule::fake

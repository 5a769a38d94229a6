// The built-in modem as a serial adapter: the Hayes core on one side, TCP
// (telnet or raw) on the other. A background thread, started while the port
// is open, sleeps in poll on its wake event, the call's socket, the answer
// mode's listening socket and a name lookup's event, with the core's next
// deadline as the only time-out: with no timer running it never wakes.
//
// Flow as on a slow line: the socket is read only once what was read before
// has gone into the receive buffer (TCP holds the rest), and the send queue
// is taken only while the bytes staged for the socket are few, so a peer
// that does not read holds the program's writes back. A read takes several
// buffers' worth, handed over once the program has taken most of what the
// buffer holds, so a program taking its bytes a pass at a time wakes the
// thread once per buffer, not at every pass, and the socket is read once per
// several. Names are looked up on a thread of their own, so the line is
// served (and a dial can be aborted) meanwhile.
//
// The program's own XOFF and XON (written as flow control, not typed) are
// the modem's local flow control, as with software flow control on a Hayes
// modem: they never reach the call; XOFF stops reading the socket and
// handing over what was read until the XON, or until the program has read
// everything it holds (so a pause left behind by a command cannot stall the
// call).
//
// The modem outlives the port, as a box beside the computer does: closing
// the port drops DTR (with &D2 the call ends), reopening raises it, and its
// settings and registers stay.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/serial/link_events.hpp"
#include "host/serial/listen_address.hpp"
#include "modem/hayes_modem.hpp"
#include "modem/telnet_codec.hpp"
#include "platform/serial_link.hpp"

namespace ferrule::host {

struct ModemSetup {
  Phonebook phonebook{};
  // Answer mode: inbound calls on this address ring the modem; what a caller
  // sends before the answer is dropped.
  std::optional<ListenAddress> listen{};
};

class ModemLink : public SerialLink {
 public:
  // Staged bytes go to the receive buffer once it has this much room (or
  // room for all of them): all but two passes' worth taken.
  static constexpr std::size_t hand_over_room = LineBuffers::receive_capacity * 7 / 8;

  ModemLink(LinkEvents& events, ModemSetup setup);
  ~ModemLink() override;
  ModemLink(const ModemLink&) = delete;
  ModemLink& operator=(const ModemLink&) = delete;

  void open(const OpenSettings& settings, LineBuffers& buffers) override;
  void close() override;
  void set_format(int data_bits, char parity, int stop_bits) override;
  void set_speed(int baud) override;
  void set_break(bool on) override;
  void set_dtr_rts(bool dtr, bool rts) override;
  ModemSignals modem_signals() override;
  std::size_t unsent() override { return staged_out_.load(); }
  // The call's bytes move at the socket's speed; the rate only names the CONNECT.
  bool paced() const override { return false; }
  void outgoing_ready() override { wake(); }
  void room_ready() override;
  void wait_for_room(std::chrono::nanoseconds at_most) override { events_.wait_room(at_most); }
  // The modem's carrier falls are reported as they happen, among the bytes.

  // The port the answer mode listens on (the one chosen for port 0); 0 when not listening.
  int listening_port() const { return listening_port_.load(); }
  // How many times the link thread has come out of poll (for the idle measurement).
  unsigned long wakeups() const { return wakeups_.load(); }

  struct Address {
    sockaddr_storage storage{};
    socklen_t size = 0;
  };
  struct Lookup;

 private:
  enum class Call { none, looking_up, connecting, up, ringing };

  void wake();
  void run();
  void serve(ModemTime now);
  // Room in both stages for what the program sends (and the modem's echo of it).
  bool stages_have_room() const;
  void take_from_program(ModemTime now);
  void do_actions(ModemTime now);
  void dial(const ModemAction& a, ModemTime now);
  void connect_next(ModemTime now);
  void connected(ModemTime now);
  void connect_failed(int error, ModemTime now);
  void answer(ModemTime now);
  void drop_call();
  void read_socket(ModemTime now);
  void write_socket(ModemTime now);
  void remote_gone(ModemTime now);
  void accept_inbound(ModemTime now);
  // The modem's output staged, a carrier fall marked in its place.
  void take_modem_output();
  void deliver_to_program();
  bool want_listening() const;
  void update_listening();
  bool start_listening(std::string& why);
  void stop_listening();

  LinkEvents& events_;
  ModemSetup setup_;
  std::mutex mutex_;  // the core and the call, between the program's calls and the thread
  HayesModem modem_;
  LineBuffers* buffers_ = nullptr;
  WakeEvent wake_;
  // Set while something waits for room in the receive buffer: only then do the program's reads wake the thread.
  std::atomic<bool> wants_room_{false};
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<unsigned long> wakeups_{0};

  Call call_ = Call::none;
  int socket_ = -1;
  bool remote_hung_up_ = false;  // a hang-up seen while the socket was not being read
  TelnetCodec codec_;
  std::string destination_;  // "host:port" of the call, for reasons
  std::vector<Address> addresses_;
  std::size_t next_address_ = 0;
  int last_connect_error_ = 0;
  std::shared_ptr<Lookup> lookup_;
  std::string to_network_;  // staged for the socket
  std::atomic<std::size_t> staged_out_{0};
  std::string to_program_;  // staged for the receive buffer, from to_program_taken_ on
  std::size_t to_program_taken_ = 0;
  std::size_t staged() const { return to_program_.size() - to_program_taken_; }
  // While the program keeps taking, the buffer is filled up to its XOFF line
  // only, so the program never sends XOFF and XON for a buffer it is
  // draining; a program that has stopped taking gets it filled to the brim.
  bool to_the_brim_ = false;
  std::size_t handable(std::size_t room) const {
    return to_the_brim_ ? room : room > LineBuffers::xoff_room ? room - LineBuffers::xoff_room : 0;
  }
  std::string from_call_;           // a read's data, decoded (kept for its capacity)
  bool paused_by_program_ = false;  // its XOFF: the socket is left unread
  CarrierMarks carrier_marks_;

  int listen_fd_ = -1;
  bool listen_failed_ = false;
  std::atomic<int> listening_port_{0};
  int inbound_fd_ = -1;
};

// An adapter that is the built-in modem.
std::function<std::unique_ptr<SerialLink>(LinkEvents&)> modem_adapter(ModemSetup setup);

}  // namespace ferrule::host

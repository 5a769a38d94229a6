#include "host/serial/modem_link.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/failure.hpp"

namespace ferrule::host {

// A name lookup running on a thread of its own; the link polls `done_event`. The
// thread keeps its share alive, so a dial aborted meanwhile just lets go.
struct ModemLink::Lookup {
  WakeEvent done_event;
  std::mutex mutex;
  bool done = false;
  int error = 0;  // getaddrinfo's
  std::vector<Address> found;
  Lookup() = default;
  Lookup(const Lookup&) = delete;
  Lookup& operator=(const Lookup&) = delete;
};

namespace {

// Below this much staged for the socket the link takes more from the send
// queue; the receive side stages one read of the call and at most this much
// of what the modem itself answers.
constexpr std::size_t network_stage_limit = 512;
constexpr std::size_t program_stage_limit = 1024;
// How long a program that takes nothing while the buffer stands at its XOFF
// line is waited for before the buffer is filled up.
constexpr int stall_ms = 50;
// One read of the call: several receive buffers' worth, so the socket is read
// a few times per hundred passes of the program, not at every pass.
constexpr std::size_t socket_read = 16384;

ModemTime now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string host_port(const std::string& host, int port) {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::vector<ModemLink::Address> addresses_of(addrinfo* list) {
  std::vector<ModemLink::Address> out;
  for (addrinfo* a = list; a; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    ModemLink::Address address;
    std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
    address.size = a->ai_addrlen;
    out.push_back(address);
  }
  return out;
}

// getaddrinfo for a stream socket; `flags` as for its hints.
int look_up(const std::string& host, int port, int flags, std::vector<ModemLink::Address>& found) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const int e = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
  if (e == 0) {
    found = addresses_of(list);
    ::freeaddrinfo(list);
  }
  return e;
}

std::string peer_of(int fd) {
  sockaddr_storage ss{};
  socklen_t size = sizeof ss;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &size) != 0) return "the caller";
  char host[NI_MAXHOST], port[NI_MAXSERV];
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&ss), size, host, sizeof host, port, sizeof port,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "the caller";
  return host_port(host, std::atoi(port));
}

// Reads and drops what the peer has sent so far, at most `max_reads` reads;
// false once the peer has closed the connection (or it failed).
bool discard_pending(int fd, int max_reads) {
  char discard[4096];
  for (int i = 0; i < max_reads; ++i) {
    const auto n = ::recv(fd, discard, sizeof discard, MSG_DONTWAIT);
    if (n > 0) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
  }
  return true;
}

}  // namespace

ModemLink::ModemLink(LinkEvents& events, ModemSetup setup)
    : events_(events), setup_(std::move(setup)), modem_(setup_.phonebook) {}

ModemLink::~ModemLink() {
  close();
  std::lock_guard lock(mutex_);
  drop_call();
}

void ModemLink::wake() { wake_.signal(); }

void ModemLink::room_ready() {
  if (!wants_room_.load() || buffers_ == nullptr || buffers_->receive_room() < hand_over_room ||
      !wants_room_.exchange(false))
    return;
  // While the thread sleeps the caller hands the staged bytes over itself,
  // so the thread wakes only to read the socket again or to see a pause end.
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (lock.owns_lock() && !paused_by_program_ && staged() > 0) {
    deliver_to_program();
    if (staged() > 0) {
      wants_room_ = true;  // the rest at the next room
      return;
    }
  }
  wake();
}

void ModemLink::open(const OpenSettings& settings, LineBuffers& buffers) {
  std::lock_guard lock(mutex_);
  if (thread_.joinable()) fail(err::file_already_open, "modem: already open");
  // The socket is read only while there is room: no XOFF is ever needed,
  // and one would reach the remote as data.
  buffers.set_background_xoff(false);
  buffers.set_local_flow_control(true);
  modem_.set_line_rate(settings.line.speed);
  modem_.set_data_bits(settings.line.data_bits);
  listen_failed_ = false;
  if (setup_.listen && listen_fd_ < 0 && inbound_fd_ < 0 && call_ == Call::none) {
    // Bound now, so an address that cannot be had is the open's failure.
    std::string why;
    if (!start_listening(why)) fail(err::device_unavailable, "modem: " + why);
  }
  buffers_ = &buffers;
  paused_by_program_ = false;
  carrier_marks_.follow(modem_.carrier(), 0, nullptr);
  stop_ = false;
  wake_.clear();
  wants_room_ = false;
  thread_ = std::thread([this] { run(); });
}

void ModemLink::close() {
  if (thread_.joinable()) {
    stop_ = true;
    wake();
    thread_.join();
  }
  std::lock_guard lock(mutex_);
  if (!buffers_) return;
  // What the port's closing did (the DTR drop's hang-up) is done now.
  const ModemTime now = now_ms();
  modem_.tick(now);
  do_actions(now);
  modem_.take_to_terminal();  // nobody listens any more
  to_program_.clear();
  to_program_taken_ = 0;
  // A call the closing ended still counts as one lost.
  carrier_marks_.discard(buffers_);
  carrier_marks_.follow(modem_.carrier(), 0, buffers_);
  stop_listening();
  if (inbound_fd_ >= 0) {
    ::close(std::exchange(inbound_fd_, -1));
    modem_.inbound_gone(now);
  }
  buffers_ = nullptr;
}

void ModemLink::set_format(int data_bits, char /*parity*/, int /*stop_bits*/) {
  {
    std::lock_guard lock(mutex_);
    modem_.set_data_bits(data_bits);
  }
  wake();
}

void ModemLink::set_speed(int baud) {
  {
    std::lock_guard lock(mutex_);
    modem_.set_line_rate(baud);
  }
  wake();
}

void ModemLink::set_break(bool on) {
  if (!on) return;
  {
    std::lock_guard lock(mutex_);
    modem_.send_break(now_ms());
  }
  wake();
}

void ModemLink::set_dtr_rts(bool dtr, bool /*rts*/) {
  {
    std::lock_guard lock(mutex_);
    modem_.set_dtr(dtr, now_ms());
  }
  wake();
}

ModemSignals ModemLink::modem_signals() {
  std::lock_guard lock(mutex_);
  return {true, true, modem_.carrier()};
}

void ModemLink::run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    serve(now_ms());
    // The program's bytes were left while the staging toward it was full, and
    // delivering has emptied it since: their wake-up is spent, so take them now.
    if (stages_have_room() && buffers_->outgoing_size() > 0) continue;

    // Flag first, then the look: a read that makes room after the look wakes the thread.
    wants_room_ = true;
    if (paused_by_program_ && buffers_->received() == 0) {
      paused_by_program_ = false;  // read empty: nothing left to pause for
      continue;
    }
    const std::size_t room = buffers_->receive_room();
    // Handed over up to the program's XOFF line, waiting for a program that keeps taking.
    bool at_line = false;
    if (!paused_by_program_) {
      const std::size_t can = handable(room);
      if (staged() > 0 && can > 0 && can >= std::min(hand_over_room - LineBuffers::xoff_room, staged()))
        continue;  // room came after serve()
      if (staged() == 0) wants_room_ = false;
      at_line = staged() > 0 && can == 0 && !to_the_brim_;
    }

    pollfd fds[5] = {{wake_.fd(), POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}};
    if (call_ == Call::connecting) {
      fds[1] = {socket_, POLLOUT, 0};
    } else if (call_ == Call::up) {
      short want = 0;
      const bool online = modem_.state() == HayesModem::State::online;
      if (online && modem_.wants_network_data() && !paused_by_program_ && staged() == 0) want |= POLLIN;
      // Off line for commands the socket is not read; its closing still ends the call.
      if (modem_.state() == HayesModem::State::online_command) want |= POLLRDHUP;
      if (!to_network_.empty()) want |= POLLOUT;
      // A socket that has hung up is left out until it is read (its data first), so poll does not spin.
      if (want != 0 || !remote_hung_up_) fds[1] = {socket_, want, 0};
    }
    if (listen_fd_ >= 0) fds[2] = {listen_fd_, POLLIN, 0};
    // What a caller sends before the answer is dropped as it comes: on a phone line nothing passes yet.
    if (inbound_fd_ >= 0) fds[3] = {inbound_fd_, POLLIN | POLLRDHUP, 0};
    if (lookup_) fds[4] = {lookup_->done_event.fd(), POLLIN, 0};

    int timeout = -1;
    const ModemTime before = now_ms();
    if (const auto due = modem_.next_deadline())
      timeout = static_cast<int>(std::clamp<ModemTime>(*due - before, 0, 60'000));
    if (at_line) timeout = timeout < 0 ? stall_ms : std::min(timeout, stall_ms);

    lock.unlock();
    const int ready = ::poll(fds, 5, timeout);
    lock.lock();
    ++wakeups_;
    if (ready < 0) {
      if (errno == EINTR) continue;
      buffers_->report_fault();
      events_.signal_input();
      return;
    }
    const ModemTime now = now_ms();
    if (fds[0].revents & POLLIN) wake_.clear();
    // A program that took nothing meanwhile has stopped: the buffer fills up, as a line's would.
    if (at_line && now - before >= stall_ms && buffers_->receive_room() == room) to_the_brim_ = true;
    if (lookup_ && (fds[4].revents & POLLIN)) {
      std::shared_ptr<Lookup> lookup = std::exchange(lookup_, nullptr);
      std::lock_guard done(lookup->mutex);
      if (lookup->error != 0) {
        const bool no_network = lookup->error == EAI_AGAIN;
        const std::string reason = destination_ + ": " + ::gai_strerror(lookup->error);
        drop_call();
        modem_.link_failed(no_network ? LinkFailure::network_down : LinkFailure::no_such_host, reason, now);
      } else {
        addresses_ = std::move(lookup->found);
        next_address_ = 0;
        connect_next(now);
      }
    }
    if (fds[1].fd >= 0 && fds[1].fd == socket_) {
      const short ev = fds[1].revents;
      if (call_ == Call::connecting && ev != 0) {
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
        if (error == 0) {
          connected(now);
        } else {
          ::close(std::exchange(socket_, -1));
          last_connect_error_ = error;
          connect_next(now);
        }
      } else if (call_ == Call::up) {
        if (ev & POLLIN) {
          read_socket(now);
        } else if ((ev & POLLRDHUP) && (fds[1].events & POLLRDHUP)) {
          remote_gone(now);
        } else if (ev & (POLLHUP | POLLERR)) {
          remote_hung_up_ = true;
        }
        if (call_ == Call::up && (ev & POLLOUT)) write_socket(now);
      }
    }
    if (fds[2].fd >= 0 && fds[2].fd == listen_fd_ && (fds[2].revents & POLLIN)) accept_inbound(now);
    if (fds[3].fd >= 0 && fds[3].fd == inbound_fd_ && fds[3].revents != 0) {
      const bool still_there = (fds[3].revents & POLLIN) ? discard_pending(inbound_fd_, 16)
                                                         : !(fds[3].revents & (POLLRDHUP | POLLHUP | POLLERR));
      if (!still_there) {
        ::close(std::exchange(inbound_fd_, -1));
        modem_.inbound_gone(now);
      }
    }
  }
}

void ModemLink::serve(ModemTime now) {
  // First what the modem said since (a call's end), then the echo of what follows it.
  take_modem_output();
  modem_.tick(now);
  take_from_program(now);
  do_actions(now);
  update_listening();  // before a RING shows, so a second caller is refused by then
  take_modem_output();
  deliver_to_program();
  staged_out_ = to_network_.size();
}

bool ModemLink::stages_have_room() const {
  return to_network_.size() < network_stage_limit && staged() < socket_read + program_stage_limit;
}

void ModemLink::take_from_program(ModemTime now) {
  if (const std::string flow = buffers_->take_flow_control(); !flow.empty())
    paused_by_program_ = flow.back() == LineBuffers::xoff;
  if (!stages_have_room()) return;
  const std::size_t n = buffers_->outgoing_size();
  if (n == 0) return;
  const std::string bytes = buffers_->peek_outgoing(n);
  if (buffers_->consume_outgoing(bytes.size())) events_.signal_room();
  modem_.from_terminal(bytes, now);
}

void ModemLink::do_actions(ModemTime now) {
  for (auto actions = modem_.take_actions(); !actions.empty(); actions = modem_.take_actions()) {
    for (const auto& a : actions) {
      switch (a.kind) {
        case ModemAction::Kind::dial:
          dial(a, now);
          break;
        case ModemAction::Kind::hang_up:
          drop_call();
          break;
        case ModemAction::Kind::answer:
          answer(now);
          break;
        case ModemAction::Kind::send:
          if (call_ == Call::up) codec_.send(a.data, to_network_);
          break;
        case ModemAction::Kind::send_break:
          if (call_ == Call::up) codec_.send_break(to_network_);
          break;
      }
    }
  }
}

void ModemLink::dial(const ModemAction& a, ModemTime now) {
  drop_call();
  destination_ = host_port(a.host, a.port);
  codec_ = TelnetCodec(a.mode == DialMode::raw ? TelnetCodec::Mode::raw : TelnetCodec::Mode::telnet);
  last_connect_error_ = 0;
  // A numeric address needs no lookup; a name is looked up off this thread.
  std::vector<Address> found;
  if (look_up(a.host, a.port, AI_NUMERICHOST, found) == 0) {
    addresses_ = std::move(found);
    next_address_ = 0;
    connect_next(now);
    return;
  }
  auto lookup = std::make_shared<Lookup>();
  if (lookup->done_event.fd() < 0) {
    modem_.link_failed(LinkFailure::unreachable, destination_ + ": " + std::strerror(errno), now);
    return;
  }
  lookup_ = lookup;
  call_ = Call::looking_up;
  std::thread([lookup, host = a.host, port = a.port] {
    std::vector<Address> result;
    const int e = look_up(host, port, AI_ADDRCONFIG, result);
    std::lock_guard lock(lookup->mutex);
    lookup->error = e;
    lookup->found = std::move(result);
    lookup->done = true;
    lookup->done_event.signal();
  }).detach();
}

void ModemLink::connect_next(ModemTime now) {
  while (next_address_ < addresses_.size()) {
    const Address& address = addresses_[next_address_++];
    const int fd = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      last_connect_error_ = errno;
      continue;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.size) == 0) {
      socket_ = fd;
      connected(now);
      return;
    }
    if (errno == EINPROGRESS) {
      socket_ = fd;
      call_ = Call::connecting;
      return;
    }
    last_connect_error_ = errno;
    ::close(fd);
  }
  connect_failed(last_connect_error_, now);
}

void ModemLink::connected(ModemTime now) {
  call_ = Call::up;
  remote_hung_up_ = false;
  addresses_.clear();
  const int one = 1;
  ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // typed keys go out as typed
  codec_.open(to_network_);
  modem_.link_connected(now);
}

void ModemLink::connect_failed(int error, ModemTime now) {
  drop_call();
  if (error == ECONNREFUSED) {
    modem_.link_failed(LinkFailure::refused, "refused by " + destination_, now);
  } else if (error == ENETUNREACH || error == ENETDOWN) {
    modem_.link_failed(LinkFailure::network_down, "network unreachable for " + destination_, now);
  } else {
    modem_.link_failed(LinkFailure::unreachable,
                       destination_ + ": " + (error ? std::strerror(error) : "no address to call"), now);
  }
}

void ModemLink::answer(ModemTime now) {
  // What came since the last look is from before the answer too.
  if (inbound_fd_ >= 0 && !discard_pending(inbound_fd_, 1024)) ::close(std::exchange(inbound_fd_, -1));
  if (inbound_fd_ < 0) {
    modem_.inbound_gone(now);  // the caller is gone already
    return;
  }
  drop_call();
  socket_ = std::exchange(inbound_fd_, -1);
  destination_ = peer_of(socket_);
  codec_ = TelnetCodec(TelnetCodec::Mode::telnet);
  connected(now);
}

void ModemLink::drop_call() {
  if (socket_ >= 0) {
    // Unread bytes would make the close a reset: the peer is owed a plain end of the call.
    char discard[4096];
    for (int i = 0; i < 16 && ::recv(socket_, discard, sizeof discard, MSG_DONTWAIT) > 0; ++i) {
    }
    ::close(std::exchange(socket_, -1));
  }
  call_ = Call::none;
  remote_hung_up_ = false;
  lookup_.reset();
  addresses_.clear();
  next_address_ = 0;
  to_network_.clear();
  staged_out_ = 0;
}

void ModemLink::read_socket(ModemTime now) {
  char chunk[socket_read];
  const auto n = ::recv(socket_, chunk, sizeof chunk, MSG_DONTWAIT);
  if (n > 0) {
    from_call_.clear();
    codec_.receive(std::string_view(chunk, static_cast<std::size_t>(n)), from_call_, to_network_);
    modem_.from_network(from_call_, now);
  } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
    remote_gone(now);
  }
}

void ModemLink::write_socket(ModemTime now) {
  const auto n = ::send(socket_, to_network_.data(), to_network_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n > 0) {
    to_network_.erase(0, static_cast<std::size_t>(n));
  } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
    remote_gone(now);
  }
}

void ModemLink::remote_gone(ModemTime now) {
  drop_call();
  // The fall comes after what the modem said before it and before its NO CARRIER.
  modem_.take_to_terminal(to_program_);
  modem_.link_closed(now);
  if (carrier_marks_.follow(modem_.carrier(), staged(), buffers_)) events_.signal_input();
}

void ModemLink::accept_inbound(ModemTime now) {
  const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  if (!want_listening()) {
    ::close(fd);  // busy: the caller is refused as a busy line would be
    return;
  }
  inbound_fd_ = fd;
  modem_.inbound_call(now);
}

void ModemLink::take_modem_output() {
  modem_.take_to_terminal(to_program_);
  if (carrier_marks_.follow(modem_.carrier(), staged(), buffers_)) events_.signal_input();
}

void ModemLink::deliver_to_program() {
  // The program's XOFF holds what is staged too, as a modem stops sending to its terminal.
  if (paused_by_program_) return;
  const std::size_t room = buffers_->receive_room();
  if (room >= hand_over_room) to_the_brim_ = false;  // the program is taking again
  // The room as it is now (a read meanwhile waits for the next hand-over):
  // up to a carrier fall, then the fall, then on.
  for (std::size_t can = handable(room); staged() > 0;) {
    const std::size_t n = std::min(carrier_marks_.deliverable(staged()), can);
    if (n == 0) return;
    can -= n;
    // The queue was held or released by an XOFF or XON among them: what may go out has changed.
    if (buffers_->deliver(std::string_view(to_program_).substr(to_program_taken_, n))) wake();
    to_program_taken_ += n;
    if (to_program_taken_ == to_program_.size()) {
      to_program_.clear();  // keeps its capacity for the next read
      to_program_taken_ = 0;
    }
    carrier_marks_.delivered(n, *buffers_);
    events_.signal_input();
  }
}

bool ModemLink::want_listening() const {
  return setup_.listen && buffers_ && modem_.dtr() && modem_.state() == HayesModem::State::command &&
         call_ == Call::none && inbound_fd_ < 0;
}

void ModemLink::update_listening() {
  if (want_listening()) {
    std::string why;
    if (listen_fd_ < 0 && !listen_failed_ && !start_listening(why)) listen_failed_ = true;
  } else {
    stop_listening();  // callers meanwhile are refused
  }
}

bool ModemLink::start_listening(std::string& why) {
  ListenAddress& at = *setup_.listen;
  const std::string where = host_port(at.host, at.port);
  std::vector<Address> found;
  if (const int e = look_up(at.host, at.port, AI_NUMERICHOST | AI_PASSIVE, found); e != 0 || found.empty()) {
    why = "cannot listen on " + where + ": " + (e ? ::gai_strerror(e) : "no address");
    return false;
  }
  const Address& address = found.front();
  const int fd = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int one = 1;
  if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.size) != 0 || ::listen(fd, 1) != 0) {
    why = "cannot listen on " + where + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) == 0) {
    const int port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                                 : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    at.port = port;  // a port chosen by the system stays the modem's number
    listening_port_ = port;
  }
  listen_fd_ = fd;
  return true;
}

void ModemLink::stop_listening() {
  if (listen_fd_ >= 0) ::close(std::exchange(listen_fd_, -1));
  listening_port_ = 0;
}

std::function<std::unique_ptr<SerialLink>(LinkEvents&)> modem_adapter(ModemSetup setup) {
  return [setup = std::move(setup)](LinkEvents& events) { return std::make_unique<ModemLink>(events, setup); };
}

}  // namespace ferrule::host

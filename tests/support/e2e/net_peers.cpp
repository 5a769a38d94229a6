/*
 * Plays a TCP server for a single call, with or without telnet, that a test can dial into. The
 * constructor listens on loopback and starts run(), the thread that accepts, reads and writes the
 * call; the test's side sets flags or appends to out_ under mu_, then writes to a pipe that ends
 * the thread's poll. Received bytes go through take(), a state machine kept across reads, which
 * sorts them into data, commands and sub-negotiations and hands option commands to negotiate().
 * Its replies join the same out_ queue, and a test reads the records as copies made under the
 * lock.
 */
#include "support/e2e/net_peers.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace ferrule::e2e {
namespace {

using namespace telnet;

std::string iac3(unsigned char verb, unsigned char option) {
  return {static_cast<char>(iac), static_cast<char>(verb), static_cast<char>(option)};
}

// A TCP socket bound to 127.0.0.1 on `port`, or on one the system picks when 0; the port in `port`.
int bound_loopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    const int e = errno;
    ::close(fd);
    throw std::runtime_error("bind 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(e));
  }
  port = ntohs(a.sin_port);
  return fd;
}

}  // namespace

int free_port() {
  int port = 0;
  ::close(bound_loopback(port));
  return port;
}

NetPeer::NetPeer(PeerOptions options) : options_(options) {
  port_ = options.port;
  listen_fd_ = bound_loopback(port_);
  if (::listen(listen_fd_, 1) != 0 || ::pipe2(wake_fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error(std::string("listen: ") + std::strerror(errno));
  }
  // The peer's own offers count as agreed unless the caller refuses them.
  ours_[echo] = ours_[sga] = true;
  theirs_[ttype] = theirs_[naws] = true;
  thread_ = std::thread([this] { run(); });
}

NetPeer::~NetPeer() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake();
  // The lock is released by now; the thread takes it on waking and would otherwise never get to
  // see stopping_.
  thread_.join();
  for (int fd : {listen_fd_, conn_fd_, wake_fds_[0], wake_fds_[1]})
    if (fd >= 0) ::close(fd);
}

// A full pipe already holds a wake-up the thread has yet to read, so a failed write loses nothing.
void NetPeer::wake() { (void)!::write(wake_fds_[1], "w", 1); }

void NetPeer::send(std::string_view data) {
  std::string wire;
  for (char c : data) {
    wire += c;
    if (options_.telnet && static_cast<unsigned char>(c) == iac) wire += c;
  }
  send_wire(wire);
}

void NetPeer::send_wire(std::string_view wire) {
  {
    std::lock_guard lock(mu_);
    queue(wire);
  }
  wake();
}

void NetPeer::close() {
  {
    std::lock_guard lock(mu_);
    // The thread closes the call at the start of its next pass and does not first send what out_
    // still holds. Closing from this end does not set hung_up_.
    closing_ = true;
  }
  wake();
}

bool NetPeer::connected() const {
  std::lock_guard lock(mu_);
  return connected_;
}
bool NetPeer::hung_up() const {
  std::lock_guard lock(mu_);
  return hung_up_;
}
std::string NetPeer::data() const {
  std::lock_guard lock(mu_);
  return data_;
}
std::string NetPeer::wire() const {
  std::lock_guard lock(mu_);
  return wire_;
}
std::vector<TelnetCommand> NetPeer::commands() const {
  std::lock_guard lock(mu_);
  return commands_;
}
std::vector<std::string> NetPeer::subnegotiations() const {
  std::lock_guard lock(mu_);
  return subnegotiations_;
}
bool NetPeer::has_subnegotiation(std::string_view payload) const {
  for (const std::string& s : subnegotiations())
    if (s == payload) return true;
  return false;
}

// Does not wake the thread: called from take() it runs on that thread, which sends the queue later
// in the same pass.
void NetPeer::queue(std::string_view wire) { out_.append(wire); }

void NetPeer::run() {
  for (;;) {
    // poll skips negative descriptors and reports nothing for them, so the slots stay at -1 until
    // there is a listener or a call.
    pollfd fds[3] = {{wake_fds_[0], POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}};
    {
      std::lock_guard lock(mu_);
      if (stopping_) return;
      if (closing_ && conn_fd_ >= 0) {
        ::close(conn_fd_);
        conn_fd_ = -1;
      }
      if (listen_fd_ >= 0) fds[1] = {listen_fd_, POLLIN, 0};
      if (conn_fd_ >= 0) fds[2] = {conn_fd_, static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0};
    }
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    char buf[4096];
    // Drained whole, so several wake-ups cost one pass and poll does not return at once for old
    // ones.
    if (fds[0].revents & POLLIN)
      while (::read(wake_fds_[0], buf, sizeof buf) > 0) {
      }
    std::lock_guard lock(mu_);
    if (fds[1].revents & POLLIN) {
      // One call only: later callers are refused.
      conn_fd_ = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      ::close(listen_fd_);
      listen_fd_ = -1;
      if (conn_fd_ >= 0) {
        connected_ = true;
        if (closing_) continue;
        if (options_.telnet) {
          // Put at the front, because a test may have queued data before the call came.
          out_.insert(0, iac3(will, echo) + iac3(will, sga) + iac3(do_, ttype) + iac3(do_, naws));
        }
      }
    }
    if (conn_fd_ < 0) continue;
    if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
      for (;;) {
        const ssize_t n = ::read(conn_fd_, buf, sizeof buf);
        if (n > 0) {
          take(buf, static_cast<std::size_t>(n));
          continue;
        }
        // Nothing more for now leaves the call open; a read of 0 or another error counts as the
        // caller hanging up.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
        hung_up_ = true;
        ::close(conn_fd_);
        conn_fd_ = -1;
        break;
      }
    }
    if (conn_fd_ >= 0 && !out_.empty()) {
      // Without MSG_NOSIGNAL, sending to a closed connection would raise SIGPIPE, which ends the
      // process by default. What does not fit stays queued, and POLLOUT brings the thread back.
      const ssize_t n = ::send(conn_fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
      if (n > 0) out_.erase(0, static_cast<std::size_t>(n));
    }
  }
}

void NetPeer::take(const char* bytes, std::size_t n) {
  wire_.append(bytes, n);
  if (!options_.telnet) {
    data_.append(bytes, n);
    return;
  }
  // The state lives in members because a command may be split between reads: with FF at the end of
  // one and FB 18 at the start of the next, it goes iac, verb, data and records WILL TTYPE.
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    switch (parse_) {
      case Parse::data:
        if (c == iac)
          parse_ = Parse::iac;
        else
          data_ += static_cast<char>(c);
        break;
      case Parse::iac:
        if (c == iac) {
          data_ += static_cast<char>(c);
          parse_ = Parse::data;
        } else if (c >= will && c <= dont) {
          verb_ = c;
          parse_ = Parse::verb;
        } else if (c == sb) {
          sb_buf_.clear();
          parse_ = Parse::sb;
        } else {
          commands_.push_back({c, 0});  // NOP, BRK, AYT, ...
          parse_ = Parse::data;
        }
        break;
      case Parse::verb:
        commands_.push_back({verb_, c});
        negotiate(verb_, c);
        parse_ = Parse::data;
        break;
      case Parse::sb:
        if (c == iac)
          parse_ = Parse::sb_iac;
        else
          sb_buf_ += static_cast<char>(c);
        break;
      case Parse::sb_iac:
        if (c == se) {
          subnegotiations_.push_back(sb_buf_);
          parse_ = Parse::data;
        } else {
          sb_buf_ += static_cast<char>(c);  // IAC IAC inside: one 0xFF
          parse_ = Parse::sb;
        }
        break;
    }
  }
}

// Answers only what changes an option's state, so nothing loops.
void NetPeer::negotiate(unsigned char verb, unsigned char option) {
  const bool binary_ok = option == binary && options_.agree_binary;
  switch (verb) {
    case will:
      // Stands before the check below, as theirs_[ttype] is set from the start and the request
      // would otherwise not go out.
      if (option == ttype) queue(std::string{char(iac), char(sb), char(ttype), 1, char(iac), char(se)});  // SEND
      if (theirs_[option]) break;
      if (binary_ok || option == sga) {
        theirs_[option] = true;
        queue(iac3(do_, option));
      } else {
        queue(iac3(dont, option));
      }
      break;
    case wont:
      theirs_[option] = false;
      break;
    case do_:
      // With agree_binary, DO BINARY gets WILL once and then silence, while a refused option gets
      // WONT each time it is asked for.
      if (ours_[option]) break;
      if (binary_ok) {
        ours_[option] = true;
        queue(iac3(will, option));
      } else {
        queue(iac3(wont, option));
      }
      break;
    case dont:
      ours_[option] = false;
      break;
  }
}

}  // namespace ferrule::e2e

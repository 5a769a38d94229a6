// Network peers for the built-in modem, all on 127.0.0.1 with a port the
// system picks. A peer takes one connection and serves it on its own thread,
// so a test polls its record from a Session wait loop; nothing here sleeps.
#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ferrule::e2e {

namespace telnet {
inline constexpr unsigned char se = 240, sb = 250, will = 251, wont = 252, do_ = 253, dont = 254, iac = 255;
inline constexpr unsigned char binary = 0, echo = 1, sga = 3, ttype = 24, naws = 31;
}  // namespace telnet

// A port nothing listens on (bound, read, closed): a connection to it is refused.
int free_port();

// One negotiation command as received: WILL/WONT/DO/DONT and the option.
struct TelnetCommand {
  unsigned char verb = 0;
  unsigned char option = 0;
  bool operator==(const TelnetCommand&) const = default;
};
inline void PrintTo(const TelnetCommand& c, std::ostream* os) { *os << int(c.verb) << ' ' << int(c.option); }

struct PeerOptions {
  // Telnet: on connect the peer sends WILL ECHO, WILL SGA, DO TTYPE, DO NAWS,
  // asks for the terminal type once the caller agrees to send it, and takes
  // BINARY either way when `agree_binary` (else refuses it). Raw: bytes only.
  bool telnet = true;
  bool agree_binary = true;
  int port = 0;  // 0: one the system picks
};

class NetPeer {
 public:
  explicit NetPeer(PeerOptions options = {});
  ~NetPeer();
  NetPeer(const NetPeer&) = delete;
  NetPeer& operator=(const NetPeer&) = delete;

  int port() const { return port_; }

  // Data to the caller; a 0xFF goes out as IAC IAC in telnet mode.
  void send(std::string_view data);
  // Bytes as they are, for commands.
  void send_wire(std::string_view wire);
  // Ends the call from this side.
  void close();

  bool connected() const;
  bool hung_up() const;  // the caller closed the connection
  // Received data: telnet commands and sub-negotiations taken out, IAC IAC made one 0xFF.
  std::string data() const;
  bool data_has(std::string_view text) const { return data().find(text) != std::string::npos; }
  std::string wire() const;  // every byte received, as it came
  std::vector<TelnetCommand> commands() const;
  std::vector<std::string> subnegotiations() const;  // what stood between IAC SB and IAC SE
  bool has_subnegotiation(std::string_view payload) const;

 private:
  enum class Parse { data, iac, verb, sb, sb_iac };

  void run();
  void take(const char* bytes, std::size_t n);  // with mu_ held
  void negotiate(unsigned char verb, unsigned char option);
  void queue(std::string_view wire);  // with mu_ held
  void wake();

  PeerOptions options_;
  int port_ = 0;
  int listen_fd_ = -1;
  int wake_fds_[2] = {-1, -1};
  std::thread thread_;

  mutable std::mutex mu_;
  int conn_fd_ = -1;
  bool connected_ = false, hung_up_ = false, closing_ = false, stopping_ = false;
  std::string out_;
  std::string data_, wire_, sb_buf_;
  std::vector<TelnetCommand> commands_;
  std::vector<std::string> subnegotiations_;
  Parse parse_ = Parse::data;
  unsigned char verb_ = 0;
  // Options agreed: ours (we WILL) and the caller's (it WILL).
  bool ours_[256] = {}, theirs_[256] = {};
};

}  // namespace ferrule::e2e

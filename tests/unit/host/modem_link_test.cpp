#include "host/serial/modem_link.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "host/host_clock.hpp"
#include "host/serial/host_serial_port.hpp"
#include "platform/failure.hpp"

namespace ferrule::host {
namespace {

using namespace std::string_literals;
using Clock = std::chrono::steady_clock;
// This is an upper limit, not a delay: the waits end as soon as what they look for has come.
constexpr auto io_timeout = std::chrono::seconds(5);

// Stops at 0 because poll() takes a negative timeout as no limit and would wait for good once the
// deadline had passed.
int remaining_ms(Clock::time_point deadline) {
  return static_cast<int>(
      std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
}

// Port 0 lets the system pick a free one on bind(); port_of() then finds out which.
sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int port_of(int fd) {
  sockaddr_in a{};
  socklen_t size = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  return ntohs(a.sin_port);
}

// One end of a TCP connection, played by the test.
struct Socket {
  int fd = -1;
  explicit Socket(int f = -1) : fd(f) {}
  // The source is left at -1, so just one Socket closes the descriptor. Declaring the move also
  // rules out copies, which would close it twice.
  Socket(Socket&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
  // Reads until `want` has come, the peer closes or the time is up.
  std::string read_until(const std::string& want, std::string got = {}) {
    // Set once, so a peer that trickles bytes cannot stretch the wait. The text may be split over
    // several reads, hence the search through all that was gathered. On a timeout the partial text
    // is returned, and the caller's comparison shows what is missing.
    const auto deadline = Clock::now() + io_timeout;
    char buf[65536];
    while (got.find(want) == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, remaining_ms(deadline)) <= 0) break;
      const auto n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  // Reads what comes until the peer closes; false when the time is up first.
  bool closed_by_peer() {
    const auto deadline = Clock::now() + io_timeout;
    char buf[4096];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, remaining_ms(deadline)) <= 0) return false;
      const auto n = ::recv(fd, buf, sizeof buf, 0);
      // Zero is an orderly close by the peer. An error such as a reset is negative and counts as
      // false.
      if (n <= 0) return n == 0;
    }
  }
  void send(std::string_view bytes) const {
    while (!bytes.empty()) {
      // A send may take just part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL
      // turns a closed connection into an error return instead of a SIGPIPE that would kill the
      // test.
      const auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
};

// A host on 127.0.0.1 that takes one call.
struct Host {
  Socket listener{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  int port = 0;
  Host() {
    auto a = loopback(0);
    ::bind(listener.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener.fd, 4);
    port = port_of(listener.fd);
  }
  Socket accept() {
    pollfd p{listener.fd, POLLIN, 0};
    // When no call comes in time the returned Socket holds -1, which the tests check with call.fd.
    if (::poll(&p, 1, remaining_ms(Clock::now() + io_timeout)) <= 0) return Socket{};
    return Socket{::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC)};
  }
};

// A port nobody listens on: bound, read and let go.
int closed_port() {
  Host h;
  // The port number is copied out before h is destroyed and its listener closed, so a call to it
  // is then refused.
  return h.port;
}

class ModemLinkTest : public ::testing::Test {
 protected:
  HostClock clock;
  Host host;
  std::unique_ptr<HostSerialPort> serial;
  std::string screen;  // everything the program read from the modem

  void start(Phonebook book = {}, std::optional<ListenAddress> listen = {}) {
    serial = std::make_unique<HostSerialPort>(clock, modem_adapter({std::move(book), std::move(listen)}),
                                              AdapterLinks::Maker{});
    serial->open("COM1:1200,N,8,1");
  }
  ModemLink& modem() { return dynamic_cast<ModemLink&>(*serial->link().adapter_link(1)); }

  // Reads what the modem sends the program until `want` shows.
  bool program_sees(const std::string& want) {
    const auto deadline = Clock::now() + io_timeout;
    // The whole screen is searched, including text from earlier steps. Clear it first when an old
    // match would give a false pass.
    while (screen.find(want) == std::string::npos) {
      if (serial->waiting() > 0) {
        screen += serial->read(serial->waiting());
        continue;
      }
      pollfd p{serial->input_event_fd(), POLLIN, 0};
      if (::poll(&p, 1, remaining_ms(deadline)) <= 0) return false;
      // The event is cleared before waiting() is asked again. The other way round, bytes arriving
      // between the two steps could have their signal wiped out and go unnoticed.
      serial->clear_input_event();
    }
    return true;
  }
  void type(std::string_view text) {
    while (!text.empty()) {
      // Writes no more than the port has room for. When it is full, the loop waits up to 100 ms
      // for the room event and asks again.
      const int room = serial->send_space();
      if (room == 0) {
        pollfd p{serial->room_event_fd(), POLLIN, 0};
        ::poll(&p, 1, 100);
        serial->clear_room_event();
        continue;
      }
      const auto n = std::min<std::size_t>(static_cast<std::size_t>(room), text.size());
      serial->write(text.substr(0, n));
      text.remove_prefix(n);
    }
  }
};

TEST_F(ModemLinkTest, APhonebookNumberReachesItsHostAndBytesPassBothWaysUnchangedInRawMode) {
  // The phonebook holds bare digits; the space and the hyphen in the dialled number below do not
  // stop it from matching.
  start({{"5551212", {"127.0.0.1", host.port, DialMode::raw}}});
  EXPECT_FALSE(serial->link().modem_signals().cd);
  type("ATDT 555-1212\r");
  Socket call = host.accept();
  ASSERT_GE(call.fd, 0);
  ASSERT_TRUE(program_sees("\r\nCONNECT 1200\r\n")) << screen;
  EXPECT_TRUE(serial->link().modem_signals().cd);

  const std::string every_byte = [] {
    std::string s;
    for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
    return s;
  }();
  // All 256 values go both ways, among them 0 and 0xff, which raw mode must neither drop nor
  // double.
  call.send(every_byte);
  ASSERT_TRUE(program_sees(every_byte));
  type(every_byte);
  EXPECT_EQ(call.read_until(every_byte), every_byte);

  ::shutdown(call.fd, SHUT_RDWR);
  EXPECT_TRUE(program_sees("\r\nNO CARRIER\r\n")) << screen;
  EXPECT_FALSE(serial->link().modem_signals().cd);
}

TEST_F(ModemLinkTest, ATelnetHostIsOfferedBinaryAndADataByteFFGoesOutDoubled) {
  start();
  type("ATDT127.0.0.1:" + std::to_string(host.port) + "\r");
  Socket call = host.accept();
  // The s suffix keeps the zero bytes; a plain literal would be cut off at the first one.
  const std::string offers = "\xff\xfb\x00\xff\xfd\x00\xff\xfd\x03"s;  // WILL BINARY, DO BINARY, DO SGA
  EXPECT_EQ(call.read_until(offers), offers);
  ASSERT_TRUE(program_sees("CONNECT 1200"));
  call.send("\xff\xfd\x00\xff\xfb\x00"s);  // agreed both ways
  // In telnet a data byte 0xff is sent twice, so the program must read one. The a typed next
  // checks the same rule in the outgoing direction.
  call.send("tel\xff\xffnet");
  ASSERT_TRUE(program_sees("tel\xffnet"));
  type("a\xff");
  EXPECT_EQ(call.read_until("a\xff\xff"), "a\xff\xff");
}

TEST_F(ModemLinkTest, NothingIsLostWhileTheProgramReadsNothing) {
  start({{"1", {"127.0.0.1", host.port, DialMode::raw}}});
  type("ATD1\r");
  Socket call = host.accept();
  // The line end is part of the awaited text, so none of the reply can arrive after the screen is
  // cleared and spoil the exact comparison below.
  ASSERT_TRUE(program_sees("CONNECT 1200\r\n"));
  screen.clear();
  std::string lots;
  for (int i = 0; i < 200'000; ++i) lots.push_back(static_cast<char>('a' + i % 26));
  lots += "<end>";
  // Sending needs its own thread: it blocks once the socket buffers are full, and they drain only
  // when this thread reads.
  std::thread sender([&] { call.send(lots); });
  // The buffer fills and stays full while the program reads nothing; TCP holds the rest.
  const auto deadline = Clock::now() + io_timeout;
  while (serial->free_space() > 0 && Clock::now() < deadline) {
    pollfd p{serial->input_event_fd(), POLLIN, 0};
    ::poll(&p, 1, 100);
    serial->clear_input_event();
  }
  EXPECT_EQ(serial->free_space(), 0);
  EXPECT_TRUE(program_sees("<end>"));
  // Joined after the program has read up to the end mark, since the sender may be blocked until
  // then.
  sender.join();
  EXPECT_EQ(screen.size(), lots.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print both 200,005-byte strings.
  EXPECT_TRUE(screen == lots);
}

// As a transmission does: what has come is read, then a block is written,
// which waits while the queue is full. The host sends in bursts, each when
// the program has read the last: a burst's first read fills the program's
// side while a block waits, and must not leave the link asleep with the
// block untaken.
TEST_F(ModemLinkTest, TheProgramsBytesAreTakenWhileBurstsFromTheHostFillItsSide) {
  start({{"1", {"127.0.0.1", host.port, DialMode::raw}}});
  type("ATD1\r");
  Socket call = host.accept();
  ASSERT_TRUE(program_sees("CONNECT 1200\r\n"));
  constexpr std::size_t burst = 64 << 10, incoming = 32 * burst;
  std::atomic<std::size_t> read{0}, received{0};  // by the program, by the host
  std::atomic<bool> done{false}, stalled{false};
  std::atomic<Clock::rep> last_turn{Clock::now().time_since_epoch().count()};
  std::thread host_side([&] {
    const std::string chunk(16384, 'h');
    std::size_t sent = 0;
    char buf[65536];
    while (!done) {
      const bool sending = sent < incoming && (sent % burst != 0 || read == sent);
      pollfd p{call.fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
      ::poll(&p, 1, 5);
      if (p.revents & POLLIN) {
        const auto n = ::recv(call.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) received += static_cast<std::size_t>(n);
      }
      if (sending && (p.revents & POLLOUT)) {
        const std::size_t want = std::min(chunk.size(), burst - sent % burst);
        const auto n = ::send(call.fd, chunk.data(), want, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) sent += static_cast<std::size_t>(n);
      }
      // A program stuck in a write is let go by dropping DTR (the host's hang-up
      // is not seen while its side is full), so that the test ends.
      if (!stalled && Clock::now().time_since_epoch().count() - last_turn > Clock::duration(io_timeout).count()) {
        stalled = true;
        modem().set_dtr_rts(false, false);
      }
    }
  });
  const std::string block(1024, 'p');
  std::size_t written = 0;
  while (read < incoming && !stalled) {
    read += serial->read(serial->waiting()).size();
    serial->write(block);
    written += block.size();
    last_turn = Clock::now().time_since_epoch().count();
  }
  const auto deadline = Clock::now() + io_timeout;
  while (received < written && !stalled && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  done = true;
  host_side.join();
  EXPECT_FALSE(stalled) << "a write waited for good after " << read << " bytes read and " << written << " written";
  EXPECT_EQ(read, incoming);
  EXPECT_EQ(received, written);
}

// As a Hayes modem with software flow control takes them from its terminal:
// the program's own XOFF and XON pause and resume the call here; typed ones are data.

// A program slower than the call, taking a pass of 255 bytes at a time: the
// link hands bytes over once the program has taken most of the buffer, so
// its thread wakes once per buffer, not at every pass; the program's XOFF
// holds what the link has read ahead; nothing is lost.
TEST_F(ModemLinkTest, AStreamIsHandedOverPerBufferNotPerPass) {
  start({{"1", {"127.0.0.1", host.port, DialMode::raw}}});
  type("ATD1\r");
  Socket call = host.accept();
  ASSERT_TRUE(program_sees("CONNECT 1200\r\n"));
  screen.clear();
  std::string lots;
  for (int i = 0; i < 256 * 1024; ++i) lots.push_back(static_cast<char>('a' + i % 26));
  std::thread sender([&] { call.send(lots); });
  const int capacity = static_cast<int>(LineBuffers::receive_capacity);
  auto held = [&] { return capacity - serial->free_space(); };
  auto held_reaches = [&](int n) {
    const auto deadline = Clock::now() + io_timeout;
    while (held() < n && Clock::now() < deadline) {
      pollfd p{serial->input_event_fd(), POLLIN, 0};
      ::poll(&p, 1, 50);
      serial->clear_input_event();
    }
    return held() >= n;
  };
  auto held_stays = [&](int n) {
    const auto until = Clock::now() + std::chrono::milliseconds(200);
    while (Clock::now() < until && held() == n) {
      pollfd p{serial->input_event_fd(), POLLIN, 0};
      ::poll(&p, 1, 50);
      serial->clear_input_event();
    }
    return held() == n;
  };
  ASSERT_TRUE(held_reaches(capacity));
  screen += serial->read(255);
  // At most the small end of what the link had read may follow; never the pass refilled.
  const auto until = Clock::now() + std::chrono::milliseconds(200);
  while (Clock::now() < until && held() < capacity) {
    pollfd p{serial->input_event_fd(), POLLIN, 0};
    ::poll(&p, 1, 50);
    serial->clear_input_event();
  }
  EXPECT_LT(held(), capacity) << "a single pass was refilled";
  const int refill_at = capacity - static_cast<int>(ModemLink::hand_over_room);
  while (held() > refill_at) screen += serial->read(255);
  EXPECT_TRUE(held_reaches(capacity)) << "not refilled once most was taken";
  // The program's XOFF holds what the link has read already too.
  serial->write_flow_control(LineBuffers::xoff);
  type("a");  // once the host has it, the XOFF before it has been taken too
  EXPECT_EQ(call.read_until("a"), "a");
  while (held() > refill_at) screen += serial->read(255);
  EXPECT_TRUE(held_stays(held())) << "refilled during the pause";
  serial->write_flow_control(LineBuffers::xon);
  EXPECT_TRUE(held_reaches(capacity)) << "not refilled after the XON";
  const auto deadline = Clock::now() + io_timeout;
  while (screen.size() < lots.size() && Clock::now() < deadline) {
    if (serial->waiting() > 0) {
      screen += serial->read(255);
      continue;
    }
    pollfd p{serial->input_event_fd(), POLLIN, 0};
    ::poll(&p, 1, 100);
    serial->clear_input_event();
  }
  sender.join();
  EXPECT_TRUE(screen == lots);
}

// As a Hayes modem with software flow control takes them from its terminal:
// the program's own XOFF and XON pause and resume the call here; typed ones are data.
TEST_F(ModemLinkTest, TheProgramsXoffAndXonPauseTheCallLocallyAndNeverReachTheHost) {
  start({{"1", {"127.0.0.1", host.port, DialMode::raw}}});
  type("ATD1\r");
  Socket call = host.accept();
  ASSERT_TRUE(program_sees("CONNECT 1200\r\n"));
  screen.clear();
  auto waiting_reaches = [&](int n) {
    const auto deadline = Clock::now() + io_timeout;
    while (serial->waiting() < n && Clock::now() < deadline) {
      pollfd p{serial->input_event_fd(), POLLIN, 0};
      ::poll(&p, 1, 50);
      serial->clear_input_event();
    }
    return serial->waiting() == n;
  };
  auto waiting_stays = [&](int n) {
    const auto until = Clock::now() + std::chrono::milliseconds(300);
    while (Clock::now() < until) {
      pollfd p{serial->input_event_fd(), POLLIN, 0};
      ::poll(&p, 1, 50);
      serial->clear_input_event();
      if (serial->waiting() != n) return false;
    }
    return true;
  };

  call.send("one");
  ASSERT_TRUE(waiting_reaches(3));
  serial->write_flow_control(LineBuffers::xoff);
  type("a");  // once the host has it, the XOFF before it has been taken too
  EXPECT_EQ(call.read_until("a"), "a");
  call.send("two");
  EXPECT_TRUE(waiting_stays(3)) << "the socket was read during the pause";
  serial->write_flow_control(LineBuffers::xon);
  ASSERT_TRUE(waiting_reaches(6));
  EXPECT_EQ(serial->read(6), "onetwo");

  // A pause the program never ends lasts only until it has read everything.
  call.send("x");
  ASSERT_TRUE(waiting_reaches(1));
  serial->write_flow_control(LineBuffers::xoff);
  type("b");
  EXPECT_EQ(call.read_until("b"), "b");
  call.send("yz");
  EXPECT_TRUE(waiting_stays(1));
  EXPECT_EQ(serial->read(1), "x");
  ASSERT_TRUE(waiting_reaches(2));
  EXPECT_EQ(serial->read(2), "yz");

  // Typed, they are the user's: they go to the host like any other byte.
  type(
      "\x13\x11"
      "c");
  EXPECT_EQ(call.read_until("c"),
            "\x13\x11"
            "c");
}

// The remote's last words and its hang-up, with the program reading nothing
// meanwhile: the words come first, then the drop is counted, then the
// modem's NO CARRIER; what the program wrote in between never reaches the
// modem's command interpreter.
TEST_F(ModemLinkTest, AHangUpIsCountedAfterTheLastWordsAndBeforeNoCarrier) {
  start({{"1", {"127.0.0.1", host.port, DialMode::raw}}});
  type("ATD1\r");
  Socket call = host.accept();
  ASSERT_TRUE(program_sees("CONNECT 1200\r\n"));
  screen.clear();
  const unsigned before = serial->carrier_drops();
  call.send("last words");
  ::shutdown(call.fd, SHUT_RDWR);
  const auto deadline = Clock::now() + io_timeout;
  while (serial->carrier_drops(Drops::received) == before && Clock::now() < deadline) {
    pollfd p{serial->input_event_fd(), POLLIN, 0};
    ::poll(&p, 1, 100);
    serial->clear_input_event();
  }
  ASSERT_EQ(serial->carrier_drops(Drops::received), before + 1);
  EXPECT_EQ(serial->carrier_drops(), before) << "not read up to it yet";
  serial->write("ATDT5550000\r");  // meant for the call
  EXPECT_EQ(serial->read(serial->waiting()), "last words");
  EXPECT_EQ(serial->carrier_drops(), before + 1);
  ASSERT_TRUE(program_sees("\r\nNO CARRIER\r\n")) << screen;
  type("AT\r");
  ASSERT_TRUE(program_sees("OK\r\n")) << screen;
  EXPECT_EQ(screen.find("ATDT"), std::string::npos) << "the write for the call was echoed: " << screen;
}

TEST_F(ModemLinkTest, ARefusedCallIsBusyAndAtiTellsWhy) {
  start();
  const int port = closed_port();
  type("ATDT127.0.0.1:" + std::to_string(port) + "\r");
  ASSERT_TRUE(program_sees("\r\nBUSY\r\n")) << screen;
  type("ATI\r");
  EXPECT_TRUE(program_sees("refused by 127.0.0.1:" + std::to_string(port))) << screen;
}

TEST_F(ModemLinkTest, AHostNameIsLookedUpAndEachOfItsAddressesTried) {
  start();
  type("ATDTlocalhost:" + std::to_string(host.port) + "\r");  // ::1 first maybe: refused, then 127.0.0.1
  Socket call = host.accept();
  EXPECT_GE(call.fd, 0);
  EXPECT_TRUE(program_sees("CONNECT 1200")) << screen;
}

TEST_F(ModemLinkTest, ClosingThePortHangsUpAndTheModemKeepsItsSettings) {
  start();
  // S7 is changed from the program's side before the call, so reading 009 after the port is
  // reopened shows that the setting outlived the hang-up.
  type("ATS7=9\rATDT127.0.0.1:" + std::to_string(host.port) + "\r");
  Socket call = host.accept();
  ASSERT_TRUE(program_sees("CONNECT"));
  serial->close();
  EXPECT_TRUE(call.closed_by_peer());
  serial->open("COM1:1200,N,8,1");
  screen.clear();
  type("ATS7?\r");
  EXPECT_TRUE(program_sees("009")) << screen;
}

TEST_F(ModemLinkTest, AnInboundCallRingsAndAtaAnswersIt) {
  start({}, ListenAddress{"127.0.0.1", 0});
  const int port = modem().listening_port();
  ASSERT_GT(port, 0);
  Socket caller{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  auto a = loopback(port);
  ASSERT_EQ(::connect(caller.fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_TRUE(program_sees("\r\nRING\r\n")) << screen;
  // While it rings a second caller finds the line busy.
  Socket second{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  EXPECT_NE(::connect(second.fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Typed into a line that has not been answered: nothing of it passes.
  caller.send(std::string(4000, 'x') + "+++ATH\r");
  type("ATA\r");
  EXPECT_TRUE(program_sees("CONNECT 1200")) << screen;
  caller.send("hi there");
  EXPECT_TRUE(program_sees("hi there"));
  const std::string after_answer = screen.substr(screen.find("CONNECT 1200"));
  EXPECT_EQ(after_answer, "CONNECT 1200\r\nhi there");
}

TEST_F(ModemLinkTest, AnAddressThatCannotBeHadFailsTheOpen) {
  Host taken;
  serial = std::make_unique<HostSerialPort>(clock, modem_adapter({{}, ListenAddress{"127.0.0.1", taken.port}}),
                                            AdapterLinks::Maker{});
  std::string detail;
  try {
    serial->open("COM1:1200,N,8,1");
  } catch (const Failure& f) {
    detail = f.detail;
  }
  EXPECT_NE(detail.find("cannot listen on 127.0.0.1:" + std::to_string(taken.port)), std::string::npos) << detail;
}

}  // namespace
}  // namespace ferrule::host

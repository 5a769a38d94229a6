#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/host_clock.hpp"
#include "host/serial/host_serial_port.hpp"
#include "platform/failure.hpp"
#include "support/pty_numbers.hpp"
#include "support/pty_pair.hpp"
#include "support/test_helpers.hpp"

namespace ferrule::host {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int io_timeout_ms = 5000;

// A pty pair: the program opens the slave path, the test plays the remote on the master.
struct Pty {
  int master = -1;
  std::string slave;
  Pty() {
    const fake::PtyPair pair = fake::open_pty_pair();
    master = pair.master;
    if (master >= 0) slave = pair.slave_path;
  }
  ~Pty() {
    if (master >= 0) ::close(master);
  }
  // Everything the program sent until `n` bytes have come or the time is up.
  std::string read_from_program(std::size_t n) {
    std::string got;
    char buf[4096];
    while (got.size() < n) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, io_timeout_ms) <= 0) break;
      auto r = ::read(master, buf, sizeof buf);
      if (r <= 0) break;
      got.append(buf, static_cast<std::size_t>(r));
    }
    return got;
  }
  void send_to_program(std::string_view bytes) {
    while (!bytes.empty()) {
      pollfd p{master, POLLOUT, 0};
      if (::poll(&p, 1, io_timeout_ms) <= 0) return;
      auto r = ::write(master, bytes.data(), bytes.size());
      if (r <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(r));
    }
  }
};

using fake::failure_of;

TtyLink& tty_of(HostSerialPort& serial) { return dynamic_cast<TtyLink&>(*serial.link().adapter_link(1)); }

// Waits on the input event for `n` bytes to be waiting (or the buffer to be full).
bool wait_for_input(HostSerialPort& serial, int n) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(io_timeout_ms);
  while (receive_buffer_size - serial.free_space() < n) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd p{serial.input_event_fd(), POLLIN, 0};
    ::poll(&p, 1, 100);
    serial.clear_input_event();
  }
  return true;
}

std::string pattern(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(i * 31 % 251));
  return s;
}

class TtyLinkTest : public ::testing::Test {
 protected:
  Pty pty;
  fake::TempFolder locks{"lock"};
  HostClock clock;
  std::unique_ptr<HostSerialPort> make(std::string com2 = "none") {
    return std::make_unique<HostSerialPort>(clock, pty.slave, com2, std::vector<std::string>{locks.path().string()});
  }
  void SetUp() override { ASSERT_FALSE(pty.slave.empty()); }
  // The slave's settings as seen from a second descriptor.
  termios slave_termios() {
    termios t{};
    int fd = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    ::tcgetattr(fd, &t);
    ::close(fd);
    return t;
  }
  int slave_speed() {
    int fd = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int speed = read_speed(fd);
    ::close(fd);
    return speed;
  }
  fs::path lock_path() { return locks.path() / TtyLink::lock_name(pty.slave); }
};

TEST_F(TtyLinkTest, BytesBothWays) {
  auto serial = make();
  serial->open("COM1:9600,N,8,1,CS,DS");
  const std::string out = std::string("ATZ\r\n") + '\0' + "\x7f\xff binary";
  serial->write(out);
  EXPECT_EQ(pty.read_from_program(out.size()), out);  // raw: no CR/LF translation

  const std::string in = std::string("OK\r\n") + '\x03' + '\0' + "\x11\x13 raw";
  pty.send_to_program(in);
  ASSERT_TRUE(wait_for_input(*serial, static_cast<int>(in.size())));
  EXPECT_EQ(serial->read(serial->waiting()), in);
  serial->close();
}

// A change of speed and format alone goes to the open tty (termios): the tty
// is never let go, so DTR stays up and a modem behind it keeps its call.
TEST_F(TtyLinkTest, AReopenThatChangesOnlySpeedAndFormatAppliesThemToTheOpenTty) {
  auto serial = make();
  serial->open("COM1:9600,N,8,1,CS,DS");
  pty.send_to_program("kept");
  ASSERT_TRUE(wait_for_input(*serial, 4));
  serial->reopen("COM1:1200,N,8,2,CS,DS");  // a pty keeps no data bits or parity, but stop bits
  EXPECT_EQ(slave_speed(), 1200);
  EXPECT_TRUE(slave_termios().c_cflag & CSTOPB);
  EXPECT_EQ(serial->read(serial->waiting()), "kept") << "the tty was closed and opened";
  serial->write("on");
  EXPECT_EQ(pty.read_from_program(2), "on");
}

// A pty has no line rate: at the slowest nominal speed a writer whose queue
// is full goes on as soon as the reader has taken bytes. Sleeping a character
// time per full queue, or pacing the pty at the nominal rate, took 10 s here.
TEST_F(TtyLinkTest, APtyTakesWritesAsFastAsItsReaderReads) {
  auto serial = make();
  serial->open("COM1:300,N,8,1");
  const std::string out = std::string(64 * 1024, 'x') + "end";
  std::string got;
  std::thread reader([&] { got = pty.read_from_program(out.size()); });
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t at = 0; at < out.size(); at += 132) serial->write(std::string_view(out).substr(at, 132));
  reader.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(got, out);
  serial->close();
}

TEST_F(TtyLinkTest, SpeedAndFormatAreAppliedAndReadBack) {
  auto serial = make();
  serial->open("COM1:1200,E,7,1,CS,DS");
  EXPECT_EQ(slave_speed(), 1200);
  termios t = slave_termios();
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(t.c_oflag & OPOST);
  EXPECT_FALSE(t.c_iflag & (ICRNL | IXON));
  EXPECT_TRUE(t.c_cflag & CLOCAL);

  serial->set_speed(450);  // outside the table: termios2
  EXPECT_EQ(slave_speed(), 450);
  EXPECT_EQ(serial->line_settings().speed, 450);

  struct Case {
    int data_bits;
    char parity;
    int stop_bits;
    tcflag_t flags;
  };
  const Case cases[] = {
      {8, 'N', 1, CS8},
      {7, 'O', 2, CS7 | PARENB | PARODD | CSTOPB},
      {7, 'M', 1, CS7 | PARENB | PARODD | CMSPAR},
      {7, 'S', 1, CS7 | PARENB | CMSPAR},
      {5, 'E', 1, CS5 | PARENB},
  };
  // A pty always reports 8 bits without parity; the rest of the format shows.
  const tcflag_t visible = PARODD | CMSPAR | CSTOPB;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.data_bits) + c.parity);
    serial->set_line_format(c.data_bits, c.parity, c.stop_bits);
    EXPECT_EQ(slave_termios().c_cflag & visible, c.flags & visible);
    EXPECT_EQ(serial->line_settings(), (LineSettings{c.data_bits, c.parity, c.stop_bits, 450}));
  }
  EXPECT_EQ(slave_speed(), 450);  // a format change keeps the speed
}

TEST_F(TtyLinkTest, FastSpeedsOfTheOpenStringReachTheDevice) {
  for (int speed : {38400, 57600, 115200}) {
    SCOPED_TRACE(speed);
    auto serial = make();
    serial->open("COM1:" + std::to_string(speed) + ",N,8,1,CS,DS");
    EXPECT_EQ(slave_speed(), speed);
    EXPECT_EQ(serial->line_settings().speed, speed);
  }
}

TEST_F(TtyLinkTest, FourDataBitsAreRefusedWithAReason) {
  auto serial = make();
  std::string detail;
  EXPECT_EQ(failure_of([&] { serial->open("COM1:300,E,4,1,CS,DS"); }, &detail), err::device_unavailable);
  EXPECT_NE(detail.find(pty.slave), std::string::npos);
  EXPECT_NE(detail.find("4 data bits"), std::string::npos);
  EXPECT_FALSE(serial->is_open());
  EXPECT_FALSE(fs::exists(lock_path()));  // nothing left behind
  serial->open("COM1:300,E,7,1,CS,DS");
}

TEST_F(TtyLinkTest, OriginalSettingsComeBackAtClose) {
  const termios before = slave_termios();
  const int speed_before = slave_speed();
  auto serial = make();
  serial->open("COM1:2400,N,8,1,CS,DS");
  serial->set_speed(450);
  serial->close();
  const termios after = slave_termios();
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(slave_speed(), speed_before);
}

TEST_F(TtyLinkTest, LockFileHoldsOurPidWhileOpen) {
  EXPECT_EQ(TtyLink::lock_name("/dev/pts/7"), "LCK..pts_7");
  EXPECT_EQ(TtyLink::lock_name("/dev/ttyS0"), "LCK..ttyS0");
  auto serial = make();
  serial->open("COM1:300,E,7,1,CS,DS");
  EXPECT_EQ(tty_of(*serial).lock_file(), lock_path().string());
  std::ifstream in(lock_path());
  std::string text((std::istreambuf_iterator<char>(in)), {});
  char want[16];
  std::snprintf(want, sizeof want, "%10d\n", static_cast<int>(::getpid()));
  EXPECT_EQ(text, want);
  serial->close();
  EXPECT_FALSE(fs::exists(lock_path()));
}

TEST_F(TtyLinkTest, SecondOpenOfTheSameDeviceNamesTheHolder) {
  auto first = make();
  first->open("COM1:300,E,7,1,CS,DS");
  auto second = make();
  std::string detail;
  EXPECT_EQ(failure_of([&] { second->open("COM1:300,E,7,1,CS,DS"); }, &detail), err::device_unavailable);
  EXPECT_NE(detail.find(pty.slave), std::string::npos) << detail;
  EXPECT_NE(detail.find(std::to_string(::getpid())), std::string::npos) << detail;
  EXPECT_TRUE(fs::exists(lock_path()));  // the refused open leaves the holder's lock alone
  first->close();
  second->open("COM1:300,E,7,1,CS,DS");
}

TEST_F(TtyLinkTest, FlockGuardsWithoutALockFolder) {
  HostSerialPort first(clock, pty.slave, "none", {"/nonexistent-lock-folder"});
  first.open("COM1:300,E,7,1,CS,DS");
  EXPECT_EQ(tty_of(first).lock_file(), "");
  HostSerialPort second(clock, pty.slave, "none", {"/nonexistent-lock-folder"});
  std::string detail;
  EXPECT_EQ(failure_of([&] { second.open("COM1:300,E,7,1,CS,DS"); }, &detail), err::device_unavailable);
  EXPECT_NE(detail.find("in use"), std::string::npos) << detail;
}

TEST_F(TtyLinkTest, StaleLockFileIsTakenOver) {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);  // its PID now names no process
  {
    std::ofstream out(lock_path());
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(child));
    out << text;
  }
  auto serial = make();
  serial->open("COM1:300,E,7,1,CS,DS");
  std::ifstream in(lock_path());
  int pid = 0;
  in >> pid;
  EXPECT_EQ(pid, ::getpid());
}

TEST_F(TtyLinkTest, OfSeveralStartedAtOnceOverAStaleLockOneRunsAndKeepsItsLock) {
  constexpr int programs = 6;
  struct Result {
    std::int32_t pid;
    std::int32_t opened;
  };
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    {
      std::ofstream out(lock_path());
      char text[16];
      std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(dead));
      out << text;
    }
    int go[2], results[2], done[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(results), 0);
    ASSERT_EQ(::pipe(done), 0);
    for (int i = 0; i < programs; ++i) {
      if (::fork() != 0) continue;
      ::close(go[1]);
      ::close(results[0]);
      ::close(done[1]);
      char c;
      (void)!::read(go[0], &c, 1);  // all start together when the pipe closes
      HostSerialPort serial(clock, pty.slave, "none", {locks.path().string()});
      const bool opened = failure_of([&] { serial.open("COM1:300,E,7,1,CS,DS"); }) == 0;
      const Result r{static_cast<std::int32_t>(::getpid()), opened};
      (void)!::write(results[1], &r, sizeof r);
      if (opened) (void)!::read(done[0], &c, 1);  // runs until told to end
      serial.close();
      ::_exit(0);
    }
    ::close(go[0]);
    ::close(results[1]);
    ::close(done[0]);
    ::close(go[1]);
    std::vector<pid_t> winners, losers;
    Result r{};
    for (int i = 0; i < programs && ::read(results[0], &r, sizeof r) == sizeof r; ++i)
      (r.opened ? winners : losers).push_back(r.pid);
    for (pid_t loser : losers) ::waitpid(loser, nullptr, 0);
    EXPECT_EQ(losers.size() + winners.size(), static_cast<std::size_t>(programs));
    ASSERT_EQ(winners.size(), 1u);
    // The ones refused are gone; the one running still has its lock file.
    std::ifstream in(lock_path());
    int pid = 0;
    in >> pid;
    EXPECT_EQ(pid, winners[0]);
    ::close(done[1]);
    ::close(results[0]);
    ::waitpid(winners[0], nullptr, 0);
    EXPECT_FALSE(fs::exists(lock_path()));  // removed when the winner closed
    fs::remove(lock_path());
  }
}

TEST_F(TtyLinkTest, ALockFileNoLongerOursIsLeftAtClose) {
  auto serial = make();
  serial->open("COM1:300,E,7,1,CS,DS");
  {
    std::ofstream out(lock_path());  // another program's, taken over meanwhile
    out << "         1\n";
  }
  serial->close();
  EXPECT_TRUE(fs::exists(lock_path()));
}

TEST_F(TtyLinkTest, DevicesThatCannotBeHad) {
  struct Case {
    const char* com1;
    const char* open_string;
    const char* detail_has;  // "" = the detail is empty
  };
  const Case cases[] = {
      {"/dev/ferrule-no-such-tty", "COM1:300,E,7,1", "no such device"},
      {"none", "COM1:300,E,7,1", ""},
      {"/dev/null", "COM1:300,E,7,1", "not a serial device"},
      {"/dev/null", "COM2:300,E,7,1", ""},  // COM2 is "none"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.com1);
    HostSerialPort serial(clock, c.com1, "none", {locks.path().string()});
    std::string detail = "unset";
    EXPECT_EQ(failure_of([&] { serial.open(c.open_string); }, &detail), err::device_unavailable);
    if (*c.detail_has) {
      EXPECT_NE(detail.find(c.com1), std::string::npos) << detail;
      EXPECT_NE(detail.find(c.detail_has), std::string::npos) << detail;
    } else {
      EXPECT_EQ(detail, "");
    }
    EXPECT_FALSE(serial.is_open());
  }
}

// The detail of a refused open, as an unprivileged user in a child (root opens
// whatever the mode); "" when the open was not refused for permission.
std::string permission_detail(HostClock& clock, const std::string& device) {
  int out[2];
  if (::pipe(out) != 0) return "";
  pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(2);
    HostSerialPort serial(clock, device, "none", {"/nonexistent-lock-folder"});
    std::string detail;
    if (failure_of([&] { serial.open("COM1:300,E,7,1"); }, &detail) != err::device_unavailable) ::_exit(1);
    (void)!::write(out[1], detail.data(), detail.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string detail;
  char buf[256];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) detail.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  ::waitpid(child, nullptr, 0);
  return detail;
}

TEST_F(TtyLinkTest, PermissionDeniedHintsAtTheDialoutGroupOnlyForItsDevices) {
  ASSERT_EQ(::chmod(pty.slave.c_str(), 0000), 0);
  const std::string pty_detail = permission_detail(clock, pty.slave);
  EXPECT_NE(pty_detail.find("permission denied"), std::string::npos) << pty_detail;
  EXPECT_EQ(pty_detail.find("dialout"), std::string::npos) << pty_detail;  // a pty belongs to tty

  // A device of the dialout group: a pty given to it, where this user may do so.
  const group* dialout = ::getgrnam("dialout");
  if (dialout != nullptr && ::chown(pty.slave.c_str(), static_cast<uid_t>(-1), dialout->gr_gid) == 0) {
    const std::string detail = permission_detail(clock, pty.slave);
    EXPECT_NE(detail.find("dialout group"), std::string::npos) << detail;
  }
  ::chmod(pty.slave.c_str(), 0620);
}

TEST_F(TtyLinkTest, NothingIsLostWhileTheProgramReadsNothing) {
  auto serial = make();
  serial->open("COM1:19200,N,8,1,CS,DS");
  const std::string text = pattern(20000);
  std::thread remote([&] { pty.send_to_program(text); });
  // Take nothing until the receive buffer is full; the rest waits in the kernel.
  ASSERT_TRUE(wait_for_input(*serial, receive_buffer_size));
  EXPECT_EQ(serial->free_space(), 0);
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (got.size() < text.size() && std::chrono::steady_clock::now() < deadline) {
    if (serial->nothing_waiting()) {
      pollfd p{serial->input_event_fd(), POLLIN, 0};
      ::poll(&p, 1, 100);
      serial->clear_input_event();
      continue;
    }
    got += serial->read(serial->waiting());
  }
  remote.join();
  ASSERT_EQ(got.size(), text.size());
  EXPECT_TRUE(got == text);
}

TEST_F(TtyLinkTest, TheProgramsIdleReadingTheTtyItselfKeepsEveryByteInOrder) {
  auto serial = make();
  serial->open("COM1:19200,N,8,1,CS,DS");
  const std::string text = pattern(100000);
  std::thread remote([&] { pty.send_to_program(text); });
  ASSERT_TRUE(wait_for_input(*serial, receive_buffer_size));
  EXPECT_EQ(serial->caller_read_fd(), -1) << "a full buffer: nothing to read into, nothing to wait on";
  // A little room: the link's thread waits for more before it reads, the
  // program's does not, and leaves the room below which it would ask for a pause.
  std::string got = serial->read(200);
  ASSERT_GE(serial->caller_read_fd(), 0);
  serial->read_from_caller();
  EXPECT_EQ(serial->free_space(), static_cast<int>(LineBuffers::xoff_room)) << "the program's thread filled it";
  EXPECT_EQ(serial->caller_read_fd(), -1) << "only the kept room left: nothing to read into";
  // Then as the idle does: the input event and the tty side by side, both threads reading.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (got.size() < text.size() && std::chrono::steady_clock::now() < deadline) {
    if (serial->nothing_waiting()) {
      pollfd p[2] = {{serial->input_event_fd(), POLLIN, 0}, {serial->caller_read_fd(), POLLIN, 0}};
      ::poll(p, 2, 100);
      serial->clear_input_event();
      if (p[1].fd >= 0 && (p[1].revents & POLLIN)) serial->read_from_caller();
      continue;
    }
    got += serial->read(serial->waiting());
  }
  remote.join();
  ASSERT_EQ(got.size(), text.size());
  EXPECT_TRUE(got == text);
  serial->close();
  EXPECT_EQ(serial->caller_read_fd(), -1) << "nothing to wait on once closed";
}

// What the remote got from the program, up to now (a short look).
std::string sent_by_program(Pty& pty) {
  std::string got;
  char buf[256];
  for (;;) {
    pollfd p{pty.master, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) return got;
    auto r = ::read(pty.master, buf, sizeof buf);
    if (r <= 0) return got;
    got.append(buf, static_cast<std::size_t>(r));
  }
}

// Fills the receive buffer while the program reads nothing (its terminal stalled).
void fill_while_blocked(Pty& pty, HostSerialPort& serial) {
  pty.send_to_program(pattern(receive_buffer_size - 50));
  ASSERT_TRUE(wait_for_input(serial, receive_buffer_size - 50));
}

TEST_F(TtyLinkTest, ABlockedProgramsBufferNearFullSendsXoffThenOneXonOnceReadEmpty) {
  auto serial = make();
  serial->open("COM1:19200,N,8,1,CS,DS");
  fill_while_blocked(pty, *serial);
  EXPECT_EQ(pty.read_from_program(1), "\x13");
  EXPECT_EQ(sent_by_program(pty), "");  // one XOFF only
  std::string got;
  while (!serial->nothing_waiting()) {
    got += serial->read(serial->waiting());
    if (!serial->nothing_waiting()) {
      EXPECT_EQ(sent_by_program(pty), "") << "XON before the buffer is empty";
    }
  }
  EXPECT_EQ(got, pattern(receive_buffer_size - 50));
  EXPECT_EQ(pty.read_from_program(1), "\x11");
  EXPECT_EQ(sent_by_program(pty), "");
}

// Read ahead of the receive buffer while the program takes, the bytes are
// the program's to hold back only once it stops taking: then one XOFF.
TEST_F(TtyLinkTest, AProgramThatStopsTakingMidStreamGetsOneXoffAndEveryByte) {
  auto serial = make();
  serial->open("COM1:19200,N,8,1,CS,DS");
  const std::string text = pattern(3 * LineBuffers::hand_off_capacity);
  std::thread remote([&] { pty.send_to_program(text); });
  std::string got;
  while (got.size() < 2 * receive_buffer_size) {  // keeping up for a while
    ASSERT_TRUE(wait_for_input(*serial, 1));
    got += serial->read(serial->waiting());
  }
  EXPECT_TRUE(wait_for_input(*serial, receive_buffer_size)) << "stopped taking: the buffer is seen full";
  EXPECT_EQ(pty.read_from_program(1), "\x13");
  EXPECT_EQ(sent_by_program(pty), "") << "one XOFF only";
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (got.size() < text.size() && std::chrono::steady_clock::now() < deadline) {
    if (serial->nothing_waiting()) {
      wait_for_input(*serial, 1);
      continue;
    }
    got += serial->read(serial->waiting());
  }
  remote.join();
  ASSERT_EQ(got.size(), text.size());
  EXPECT_TRUE(got == text);
  EXPECT_EQ(pty.read_from_program(1), "\x11");
}

TEST_F(TtyLinkTest, TheProgramsOwnXoffTakesThePauseOverAndItsXonIsTheOnlyOne) {
  auto serial = make();
  serial->open("COM1:19200,N,8,1,CS,DS");
  fill_while_blocked(pty, *serial);
  EXPECT_EQ(pty.read_from_program(1), "\x13");
  serial->write("\x13");  // the program wakes and finds the buffer nearly full
  while (!serial->nothing_waiting()) serial->read(serial->waiting());
  EXPECT_EQ(pty.read_from_program(1), "\x13");
  EXPECT_EQ(sent_by_program(pty), "");  // nothing of the port's own once empty
  serial->write("\x11");
  EXPECT_EQ(pty.read_from_program(1), "\x11");
  EXPECT_EQ(sent_by_program(pty), "");
}

// Waits on the input event until `ready` holds.
bool wait_on_event(HostSerialPort& serial, const std::function<bool()>& ready, int timeout_ms = io_timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd p{serial.input_event_fd(), POLLIN, 0};
    ::poll(&p, 1, 100);
    serial.clear_input_event();
  }
  return true;
}

TEST_F(TtyLinkTest, ALostLineIsSaidOnceThenQuietAndComesBackWhenItsNameReappears) {
  // The device by a name of its own (as /dev/ttyUSB0 is), pointing at a pty.
  const fs::path port = locks.path() / "ttyPORT";
  fs::create_symlink(pty.slave, port);
  HostSerialPort serial(clock, port.string(), "none", {locks.path().string()});
  serial.open("COM1:9600,N,8,1,CS,DS");
  serial.set_speed(4800);  // the settings in force, for the reopen

  ::close(pty.master);  // the other end hangs up
  pty.master = -1;
  ASSERT_TRUE(wait_on_event(serial, [&] { return serial.line_lost(); }));
  std::string detail;
  EXPECT_EQ(failure_of([&] { serial.read(serial.waiting()); }, &detail), err::device_io_error);
  EXPECT_EQ(detail.rfind(port.string() + ": ", 0), 0u) << detail;
  EXPECT_EQ(serial.take_line_news(), "Line lost: " + detail);
  EXPECT_EQ(serial.take_line_news(), "");
  // From now on quiet: keys typed go nowhere and raise nothing.
  EXPECT_EQ(failure_of([&] { serial.write("abc"); }), 0);
  EXPECT_EQ(failure_of([&] { serial.read(serial.waiting()); }), 0);
  EXPECT_TRUE(serial.nothing_waiting());
  EXPECT_TRUE(serial.is_open());
  EXPECT_TRUE(fs::exists(lock_path().parent_path() / TtyLink::lock_name(port.string())));

  Pty again;  // the adapter plugged in again, under the same name
  ASSERT_FALSE(again.slave.empty());
  fs::remove(port);
  fs::create_symlink(again.slave, port);
  ASSERT_TRUE(wait_on_event(serial, [&] { return !serial.line_lost(); }));
  EXPECT_EQ(serial.take_line_news(), "Line back: " + port.string());
  const int check = ::open(again.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_EQ(read_speed(check), 4800);
  ::close(check);
  serial.write("hello");
  EXPECT_EQ(again.read_from_program(5), "hello");
  again.send_to_program("back");
  ASSERT_TRUE(wait_for_input(serial, 4));
  EXPECT_EQ(serial.read(4), "back");
}

// A pty's number goes to the next program that asks for a pty: what appears
// under a lost pty's name is someone else's line. Named by its own path, or by
// a symlink that still points there, it stays lost.
TEST_F(TtyLinkTest, ALostPtyStaysLostWhenItsNumberGoesToAnotherProgram) {
  for (const bool via_symlink : {false, true}) {
    SCOPED_TRACE(via_symlink ? "named by a symlink left as it was" : "named by its own path");
    Pty line;
    ASSERT_FALSE(line.slave.empty());
    const std::string number = line.slave;
    const fs::path name = locks.path() / "ttyV0";
    fs::remove(name);
    if (via_symlink) fs::create_symlink(number, name);
    HostSerialPort serial(clock, via_symlink ? name.string() : number, "none", {locks.path().string()});
    serial.open("COM1:9600,N,8,1,CS,DS");
    ::close(std::exchange(line.master, -1));  // the pair's program ends
    ASSERT_TRUE(wait_on_event(serial, [&] { return serial.line_lost(); }));
    EXPECT_EQ(serial.take_line_news().rfind("Line lost: ", 0), 0u);
    EXPECT_EQ(failure_of([&] { serial.read(serial.waiting()); }), err::device_io_error);  // said once

    // Another program opens ptys until one gets the lost one's number.
    fake::PtyNumberTaker other;
    const int master = other.take(::getpid(), number);
    if (master < 0) GTEST_SKIP() << "another program took " << number << " first";
    ASSERT_EQ(::write(master, "not yours", 9), 9);
    EXPECT_FALSE(wait_on_event(
        serial, [&] { return !serial.line_lost(); }, 500))
        << serial.take_line_news();
    EXPECT_EQ(serial.take_line_news(), "");
    EXPECT_TRUE(serial.nothing_waiting());
    serial.write("nor this");
    std::string at_other;
    char buf[256];
    for (int i = 0; i < 4; ++i) {  // anything of ours that reached it
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
        const auto n = ::read(master, buf, sizeof buf);
        if (n > 0) at_other.append(buf, static_cast<std::size_t>(n));
      }
    }
    EXPECT_EQ(at_other.find("nor this"), std::string::npos) << "written into another program's pty";
    serial.close();
  }
}

TEST(ParityMarksTest, DecodesMarksAcrossReads) {
  struct Case {
    std::vector<std::string> reads;
    std::string want;
    bool error;
  };
  const Case cases[] = {
      {{"plain"}, "plain", false},
      {{"a\xFF\xFF"
        "b"},
       "a\xFF"
       "b",
       false},
      {{"a\xFF",
        "\xFF"
        "b"},
       "a\xFF"
       "b",
       false},
      {{std::string("a\xFF\0x", 4)}, "ax", true},
      {{"a\xFF", std::string("\0", 1), "xy"}, "axy", true},
      {{std::string("\xFF\0\0", 3)}, std::string("\0", 1), true},  // a break
  };
  for (const auto& c : cases) {
    ParityMarks marks;
    bool error = false;
    std::string got;
    for (const auto& r : c.reads) got += marks.decode(r, error);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(TtyLinkTest, ParityCheckingPassesA0xFFUndoubled) {
  auto serial = make();
  serial->open("COM1:9600,N,8,1,CS,DS,PE");
  pty.send_to_program("a\xFF");  // the tty doubles it; a lone one would still wait for its partner
  ASSERT_TRUE(wait_for_input(*serial, 2));
  EXPECT_EQ(serial->read(2), "a\xFF");
  EXPECT_TRUE(serial->nothing_waiting());
}

TEST_F(TtyLinkTest, InputEventWakesAnIdleWaiter) {
  auto serial = make();
  serial->open("COM1:9600,N,8,1,CS,DS");
  pollfd p{serial->input_event_fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0);  // nothing yet
  pty.send_to_program("x");
  EXPECT_EQ(::poll(&p, 1, io_timeout_ms), 1);
  serial->clear_input_event();
  EXPECT_EQ(::poll(&p, 1, 0), 0);  // cleared
  EXPECT_EQ(serial->read(1), "x");
}

TEST_F(TtyLinkTest, RoomEventWakesAnIdleWaiterOnceAFullQueueMovesAndCloseGivesUpOnAStalledOne) {
  auto serial = make();
  serial->open("COM1:115200,N,8,1");
  pollfd p{serial->room_event_fd(), POLLIN, 0};
  // The remote reads nothing: fill the pty's buffer, then the send queue.
  auto fill_until_stalled = [&] {
    for (int i = 0; i < 100000; ++i) {
      const int room = serial->send_space();
      if (room > 0) {
        serial->write(pattern(static_cast<std::size_t>(room)));
        continue;
      }
      if (::poll(&p, 1, 300) == 0) return;  // the line took nothing more
      serial->clear_room_event();
    }
  };
  fill_until_stalled();
  ASSERT_EQ(serial->send_space(), 0);
  EXPECT_EQ(::poll(&p, 1, 0), 0) << "no wake while nothing moves";

  // The remote reads again. How much a pty must take before its writer may go
  // on is the kernel's business, so it reads until the line moves.
  int woke = 0;
  for (int i = 0; i < 64 && woke == 0; ++i) {
    EXPECT_GE(pty.read_from_program(4096).size(), 4096u);
    woke = ::poll(&p, 1, 200);
  }
  EXPECT_EQ(woke, 1);
  serial->clear_room_event();
  EXPECT_GT(serial->send_space(), 0);

  // Stalled again: close waits its 2 s without progress, not for the remote.
  fill_until_stalled();
  ASSERT_FALSE(serial->output_drained());
  const auto start = std::chrono::steady_clock::now();
  serial->close();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}

TEST_F(TtyLinkTest, CloseSendsWhatIsQueued) {
  auto serial = make();
  serial->open("COM1:19200,N,8,1,CS,DS");
  const std::string text = pattern(1000);
  std::string got;
  std::thread remote([&] { got = pty.read_from_program(text.size()); });
  serial->write(text);
  serial->close();
  remote.join();
  EXPECT_TRUE(got == text);
}

}  // namespace
}  // namespace ferrule::host

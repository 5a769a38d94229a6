#include "platform/host/host_idle.hpp"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

namespace ferrule::host {
namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

class HostIdleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe(fds_), 0); }
  void TearDown() override {
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  int read_end() const { return fds_[0]; }
  void write_byte() { ASSERT_EQ(::write(fds_[1], "x", 1), 1); }
  void close_write_end() {
    ::close(fds_[1]);
    fds_[1] = -1;
  }
  // Real time one idle() took.
  static steady::duration timed(HostIdle& idle) {
    auto start = steady::now();
    idle.idle();
    return steady::now() - start;
  }

  int fds_[2] = {-1, -1};
};

TEST_F(HostIdleTest, ReturnsAtOnceWhenAnFdIsReadable) {
  HostIdle idle(10s);
  int woken = 0;
  idle.add_wake_fd(read_end(), [&] { ++woken; });
  write_byte();
  EXPECT_LT(timed(idle), 5s);
  EXPECT_EQ(woken, 1);
}

TEST_F(HostIdleTest, WaitsItsTimeoutWhenNothingHappens) {
  HostIdle idle(30ms);
  int woken = 0;
  idle.add_wake_fd(read_end(), [&] { ++woken; });
  auto took = timed(idle);
  EXPECT_GE(took, 29ms);
  EXPECT_LT(took, 5s);
  EXPECT_EQ(woken, 0);
}

TEST_F(HostIdleTest, HookRunsBeforeBlocking) {
  // The hook writes the byte that ends the wait: it must have run before poll.
  HostIdle idle(10s);
  int hooks = 0, woken = 0;
  idle.set_before_block([&] {
    ++hooks;
    write_byte();
  });
  idle.add_wake_fd(read_end(), [&] { ++woken; });
  EXPECT_LT(timed(idle), 5s);
  EXPECT_EQ(hooks, 1);
  EXPECT_EQ(woken, 1);
}

TEST_F(HostIdleTest, OwnerClearsItsEventfdInTheCallback) {
  int event = ::eventfd(0, EFD_NONBLOCK);
  ASSERT_GE(event, 0);
  HostIdle idle(30ms);
  int woken = 0;
  idle.add_wake_fd(event, [&] {
    ++woken;
    std::uint64_t count;
    EXPECT_EQ(::read(event, &count, sizeof count), static_cast<ssize_t>(sizeof count));
  });
  std::uint64_t one = 1;
  ASSERT_EQ(::write(event, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  EXPECT_LT(timed(idle), 5s);
  EXPECT_EQ(woken, 1);
  EXPECT_GE(timed(idle), 29ms);  // cleared: the next idle waits again
  EXPECT_EQ(woken, 1);
  ::close(event);
}

TEST_F(HostIdleTest, AHungUpFdIsReportedOnceAndThenNotWatched) {
  HostIdle idle(30ms);
  int woken = 0;
  idle.add_wake_fd(read_end(), [&] { ++woken; });
  close_write_end();
  EXPECT_LT(timed(idle), 5s);
  EXPECT_EQ(woken, 1);
  EXPECT_GE(timed(idle), 29ms);  // no longer returns at once
  EXPECT_EQ(woken, 1);
}

TEST_F(HostIdleTest, AddingAgainReplacesAndRemovingStopsTheWake) {
  HostIdle idle(30ms);
  int first = 0, second = 0;
  idle.add_wake_fd(read_end(), [&] { ++first; });
  idle.add_wake_fd(read_end(), [&] { ++second; });
  write_byte();
  idle.idle();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  idle.remove_wake_fd(read_end());
  EXPECT_GE(timed(idle), 29ms);  // the byte is still there, but unwatched
  EXPECT_EQ(second, 1);
}

TEST(HostIdle, WithNoFdsWaitsItsTimeout) {
  HostIdle idle(20ms);
  auto start = steady::now();
  idle.idle();
  EXPECT_GE(steady::now() - start, 19ms);
}

}  // namespace
}  // namespace ferrule::host

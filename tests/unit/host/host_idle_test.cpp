/*
 * Exercises a wait that ends when a watched descriptor becomes ready or the earliest deadline
 * arrives. Descriptors with their callbacks, deadline functions and hooks are registered first,
 * then idle() or idle_at_most() performs one wait, while timeout_ms() tells how long the present
 * deadlines would allow. Waits are measured in real time: a lower bound proves that it blocked,
 * and a generous upper bound that something woke it. The last tests connect the terminal's resize
 * event and a keyboard with a half-read escape sequence.
 */
#include "host/host_idle.hpp"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>

#include "host/terminal/curses_console.hpp"
#include "host/terminal/terminal_keyboard.hpp"

namespace ferrule::host {
namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

// An idle that returns within `limit` when nothing else wakes it.
HostIdle idle_within(steady::duration limit) {
  HostIdle idle;
  // The limit is added to the current time at each call, so a second idle() on the same object
  // waits in full again. A fixed time point would already have passed by then.
  idle.add_deadline([limit] { return steady::now() + limit; });
  return idle;
}

class HostIdleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe(fds_), 0); }
  void TearDown() override {
    // close_write_end() leaves -1 behind, which keeps the same descriptor number from being closed
    // twice.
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
  // The ten-second deadline is only a fallback: if the descriptor failed to wake the wait, the
  // test would fail at its five-second bound instead of hanging.
  HostIdle idle = idle_within(10s);
  int woken = 0;
  idle.add_wake_fd(read_end(), [&] { ++woken; });
  write_byte();
  EXPECT_LT(timed(idle), 5s);
  EXPECT_EQ(woken, 1);
}

TEST_F(HostIdleTest, WaitsItsTimeoutWhenNothingHappens) {
  HostIdle idle = idle_within(30ms);
  int woken = 0;
  idle.add_wake_fd(read_end(), [&] { ++woken; });
  auto took = timed(idle);
  EXPECT_GE(took, 29ms);
  EXPECT_LT(took, 5s);
  EXPECT_EQ(woken, 0);
}

TEST_F(HostIdleTest, HookRunsBeforeBlocking) {
  // The hook writes the byte that ends the wait: it must have run before poll.
  HostIdle idle = idle_within(10s);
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

// A transfer waits a tick or less between blocks: the screen is drawn only
// when due then, and in full before any longer wait.
TEST_F(HostIdleTest, ABriefBoundedWaitRunsTheBriefHook) {
  HostIdle idle;
  int full = 0, brief = 0;
  idle.set_before_block([&] { ++full; });
  idle.set_before_brief_block([&] { ++brief; });
  idle.add_wake_fd(read_end(), [] {});
  // The byte is never read, so the pipe stays readable and all four waits below return at once.
  // Only the choice of hook is under test.
  write_byte();
  idle.idle_at_most(1ms);
  idle.idle_at_most(std::chrono::milliseconds(HostIdle::brief_ms));
  EXPECT_EQ(brief, 2);
  EXPECT_EQ(full, 0);
  // brief_ms itself still counts as brief, and one millisecond more does not. A plain idle() with
  // no deadline has no bound, so it runs the full hook too.
  idle.idle_at_most(std::chrono::milliseconds(HostIdle::brief_ms + 1));
  idle.idle();
  EXPECT_EQ(full, 2);
  EXPECT_EQ(brief, 2);
}

TEST_F(HostIdleTest, OwnerClearsItsEventfdInTheCallback) {
  int event = ::eventfd(0, EFD_NONBLOCK);
  ASSERT_GE(event, 0);
  HostIdle idle = idle_within(30ms);
  int woken = 0;
  idle.add_wake_fd(event, [&] {
    ++woken;
    std::uint64_t count;
    // Reading an eventfd resets its counter to zero and so ends its readiness. Without this the
    // next idle() would return at once.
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
  HostIdle idle = idle_within(30ms);
  int woken = 0;
  idle.add_wake_fd(read_end(), [&] { ++woken; });
  // A hang-up cannot be cleared by reading, so a descriptor still watched after it would end every
  // later wait immediately.
  close_write_end();
  EXPECT_LT(timed(idle), 5s);
  EXPECT_EQ(woken, 1);
  EXPECT_GE(timed(idle), 29ms);  // no longer returns at once
  EXPECT_EQ(woken, 1);
}

TEST_F(HostIdleTest, AddingAgainReplacesAndRemovingStopsTheWake) {
  HostIdle idle = idle_within(30ms);
  int first = 0, second = 0;
  idle.add_wake_fd(read_end(), [&] { ++first; });
  // Callbacks are kept one to a descriptor: the second registration takes the place of the first
  // instead of joining it.
  idle.add_wake_fd(read_end(), [&] { ++second; });
  write_byte();
  idle.idle();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  idle.remove_wake_fd(read_end());
  EXPECT_GE(timed(idle), 29ms);  // the byte is still there, but unwatched
  EXPECT_EQ(second, 1);
}

TEST(HostIdle, WithNothingDueItBlocksWithoutATimeout) {
  HostIdle idle;
  // poll takes -1 as a wait without limit. A deadline function that returns nullopt counts as
  // nothing due and leaves it so.
  EXPECT_EQ(idle.timeout_ms(), -1);
  idle.add_deadline([]() -> std::optional<steady::time_point> { return std::nullopt; });
  EXPECT_EQ(idle.timeout_ms(), -1);
}

TEST(HostIdle, TheEarliestDeadlineSetsTheTimeout) {
  HostIdle idle;
  const auto now = steady::now();
  idle.add_deadline([now] { return now + 10s; });
  idle.add_deadline([now] { return now + 40ms; });
  idle.add_deadline([]() -> std::optional<steady::time_point> { return std::nullopt; });
  EXPECT_GT(idle.timeout_ms(), 0);
  EXPECT_LE(idle.timeout_ms(), 40);
  // The result has to stop at zero, since a negative timeout would make poll wait for ever.
  idle.add_deadline([now] { return now - 1s; });  // overdue: no wait at all
  EXPECT_EQ(idle.timeout_ms(), 0);
}

TEST(HostIdle, WithADeadlineItReturnsByThen) {
  HostIdle idle = idle_within(20ms);
  auto start = steady::now();
  idle.idle();
  EXPECT_GE(steady::now() - start, 19ms);
}

TEST(HostIdle, AtMostBoundsAWaitWithNothingDueAndAnEarlierDeadlineStillWins) {
  HostIdle idle;
  auto start = steady::now();
  idle.idle_at_most(20ms);
  EXPECT_GE(steady::now() - start, 19ms);
  EXPECT_LT(steady::now() - start, 2s);

  // Here the deadline is the shorter of the two, so the one-hour bound must not stretch the wait.
  HostIdle due = idle_within(20ms);
  start = steady::now();
  due.idle_at_most(1h);
  EXPECT_LT(steady::now() - start, 2s);
}

TEST(HostIdle, AResizeWakesIt) {
  HostIdle idle;  // nothing due: only the resize event can end the wait
  int woken = 0;
  idle.add_wake_fd(CursesConsole::resize_event_fd(), [&] {
    ++woken;
    CursesConsole::clear_resize_event();
  });
  // The resize is noted before the wait begins, so the descriptor has to stay readable until the
  // callback clears it. With no deadline set, a lost event would block this test for good.
  CursesConsole::note_resize();
  idle.idle();
  EXPECT_EQ(woken, 1);
}

TEST(HostIdle, ALoneEscapeBecomesAKeyAtItsDeadline) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  TerminalKeyboard keyboard(fds[0], false, 30ms);
  HostIdle idle;
  idle.add_wake_fd(keyboard.fd());
  idle.add_deadline([&] { return keyboard.pending_deadline(); });
  ASSERT_EQ(::write(fds[1], "\x1b", 1), 1);
  // This poll has to come before the wait: it takes the byte from the pipe, and from then on the
  // keyboard has a pending deadline for the idle to use.
  EXPECT_EQ(keyboard.poll(), Key::none());  // could still be the start of a sequence
  EXPECT_GE(idle.timeout_ms(), 0);
  idle.idle();  // nothing more comes: returns at the deadline
  EXPECT_EQ(keyboard.poll(), Key::character('\x1b'));
  // Once the escape is handed out as a key nothing is pending, and the timeout is unlimited again.
  EXPECT_EQ(idle.timeout_ms(), -1);
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace ferrule::host

#include <gtest/gtest.h>

#include <string>

#include "platform/failure.hpp"
#include "support/fake_clock.hpp"
#include "support/scripted_port.hpp"
#include "support/test_helpers.hpp"

namespace ferrule {
namespace {

using fake::FakeClock;
using fake::ScriptedPort;
using fake::Time;
using fake::VirtualWorld;
using namespace std::chrono_literals;

using fake::failure_of;

std::string pattern(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('A' + i * 7 % 26));
  return s;
}

class LinkedPortTest : public ::testing::Test {
 protected:
  VirtualWorld world;
  FakeClock clock{world};
  ScriptedPort serial{world, clock};

  void open(const char* text = "COM1:19200,N,8,1,CS,DS") { serial.open(text); }
  void settle() { world.advance_by(10s); }
};

TEST_F(LinkedPortTest, WaitingIsCappedAt255AndTheRestComesLater) {
  open();
  serial.send(pattern(600));
  settle();
  EXPECT_EQ(serial.waiting(), 255);
  EXPECT_EQ(serial.free_space(), 4096 - 600);
  std::string got = serial.read(serial.waiting());
  EXPECT_EQ(got.size(), 255u);
  EXPECT_EQ(serial.waiting(), 255);
  got += serial.read(255);
  EXPECT_EQ(serial.waiting(), 90);
  got += serial.read(90);
  EXPECT_TRUE(serial.nothing_waiting());
  EXPECT_EQ(got, pattern(600));
  EXPECT_EQ(serial.read(10), "");  // nothing waiting: nothing read
}

TEST_F(LinkedPortTest, FreeSpaceFallsBelow128At3969Waiting) {
  open();
  serial.send(pattern(3968));
  settle();
  EXPECT_EQ(serial.free_space(), 128);
  serial.send("x");
  settle();
  EXPECT_EQ(serial.free_space(), 127);
  EXPECT_EQ(serial.waiting(), 255);
}

TEST_F(LinkedPortTest, FullBufferHoldsBytesOnTheLineAndLosesNone) {
  open();
  const std::string text = pattern(10000);
  serial.send(text);
  settle();
  EXPECT_EQ(serial.free_space(), 0);
  EXPECT_EQ(serial.link().held_on_line(), 10000u - 4096u);
  std::string got;
  while (got.size() < text.size()) {
    if (serial.nothing_waiting()) {
      world.advance_by(1ms);
      continue;
    }
    got += serial.read(serial.waiting());  // no 69: backpressure, not overflow
  }
  EXPECT_EQ(got, text);
}

TEST_F(LinkedPortTest, BytesArriveAtTheLineRate) {
  open("COM1:300,E,7,1,CS,DS");  // 10 bits a character: 33.3 ms
  serial.send("ABC");
  world.advance_by(60ms);
  EXPECT_EQ(serial.waiting(), 1);
  world.advance_by(50ms);
  EXPECT_EQ(serial.waiting(), 3);
}

TEST_F(LinkedPortTest, LineFeedOption) {
  struct Case {
    const char* open_string;
    const char* written;
    bool as_line;
    const char* on_the_line;
  };
  const Case cases[] = {
      {"COM1:19200,N,8,1,CS,DS", "ATZ", true, "ATZ\r"},
      {"COM1:19200,N,8,1,CS,DS,LF", "ATZ", true, "ATZ\r\n"},
      {"COM1:19200,N,8,1,CS,DS", "a\rb\r", false, "a\rb\r"},
      {"COM1:19200,N,8,1,CS,DS,LF", "a\rb\r", false, "a\r\nb\r\n"},
      {"COM1:19200,N,8,1,CS,DS,LF", "a\nb", false, "a\nb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.open_string + std::string(" ") + c.written);
    VirtualWorld w;
    FakeClock clk{w};
    ScriptedPort port{w, clk};
    port.open(c.open_string);
    if (c.as_line)
      port.write_line(c.written);
    else
      port.write(c.written);
    port.close();
    EXPECT_EQ(port.sent(), c.on_the_line);
  }
}

TEST_F(LinkedPortTest, WriteBlocksOnlyWhileTheSendQueueIsFull) {
  open("COM1:300,N,8,1,CS,DS");  // 10 bits: 33.3 ms a character
  const Time ch = serial.link().character_time();
  serial.write(pattern(100));  // fits in the queue
  EXPECT_LT(world.now(), ch);
  EXPECT_FALSE(serial.output_drained());

  serial.write(pattern(100));  // 72 more than fit: waits for about 72 characters to go
  EXPECT_GE(world.now(), 72 * ch);
  EXPECT_LT(world.now(), 80 * ch);
  EXPECT_GE(serial.sent().size(), 72u);
  world.advance_by(200 * ch);
  EXPECT_TRUE(serial.output_drained());
  EXPECT_EQ(serial.sent(), pattern(100) + pattern(100));
}

// A full queue waits on the line's progress: the write returns as soon as the
// line has taken the last byte that had to go before the rest fitted, at any
// speed, not at the next of some fixed sleeps.
TEST_F(LinkedPortTest, FullQueueWakesWhenTheLineTakesAByte) {
  for (const char* line : {"COM1:300,N,8,1", "COM1:19200,N,8,1", "COM1:115200,N,8,1"}) {
    SCOPED_TRACE(line);
    open(line);
    const Time ch = serial.link().character_time();
    const Time start = world.now();
    serial.write(pattern(1000));  // 872 more than the queue holds
    EXPECT_EQ(world.now() - start, 872 * ch);
    world.advance_by(200 * ch);
    EXPECT_TRUE(serial.output_drained());
    serial.close();
    serial.link().clear_sent();
  }
}

TEST_F(LinkedPortTest, SendSpaceIsTheRoomLeftInTheQueueHalvedWithTheLfOption) {
  open("COM1:300,N,8,1");
  serial.link().hold_output(true);
  EXPECT_EQ(serial.send_space(), 128);
  serial.write(pattern(100));
  EXPECT_EQ(serial.send_space(), 28);
  serial.write(pattern(28));
  EXPECT_EQ(serial.send_space(), 0);
  EXPECT_EQ(world.now(), Time{0}) << "a write within send_space never waits";
  serial.close();

  open("COM1:300,N,8,1,LF");  // every character could be a CR that becomes CR LF
  serial.link().hold_output(true);
  serial.write(pattern(100));
  EXPECT_EQ(serial.send_space(), 14);
  serial.write(std::string(14, '\r'));
  EXPECT_EQ(serial.send_space(), 0);
}

TEST_F(LinkedPortTest, FlowControlGoesAheadOfAFullQueueWithoutWaiting) {
  open("COM1:300,N,8,1");
  serial.link().hold_output(true);
  serial.write(pattern(128));
  serial.write_flow_control('\x13');
  serial.write_flow_control('\x11');
  EXPECT_EQ(world.now(), Time{0});
  EXPECT_EQ(serial.send_space(), 0) << "outside the queue's room";
  serial.link().hold_output(false);
  world.advance_by(serial.link().character_time() * 7 / 2);  // XOFF, XON and one character out
  serial.write_flow_control('\x13');                         // next, before the rest of the queue
  settle();
  EXPECT_EQ(serial.sent(), "\x13\x11" + pattern(128).substr(0, 1) + "\x13" + pattern(128).substr(1));
}

TEST_F(LinkedPortTest, ALinkHearsOfRoomOnceAndOnlyWhenThePortFoundTheQueueFull) {
  LineBuffers buffers;
  buffers.queue_outgoing(pattern(128));
  buffers.peek_outgoing(1);
  EXPECT_FALSE(buffers.consume_outgoing(1)) << "nobody asked";
  buffers.queue_outgoing("x");
  EXPECT_EQ(buffers.send_room(true), 0u);
  buffers.peek_outgoing(1);
  EXPECT_TRUE(buffers.consume_outgoing(1));
  buffers.peek_outgoing(1);
  EXPECT_FALSE(buffers.consume_outgoing(1)) << "once per time it was found full";
  // A flow-control byte taken from the front is no room in the queue.
  buffers.queue_outgoing("yz");
  EXPECT_EQ(buffers.send_room(true), 0u);
  buffers.queue_urgent('\x13');
  EXPECT_EQ(buffers.peek_outgoing(1), "\x13");
  EXPECT_FALSE(buffers.consume_outgoing(1));
  buffers.peek_outgoing(1);
  EXPECT_TRUE(buffers.consume_outgoing(1));
}

TEST_F(LinkedPortTest, AnEmptyQueueTakesABlockALittleLongerThanItselfInOnePiece) {
  LineBuffers buffers;
  EXPECT_EQ(buffers.queue_outgoing(pattern(132)), 132u) << "an XMODEM block goes out as one write";
  EXPECT_EQ(buffers.send_room(false), 0u);
  EXPECT_EQ(buffers.queue_outgoing("x"), 0u) << "a queue not empty takes nothing past its size";
  EXPECT_EQ(buffers.peek_outgoing(1000), pattern(132));
  buffers.consume_outgoing(132);
  EXPECT_EQ(buffers.queue_outgoing(pattern(300)), 256u);
}

TEST_F(LinkedPortTest, CloseSendsEverythingQueuedThenDropsDtrAndRts) {
  open("COM1:1200,E,7,1,CS,DS");
  EXPECT_TRUE(serial.link().dtr());
  EXPECT_TRUE(serial.link().rts());
  serial.write(pattern(120));
  serial.close();
  EXPECT_EQ(serial.sent(), pattern(120));
  EXPECT_FALSE(serial.link().dtr());
  EXPECT_FALSE(serial.link().rts());
  EXPECT_FALSE(serial.is_open());
  EXPECT_EQ(serial.adapter(), 0);
  const auto& events = serial.link().events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2].what, "rts 0");
  EXPECT_GE(events.back().when, 120 * serial.link().character_time());
  serial.close();  // closing a closed port does nothing
}

TEST_F(LinkedPortTest, RsLeavesRtsDown) {
  open("COM1:1200,E,7,1,CS,DS,RS");
  EXPECT_TRUE(serial.link().dtr());
  EXPECT_FALSE(serial.link().rts());
}

TEST_F(LinkedPortTest, ModemSignalWaits) {
  struct Case {
    const char* open_string;
    ModemSignals signals;
    int failure;        // at the open
    Time failed_after;  // how long the open waited
  };
  const Case cases[] = {
      {"COM1:300,E,7,1", {false, true, true}, err::device_timeout, 1000ms},
      {"COM1:300,E,7,1", {true, false, true}, err::device_timeout, 1000ms},
      {"COM1:300,E,7,1", {true, true, false}, 0, 0ms},  // CD not waited for without the option
      {"COM1:300,E,7,1,CS,DS", {false, false, false}, 0, 0ms},
      {"COM1:300,E,7,1,CS250,DS", {false, true, true}, err::device_timeout, 250ms},
      {"COM1:300,E,7,1,CS,DS,CD500", {true, true, false}, err::device_timeout, 500ms},
      {"COM1:300,E,7,1,CS,DS,CD0", {true, true, false}, 0, 0ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.open_string);
    VirtualWorld w;
    FakeClock clk{w};
    ScriptedPort port{w, clk};
    port.link().set_signals(c.signals);
    EXPECT_EQ(failure_of([&] { port.open(c.open_string); }), c.failure);
    EXPECT_EQ(port.is_open(), c.failure == 0);
    if (c.failure) {
      EXPECT_GE(w.now(), c.failed_after);
      EXPECT_LT(w.now(), c.failed_after + 20ms);
      EXPECT_FALSE(port.link().dtr());  // a failed open leaves the line down
    }
  }
}

TEST_F(LinkedPortTest, SignalThatComesBackInTimeLetsTheOpenThrough) {
  serial.link().set_signals({false, true, true});
  serial.link().set_signals_at(400ms, {true, true, true});
  serial.open("COM1:300,E,7,1");
  EXPECT_TRUE(serial.is_open());
  EXPECT_GE(world.now(), 400ms);
}

TEST_F(LinkedPortTest, WriteWaitsForTheSignalsToo) {
  open("COM1:300,E,7,1,CS300,DS");
  serial.link().set_signals({false, true, true});
  EXPECT_EQ(failure_of([&] { serial.write("x"); }), err::device_timeout);
  EXPECT_EQ(serial.sent(), "");
  EXPECT_TRUE(serial.is_open());
}

TEST_F(LinkedPortTest, OpenAndClosedMisuse) {
  EXPECT_EQ(failure_of([&] { serial.write("x"); }), err::bad_file_number);
  EXPECT_EQ(failure_of([&] { serial.read(1); }), err::bad_file_number);
  EXPECT_EQ(failure_of([&] { serial.waiting(); }), err::bad_file_number);
  EXPECT_EQ(failure_of([&] { serial.set_speed(450); }), err::bad_file_number);
  open();
  EXPECT_EQ(failure_of([&] { serial.open("COM1:300,E,7,1"); }), err::file_already_open);
  EXPECT_EQ(failure_of([&] { serial.open("nonsense"); }), err::file_already_open);
  EXPECT_TRUE(serial.is_open());
  serial.close();
  EXPECT_EQ(failure_of([&] { serial.open("COM1:450,E,7,1"); }), err::bad_file_name);
  EXPECT_FALSE(serial.is_open());
}

TEST_F(LinkedPortTest, UnavailableAdapter) {
  try {
    serial.open("COM2:300,E,7,1");
    ADD_FAILURE() << "opened";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number, err::device_unavailable);
    EXPECT_EQ(f.detail, "");  // no such adapter: nothing more to say
  }
  serial.link().fail_next_open("/dev/ttyS0: permission denied");
  try {
    serial.open("COM1:300,E,7,1");
    ADD_FAILURE() << "opened";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number, err::device_unavailable);
    EXPECT_EQ(f.detail, "/dev/ttyS0: permission denied");
  }
  EXPECT_FALSE(serial.is_open());
  serial.open("COM1:300,E,7,1,CS,DS");  // the port is not left half open
  EXPECT_EQ(serial.adapter(), 1);
}

TEST_F(LinkedPortTest, OverflowAndFaultAreReportedAtTheNextRead) {
  open();
  serial.send("abc");
  settle();
  serial.link().inject_overflow();
  serial.link().inject_fault();
  EXPECT_EQ(serial.waiting(), 3);  // counting is not a read
  EXPECT_EQ(failure_of([&] { serial.read(3); }), err::comm_buffer_overflow);
  EXPECT_EQ(failure_of([&] { serial.read(3); }), err::device_io_error);
  EXPECT_EQ(serial.read(3), "abc");  // the bytes stay; each failure is reported once
}

// A carrier drop takes its place among the received bytes: everything the
// remote sent before it is read first, in pieces that never run past it.
TEST_F(LinkedPortTest, ACarrierDropIsSeenAfterTheBytesBeforeIt) {
  open("COM1:19200,N,8,1,CS,DS,CD");
  serial.send("last words");
  serial.link().set_signals({true, true, false});  // while the words are still on the line
  serial.send("echo");
  settle();
  EXPECT_EQ(serial.carrier_drops(), 0u);
  EXPECT_EQ(serial.waiting(), 10) << "only up to the drop";
  EXPECT_EQ(serial.read(4), "last");
  EXPECT_EQ(serial.carrier_drops(), 0u);
  EXPECT_EQ(serial.read(255), " words") << "a read stops at the drop";
  EXPECT_EQ(serial.carrier_drops(), 1u);
  EXPECT_EQ(serial.read(255), "echo");
}

TEST_F(LinkedPortTest, CarrierDropsAreCountedOnlyWhereTheCarrierIsWatched) {
  struct Case {
    const char* open_string;
    unsigned drops;
  };
  for (const Case& c : {Case{"COM1:19200,N,8,1,CS,DS", 0}, Case{"COM1:19200,N,8,1,CS,DS,CD", 1},
                        Case{"COM1:19200,N,8,1,CS,DS,CD500", 1}}) {
    SCOPED_TRACE(c.open_string);
    serial.close();
    serial.link().set_signals({true, true, true});
    const unsigned before = serial.carrier_drops();
    open(c.open_string);
    serial.link().set_signals({true, true, false});
    serial.link().set_signals({true, true, true});
    settle();
    EXPECT_EQ(serial.carrier_drops() - before, c.drops);
  }
}

// What was on its way to the call when it ended never reaches whatever
// listens on the line now (a modem's command interpreter).
TEST_F(LinkedPortTest, WritesForACallThatEndedAreDropped) {
  open("COM1:300,N,8,1,CS,DS,CD");
  serial.write(pattern(100));
  world.advance_by(1s);  // some 30 characters out
  serial.send("bye");
  world.advance_by(200ms);
  serial.link().set_signals({true, true, false});
  const std::size_t out_at_drop = serial.link().sent().size();
  serial.write("ATDT5550000\r");  // before the program has read up to the drop
  settle();
  EXPECT_EQ(serial.link().sent(), pattern(100).substr(0, out_at_drop)) << "the queue went with the call";
  EXPECT_EQ(serial.read(255), "bye");
  EXPECT_EQ(serial.carrier_drops(), 1u);
  serial.write("AT\r");  // the program knows of the drop now
  settle();
  EXPECT_TRUE(serial.link().sent().ends_with("AT\r"));
}

// With everything read, a write made after the program's last look still
// belongs to the call that ended: it is dropped until the program looks again.
TEST_F(LinkedPortTest, AWriteAfterADropWithNothingUnreadWaitsForTheProgramsNextLook) {
  open("COM1:300,N,8,1,CS,DS,CD");
  settle();
  EXPECT_EQ(serial.carrier_drops(), 0u);  // the program's last look
  serial.link().set_signals({true, true, false});
  serial.write("ATDT5550000\r");
  settle();
  EXPECT_EQ(serial.link().sent(), "") << "a record written after the last look";
  EXPECT_EQ(serial.carrier_drops(), 1u);
  serial.write("AT\r");
  settle();
  EXPECT_EQ(serial.link().sent(), "AT\r");
}

// The built-in modem's link sees a fall before the words ahead of it are
// delivered: writes are dropped from that moment, not only once they are.
TEST(LineBuffersTest, AFallHeldBehindUndeliveredBytesDropsWritesAtOnce) {
  LineBuffers buffers;
  CarrierMarks marks;
  marks.follow(true, 0, &buffers);
  EXPECT_FALSE(marks.follow(false, 3, &buffers));  // "bye" still staged in the link
  EXPECT_EQ(buffers.queue_outgoing("ATDT5550000\r"), 12u);
  EXPECT_EQ(buffers.outgoing_size(), 0u) << "dropped, not queued";
  EXPECT_EQ(buffers.carrier_drops(true), 1u) << "a fall among the unread bytes";
  buffers.deliver("bye");
  EXPECT_TRUE(marks.delivered(3, buffers));
  EXPECT_EQ(buffers.take_received(255), "bye");
  EXPECT_EQ(buffers.carrier_drops(), 1u);
  EXPECT_GT(buffers.queue_outgoing("AT\r"), 0u);
  EXPECT_EQ(buffers.outgoing_size(), 3u);
}

// A tty's link reads ahead of the receive buffer while the program keeps up:
// the program sees its buffer short of the XOFF room at most, until it stops
// taking; every byte comes out once, in order, across the ring's wrap.
TEST(LineBuffersTest, TheHandOffHoldsMoreOnlyWhileTheProgramKeepsTaking) {
  LineBuffers buffers;
  buffers.set_background_xoff(true);
  buffers.set_hand_off(true);
  constexpr std::size_t seen_limit = LineBuffers::receive_capacity - LineBuffers::xoff_room;
  const std::string text = pattern(3 * LineBuffers::hand_off_capacity);
  std::size_t delivered = 0;
  std::string got;
  auto deliver = [&](std::size_t n) {
    buffers.deliver(std::string_view(text).substr(delivered, n));
    delivered += n;
  };
  auto take = [&](std::size_t n) { got += buffers.take_received(n); };

  EXPECT_EQ(buffers.receive_room(), LineBuffers::receive_capacity) << "no more before the first take";
  deliver(3000);
  EXPECT_EQ(buffers.received(), 3000u);
  take(1000);
  EXPECT_EQ(buffers.receive_room(), LineBuffers::hand_off_capacity - 2000);
  deliver(buffers.receive_room());
  EXPECT_EQ(buffers.received(), seen_limit);
  EXPECT_EQ(buffers.readable(), LineBuffers::hand_off_capacity) << "every byte held may be read";
  EXPECT_EQ(buffers.outgoing_size(), 0u) << "no pause while the program keeps taking";

  std::uint64_t mark = buffers.taken_mark();
  take(255);
  EXPECT_FALSE(buffers.note_stalled(mark)) << "taken since the mark";
  mark = buffers.taken_mark();
  EXPECT_TRUE(buffers.note_stalled(mark));
  EXPECT_EQ(buffers.peek_outgoing(8), "\x13");
  EXPECT_EQ(buffers.received(), LineBuffers::receive_capacity) << "stalled: the buffer is seen full";
  EXPECT_EQ(buffers.receive_room(), 0u);
  EXPECT_FALSE(buffers.short_unless_stalled());
  buffers.consume_outgoing(1);

  take(255);
  EXPECT_EQ(buffers.received(), LineBuffers::receive_capacity) << "not keeping up yet";
  EXPECT_EQ(buffers.receive_room(), 0u);
  while (buffers.readable() > LineBuffers::receive_capacity / 2) take(255);
  EXPECT_GT(buffers.receive_room(), LineBuffers::receive_capacity) << "keeping up again";
  bool xon = false;
  while (buffers.readable() > 0) {
    EXPECT_FALSE(xon) << "XON only once empty";
    got += buffers.take_received(255, &xon);
  }
  EXPECT_TRUE(xon);
  deliver(buffers.receive_room());  // the ring's end passed
  while (buffers.readable() > 0) take(255);
  EXPECT_EQ(got.size(), delivered);
  EXPECT_TRUE(got == text.substr(0, delivered));
}

// While the program keeps up with a hand-off, one take moves a piece of the
// ring to the port's side and the takes after it come from there: the ring's
// room and the link's view do not move until the next piece is taken, yet
// the program still counts those bytes as received, a carrier drop behind
// them is counted only once they are taken, and a failure reported meanwhile
// is thrown at the next read as before.
TEST(LineBuffersTest, TakesWhileKeepingUpComeFromAPieceTakenAtOnce) {
  LineBuffers buffers;
  buffers.set_hand_off(true);
  const std::string text = pattern(3000);
  buffers.deliver(text);
  std::string got = buffers.take_received(1000);  // keeping up from here on
  buffers.deliver(pattern(1));                    // a byte after the ones the next take may stage
  buffers.report_carrier_drop();
  got += buffers.take_received(255);
  const std::size_t room = buffers.receive_room();
  EXPECT_GT(buffers.staged(), 0u) << "a piece taken at once";
  EXPECT_EQ(buffers.received(), text.size() + 1 - got.size()) << "staged bytes still count as received";
  buffers.report_overflow();
  EXPECT_THROW(buffers.throw_pending_failure(), Failure) << "reported while staged bytes are served";
  EXPECT_NO_THROW(buffers.throw_pending_failure()) << "once";
  while (buffers.staged() > 0) {
    EXPECT_EQ(buffers.carrier_drops(), 0u) << "the drop lies behind bytes not taken yet";
    got += buffers.take_received(255);
    if (buffers.staged() > 0) {
      EXPECT_EQ(buffers.receive_room(), room) << "served without the ring";
    }
  }
  while (buffers.readable() > 0) got += buffers.take_received(255);
  EXPECT_EQ(buffers.carrier_drops(), 1u);
  EXPECT_EQ(got, text + pattern(1));
}

TEST_F(LinkedPortTest, ADropStillUnreadCountsWhenThePortCloses) {
  open("COM1:19200,N,8,1,CS,DS,CD");
  serial.send("bye");
  settle();
  serial.link().set_signals({true, true, false});
  EXPECT_EQ(serial.carrier_drops(), 0u);
  serial.close();
  EXPECT_EQ(serial.carrier_drops(), 1u);
  open("COM1:19200,N,8,1,CS,DS,CD");
  EXPECT_EQ(serial.carrier_drops(), 1u) << "the count goes on across the reopen";
}

TEST_F(LinkedPortTest, ReopenStartsWithEmptyBuffers) {
  open();
  serial.send("stale");
  settle();
  serial.close();
  open();
  EXPECT_TRUE(serial.nothing_waiting());
  EXPECT_EQ(serial.line_settings(), (LineSettings{8, 'N', 1, 19200}));
}

// A change of speed, format or LF alone is made on the open line: DTR stays
// up (a modem keeps its call) and what was received stays; any other change
// closes and opens, which drops DTR and starts afresh.
TEST_F(LinkedPortTest, ReopenChangesSpeedFormatAndLfInPlaceAndAnythingElseByClosing) {
  struct Case {
    const char* to;
    bool in_place;
    LineSettings format;
  };
  const Case cases[] = {
      {"COM1:1200,N,8,1,CS,DS", true, {8, 'N', 1, 1200}},
      {"COM1:300,E,7,2,CS,DS", true, {7, 'E', 2, 300}},
      {"COM1:9600,O,7,1,CS,DS,LF", true, {7, 'O', 1, 9600}},
      {"COM1:9600,N,8,1,CS,DS", true, {8, 'N', 1, 9600}},  // nothing changes
      {"COM1:9600,N,8,1,CS,DS,RS", false, {8, 'N', 1, 9600}},
      {"COM1:9600,N,8,1,CS,DS,PE", false, {8, 'N', 1, 9600}},
      {"COM1:9600,N,8,1", false, {8, 'N', 1, 9600}},
      {"COM2:9600,N,8,1,CS,DS", false, {8, 'N', 1, 9600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    VirtualWorld w;
    FakeClock fc{w};
    ScriptedPort port{w, fc};
    port.open("COM1:9600,N,8,1,CS,DS");
    port.send("kept");
    w.advance_by(1s);
    port.write("queued");
    const std::size_t events_before = port.link().events().size();
    if (std::string(c.to).starts_with("COM2")) {
      EXPECT_EQ(failure_of([&] { port.reopen(c.to); }), err::device_unavailable);  // no such adapter here
      EXPECT_FALSE(port.is_open());
      continue;
    }
    port.reopen(c.to);
    EXPECT_TRUE(port.is_open());
    EXPECT_EQ(port.line_settings(), c.format);
    EXPECT_EQ(port.sent(), "queued") << "what was queued went out first";
    bool closed = false;
    for (std::size_t i = events_before; i < port.link().events().size(); ++i)
      closed = closed || port.link().events()[i].what == "close" || port.link().events()[i].what == "dtr 0";
    EXPECT_EQ(closed, !c.in_place);
    EXPECT_TRUE(port.link().dtr());
    EXPECT_EQ(port.link().speed(), c.format.speed);
    EXPECT_EQ(port.link().settings().data_bits, c.format.data_bits);
    EXPECT_EQ(port.nothing_waiting(), !c.in_place);
    if (c.in_place) {
      EXPECT_EQ(port.read(port.waiting()), "kept");
    }
  }
  // An open string the service refuses leaves the line closed, as the reopen always did.
  open();
  EXPECT_EQ(failure_of([&] { serial.reopen("COM1:300,Q,7,1"); }), err::bad_file_name);
  EXPECT_FALSE(serial.is_open());
}

TEST_F(LinkedPortTest, RemoteAnswersWhatItExpects) {
  open("COM1:1200,E,7,1,CS,DS");
  serial.expect("ATZ\r").reply("OK\r\n");
  serial.expect("ATDT5551212\r").reply("CONNECT\r\n", 36);
  serial.write_line("ATDT5551212");  // not yet: ATZ comes first
  settle();
  EXPECT_TRUE(serial.nothing_waiting());
  serial.write_line("ATZ");
  settle();
  EXPECT_EQ(serial.read(serial.waiting()), "OK\r\n");
  serial.write_line("ATDT5551212");
  const Time sent_at = world.now() + 12 * serial.link().character_time();
  world.advance_to(sent_at + 1900ms);  // 36 ticks is about 1.98 s
  EXPECT_TRUE(serial.nothing_waiting());
  settle();
  EXPECT_EQ(serial.read(serial.waiting()), "CONNECT\r\n");
  EXPECT_TRUE(serial.link().all_rules_matched()) << serial.link().unmatched_rules();
}

TEST_F(LinkedPortTest, WorldIsNotQuiescentWhileBytesAreDueOrWaiting) {
  open();
  EXPECT_TRUE(world.quiescent());
  serial.send_at(1s, "x");
  EXPECT_FALSE(world.quiescent());
  settle();
  EXPECT_FALSE(world.quiescent());  // unread
  serial.read(1);
  EXPECT_TRUE(world.quiescent());
}

}  // namespace
}  // namespace ferrule

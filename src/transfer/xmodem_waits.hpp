// The waits the two XMODEM exchanges share. Every wait idles and wakes as soon
// as serial input or a key arrives; the time-outs are counted in ticks of the
// tick counter, so a quiet line still takes as many ticks as it always did.
// The cancel keys (Alt-R, Alt-T) are read during every wait, and a lost call
// (the line's carrier fell since the transfer began) cancels as they do.
#pragma once

#include <chrono>
#include <string>

#include "core/state.hpp"

namespace ferrule {

class Clock;
struct Program;

enum class Woke { input, tick, cancel_key, deadline };

// Waits in ticks of the tick counter (about 18.2 a second).
inline constexpr int one_second_ticks = 19;
inline constexpr int four_seconds_ticks = 73;  // the silence that ends a block short
inline constexpr int ten_seconds_ticks = 182;
// Ten-second periods without an answer before the exchange gives up.
inline constexpr int timeout_periods = 10;
// Errors in a row before an error pause; pauses before the exchange gives up.
inline constexpr int error_limit = 10;
inline constexpr int error_pauses = 3;
inline constexpr int error_pause_ticks = 10;

// Until the tick counter changes, input waits or a cancel key is typed; other
// keys are read and dropped. Returns at once when input is waiting already.
// A lost call is a cancel key with abort_request set; what the line
// received before the loss is read first (its drop is counted after it).
Woke wait_tick_or_input(Program& p);
// The call the running XMODEM exchange began on has ended.
bool xmodem_call_lost(Program& p);
// What is waiting, in one read; otherwise the first input within
// `quiet_ticks` changes of the tick counter, or "" (also at once on a cancel
// key). A whole tick without input clears xmodem_errors.
std::string read_burst(Program& p, int quiet_ticks = four_seconds_ticks);
void flush_serial_input(Program& p);
// One key: Alt-R or Alt-T sets abort_request; any other key is dropped.
void check_cancel_key(Program& p);
// The ten-second timer, on the tick counter (ten_seconds_ticks).
void start_ten_second_timer(State::Xmodem& x, Clock& clock);
bool ten_seconds_passed(const State::Xmodem& x, Clock& clock);
// Until the ten-second timer runs out, input arrives or a cancel key is typed.
Woke wait_ten_seconds_or_input(Program& p);
// The same, and at the latest when the clock's elapsed() reaches `deadline`.
Woke wait_ten_seconds_or_input(Program& p, std::chrono::nanoseconds deadline);
// The first nine periods restart the timer; the tenth sets abort_request.
void count_timeout(Program& p);
// After too many errors in a row: a pause of error_pause_ticks, and the count
// starts again. False, without a pause, once error_pauses have been spent.
bool error_pause(Program& p);
// One control character, alone on the line; neither goes to a lost call.
void send_control(Program& p, char c);
// The cancel: ten CANs and ten backspaces.
void send_cancel(Program& p);
// After a cancel: what the other side still sends (the rest of a block) is
// read and dropped until the line has been quiet for a second, or for ten
// seconds at most, so that none of it reaches the terminal.
void discard_until_quiet(Program& p);
// Until what was sent has left (at most two seconds), so that a change of the
// line format cannot garble the last answer.
void drain_output(Program& p);

}  // namespace ferrule

// Text for the line without blocking: what the send queue has no room for
// waits in send_pending, in order, and goes out as the line takes bytes, while
// the terminal loop goes on reading keys and showing what arrives.
#pragma once

#include <chrono>
#include <string_view>

namespace ferrule {

struct Program;

// How long the line may take nothing of the waiting text before the send fails (24).
inline constexpr int send_stall_ticks = 183;  // 10 s

// Appends `text` behind what is waiting; when nothing was, pushes what fits.
void send_text(Program& p, std::string_view text);
// Moves as much waiting text as the send queue takes. With `may_time_out`,
// fails with 24 in Step::serial_send once the line has taken nothing of it for
// send_stall_ticks; the rule drops what is waiting.
void push_pending(Program& p, bool may_time_out = true);
// The idle of a loop that pushes waiting text: no later than its time-out.
void idle_sending(Program& p);

}  // namespace ferrule

// Text transmit, toggled by Alt-T or PgUp: plain, binary ("=B") or paced
// ("=Pn" seconds, "=Ptext" a prompt to wait for). One record goes out per
// turn of the terminal loop; between records the remote's XOFF holds the
// sending until XON or Alt-O. An XMODEM transmission shares the start and end.
#pragma once

#include <cstdint>
#include <string>

#include "core/next.hpp"
#include "errors/steps.hpp"

namespace ferrule {

struct Program;

// Alt-T and PgUp: a new transmission, or the running one stopped.
Next transmit_command(Program& p);
// After the prompt has opened transmit_file: reopened as a record file, row 25,
// transmit_active and file_length set; hands "=X" over to xmodem_transmit.
Next start_transmit(Program& p);
// The transmitted file on its channel again, as start_transmit opened it.
void reopen_transmit_file(Program& p);
// Called at the top of every terminal-loop turn: while a plain or binary text
// goes out the line itself stops at the remote's XOFF, within a byte or two;
// paced and XMODEM sending and the terminal do without.
void keep_line_xoff_hold(Program& p);
// The terminal loop's first step while transmit_active is set.
Next transmission_turn(Program& p);
// The transmission stopped before its end (the command, or a cancel).
Next stop_transmit(Program& p);
// The file has been sent completely; an XMODEM upload whose end marker the
// receiver never acknowledged says so, and tells the remote nothing.
enum class Confirmed { yes, no };
Next end_transmit(Program& p, Confirmed confirmed = Confirmed::yes);
// Record `record` of the file into record_buffer, inside step `step`. False
// when the file no longer holds what file_length promised up to the end of
// that record (it shrank while it was sent, and reads past its end would be
// zeros): a line naming the file is printed and transfer_note says it too.
bool read_transmit_record(Program& p, std::int64_t record, Step step);
// The row-25 figures: minutes left as "###.#", the share left as ".##",
// "%" and the whole number when the pattern is too narrow.
std::string minutes_figure(double minutes);
std::string share_figure(double share);
// Row 25 from column 74, never past column 79.
void show_row25_figure(Program& p, const std::string& figure);

}  // namespace ferrule

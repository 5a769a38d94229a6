// Text receive: a capture of what arrives, toggled by Alt-R or PgDn. An
// XMODEM receive shares its start and end.
#pragma once

#include "core/next.hpp"

namespace ferrule {

struct Program;

// Alt-R and PgDn: a new receive, or the end of the running one.
Next receive_command(Program& p);
// After the prompt has opened capture_file for appending: the line, row 25 and
// capture_on set; hands "=X" over to xmodem_receive.
Next start_receive(Program& p);
// Ends any receive: the TERMINATED line, the line format back, the file closed,
// row 25 redrawn. `received` says whether the remote is told "===FILE RECEIVED==="
// (with messages on): false for a cancelled or failed XMODEM receive.
Next end_receive(Program& p, bool received = true);

}  // namespace ferrule

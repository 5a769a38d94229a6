// YMODEM ("=Y") and ZMODEM ("=Z") through lrzsz: its sb/rb or sz/rz runs on
// a channel of the platform's and the program relays the bytes between it
// and the line, whatever is behind COM1. Row 25 shows the bytes moved and the
// rate; Alt-R and Alt-T cancel; a receive stays inside the drive's folder and
// never overwrites a file.
#pragma once

#include <string>

#include "core/next.hpp"

namespace ferrule {

struct Program;

// The lrzsz program for a protocol letter ("Y" or "Z") and a direction.
std::string lrzsz_program(const std::string& option, bool sending);
// False, with row 25 saying which package is missing, when it cannot run.
bool lrzsz_ready(Program& p, const std::string& option, bool sending);
// After the prompt: transmit_file (wildcards allowed) sent with xmit_option's protocol.
Next program_transmit(Program& p);
// After the prompt, or when the remote's sz began (`already` holds what has
// arrived of it): files received with recv_option's protocol into the folder
// of the drive named at the start of capture_file.
Next program_receive(Program& p, std::string already = {});
// The remote's sz began in terminal mode (zmodem_start holds its bytes): rz
// receives into the logged drive's folder without a key pressed.
Next zmodem_download(Program& p);

}  // namespace ferrule

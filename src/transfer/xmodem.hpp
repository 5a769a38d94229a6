// The XMODEM exchanges: each runs to its end and returns where the terminal loop goes next.
#pragma once

#include "core/next.hpp"

namespace ferrule {

struct Program;

Next xmodem_receive(Program& p);
Next xmodem_transmit(Program& p);

}  // namespace ferrule

// Stands in for the XMODEM exchanges so that the program links without them.
#include "core/program.hpp"
#include "transfer/xmodem.hpp"

namespace ferrule {

Next xmodem_receive(Program&) { return Next::terminal_loop; }
Next xmodem_transmit(Program&) { return Next::terminal_loop; }

}  // namespace ferrule

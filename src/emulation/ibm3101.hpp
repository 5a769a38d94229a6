// The IBM 3101 emulation: Alt-A switches it, and while it is on each received
// batch is shown through its screen controls instead of the usual path.
#pragma once

namespace ferrule {

struct Program;
enum class Next;

// Alt-A.
Next toggle_3101(Program& p);
// The batch in rx_text (after strip/convert and capture, line feeds still in);
// continues at after_batch like every other batch.
Next process_3101_text(Program& p);

}  // namespace ferrule

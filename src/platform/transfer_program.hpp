// A file-transfer program of the host (lrzsz's sz, rz, sb, rb) run on a
// channel of its own (its standard input and output), and the program relays
// what it writes there to the serial line and what the line brings back to
// it. Its output and its end wake the idle, so a relay waits without
// spinning. Throws nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrule {

class TransferProgram {
 public:
  virtual ~TransferProgram() = default;
  // Whether a program of that name can be found to run.
  virtual bool available(const std::string& name) = 0;
  // Runs argv (argv[0] looked up on PATH) in `folder`; false when it could not
  // be started, with the reason in last_message(). One program at a time.
  virtual bool start(const std::vector<std::string>& argv, const std::string& folder) = 0;
  // What it wrote since the last call, at most `max` bytes; "" when nothing is there.
  virtual std::string read(std::size_t max) = 0;
  // Gives it bytes; returns how many its channel took now (it may be full).
  virtual std::size_t write(std::string_view bytes) = 0;
  // Its exit status once it has ended and all it wrote has been read (128 +
  // the signal for a signal); nothing while it runs.
  virtual std::optional<int> finished() = 0;
  // The last line it wrote to its standard error (its own account of the end).
  virtual std::string last_message() = 0;
  // Ends it (a terminate signal, a kill if it lingers) and waits for it.
  virtual void stop() = 0;
};

}  // namespace ferrule

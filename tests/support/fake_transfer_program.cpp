/*
 * Plays an external program by script: tests and hooks schedule its output and its exit in virtual
 * time, and the caller collects them with read and finished. Each successful start raises
 * generation_, and a scheduled event keeps the value it was made under, so one left over from an
 * earlier run changes nothing.
 */
#include "support/fake_transfer_program.hpp"

#include <algorithm>

namespace ferrule::fake {

bool FakeTransferProgram::start(const std::vector<std::string>& argv, const std::string& folder) {
  started_.push_back({argv, folder});
  if (argv.empty() || !available(argv[0])) {
    message_ = (argv.empty() ? std::string("no program") : argv[0]) + ": not found";
    return false;
  }
  ++generation_;
  output_.clear();
  input_.clear();
  message_.clear();
  status_.reset();
  running_ = true;
  stopped_ = false;
  // Last, so that whatever the hook schedules carries the new generation and finds the program
  // running.
  if (on_start) on_start(*this);
  return true;
}

void FakeTransferProgram::emit(std::string bytes, Time after) {
  world_.at(world_.now() + after, [this, bytes = std::move(bytes), g = generation_] {
    if (g == generation_ && running_) output_ += bytes;
  });
}

void FakeTransferProgram::exit(int status, std::string message, Time after) {
  world_.at(world_.now() + after, [this, status, message = std::move(message), g = generation_] {
    if (g != generation_ || !running_) return;
    running_ = false;
    status_ = status;
    message_ = message;
  });
}

std::string FakeTransferProgram::read(std::size_t max) {
  const std::string out = output_.substr(0, max);
  output_.erase(0, out.size());
  return out;
}

std::size_t FakeTransferProgram::write(std::string_view bytes) {
  if (!running_) return 0;
  const std::size_t n = std::min(bytes.size(), room);
  const std::string taken(bytes.substr(0, n));
  input_ += taken;
  if (on_input && n > 0) on_input(*this, taken);
  return n;
}

std::optional<int> FakeTransferProgram::finished() {
  // The status is held back until read has emptied the output, so a caller that stops at a status
  // loses no bytes.
  if (running_ || !output_.empty()) return std::nullopt;
  return status_;
}

void FakeTransferProgram::stop() {
  if (running_) {
    running_ = false;
    stopped_ = true;
    status_ = 143;
  }
  output_.clear();
}

}  // namespace ferrule::fake

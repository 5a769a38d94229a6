// The transfer program on Linux: forked with its standard input and output on
// one end of a socket pair (standard error goes to a pipe, whose last line is
// kept), the other end read and written without blocking. That end, the pipe
// and a pidfd of the child are the idle's wake sources while it runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_idle.hpp"
#include "platform/transfer_program.hpp"

namespace ferrule::host {

class SocketProgram : public TransferProgram {
 public:
  explicit SocketProgram(HostIdle& idle);
  ~SocketProgram() override;
  SocketProgram(const SocketProgram&) = delete;
  SocketProgram& operator=(const SocketProgram&) = delete;

  bool available(const std::string& name) override;
  bool start(const std::vector<std::string>& argv, const std::string& folder) override;
  std::string read(std::size_t max) override;
  std::size_t write(std::string_view bytes) override;
  std::optional<int> finished() override;
  std::string last_message() override;
  void stop() override;

  // The path PATH gives for `name`, or "" when there is none.
  static std::string find_on_path(const std::string& name);

 private:
  void read_errors();
  void reap(bool block);
  void close_all();

  int master_ = -1;
  int errors_ = -1;  // read end of the standard-error pipe
  int pidfd_ = -1;
  pid_t pid_ = -1;
  bool output_ended_ = false;  // its end of the pair is closed and all was read
  std::optional<int> status_;
  std::optional<std::chrono::steady_clock::time_point> ended_at_;  // when it was seen to have ended
  std::string error_text_;                                         // what standard error gave, the last lines of it
  std::string message_;
};

}  // namespace ferrule::host

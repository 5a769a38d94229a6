// The transfer program on the virtual world: a script that takes what the
// relay gives it and answers in virtual time, as lrzsz would on its channel.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/transfer_program.hpp"
#include "support/virtual_world.hpp"

namespace ferrule::fake {

class FakeTransferProgram : public TransferProgram {
 public:
  explicit FakeTransferProgram(VirtualWorld& world) : world_(world) {}

  // The names that can be run; all four of lrzsz's by default.
  std::set<std::string> installed{"sz", "rz", "sb", "rb"};
  // Called at the start, and with what the relay gives it.
  std::function<void(FakeTransferProgram&)> on_start;
  std::function<void(FakeTransferProgram&, const std::string&)> on_input;
  std::size_t room = 4096;  // what its channel takes at once

  // The script's side.
  void emit(std::string bytes, Time after = Time{0});
  void exit(int status, std::string message = {}, Time after = Time{0});

  // What happened.
  struct Started {
    std::vector<std::string> argv;
    std::string folder;
  };
  const std::vector<Started>& started() const { return started_; }
  const std::string& input() const { return input_; }
  bool running() const { return running_; }
  bool stopped() const { return stopped_; }

  bool available(const std::string& name) override { return installed.count(name) != 0; }
  bool start(const std::vector<std::string>& argv, const std::string& folder) override;
  std::string read(std::size_t max) override;
  std::size_t write(std::string_view bytes) override;
  std::optional<int> finished() override;
  std::string last_message() override { return message_; }
  void stop() override;

 private:
  VirtualWorld& world_;
  std::vector<Started> started_;
  std::string output_;
  std::string input_;
  std::string message_;
  bool running_ = false;
  bool stopped_ = false;
  std::optional<int> status_;
  int generation_ = 0;  // events of an earlier run do nothing
};

}  // namespace ferrule::fake

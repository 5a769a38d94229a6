// The program's SerialPort over a fake link: its queries of the receive
// buffer are polls for the world's spin detector (a read counts when it
// finds nothing), so a loop that asks the line again and again without
// idling is caught whichever fake link it runs on.
#pragma once

#include <string>

#include "platform/linked_port.hpp"
#include "support/virtual_world.hpp"

namespace ferrule::fake {

template <class Link>
class PolledPort : public LinkedPortOver<Link> {
 public:
  PolledPort(VirtualWorld& world, Clock& clock) : LinkedPortOver<Link>(clock, world), world_(world) {}

  int waiting() override {
    world_.note_poll("serial waiting");
    return LinkedPort::waiting();
  }
  int free_space() override {
    world_.note_poll("serial free_space");
    return LinkedPort::free_space();
  }
  int send_space() override {
    world_.note_poll("serial send_space");
    return LinkedPort::send_space();
  }
  bool nothing_waiting() override {
    world_.note_poll("serial nothing_waiting");
    return LinkedPort::nothing_waiting();
  }
  unsigned carrier_drops(Drops counted = Drops::read) override {
    world_.note_poll("serial carrier_drops");
    return LinkedPort::carrier_drops(counted);
  }
  std::string read(int n) override {
    std::string bytes = LinkedPort::read(n);
    if (bytes.empty()) world_.note_poll("serial read");
    return bytes;
  }

 private:
  VirtualWorld& world_;
};

}  // namespace ferrule::fake

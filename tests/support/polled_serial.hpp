// The program's SerialPort over a fake line: its queries of the receive
// buffer are polls for the world's spin detector (a read counts when it
// finds nothing), so a loop that asks the line again and again without
// idling is caught whichever fake line it runs on.
#pragma once

#include <string>

#include "platform/serial_device.hpp"
#include "support/virtual_world.hpp"

namespace ferrule::fake {

template <class Link>
class PolledSerialDevice : public SerialDeviceOver<Link> {
 public:
  PolledSerialDevice(VirtualWorld& world, Clock& clock) : SerialDeviceOver<Link>(clock, world), world_(world) {}

  int waiting() override {
    world_.note_poll("serial waiting");
    return SerialDevice::waiting();
  }
  int free_space() override {
    world_.note_poll("serial free_space");
    return SerialDevice::free_space();
  }
  int send_space() override {
    world_.note_poll("serial send_space");
    return SerialDevice::send_space();
  }
  bool nothing_waiting() override {
    world_.note_poll("serial nothing_waiting");
    return SerialDevice::nothing_waiting();
  }
  unsigned carrier_drops(Drops counted = Drops::read) override {
    world_.note_poll("serial carrier_drops");
    return SerialDevice::carrier_drops(counted);
  }
  std::string read(int n) override {
    std::string bytes = SerialDevice::read(n);
    if (bytes.empty()) world_.note_poll("serial read");
    return bytes;
  }

 private:
  VirtualWorld& world_;
};

}  // namespace ferrule::fake

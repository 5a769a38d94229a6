/*
 * Forwards serial calls to whichever of two adapter links is open. Settings and modem signals fail
 * when none is, while the sampling, queue and readiness calls then do nothing or give 0.
 */
#include "host/serial/host_serial_port.hpp"

#include <utility>

#include "platform/failure.hpp"

namespace ferrule::host {

AdapterLinks::AdapterLinks(const Maker& com1, const Maker& com2) {
  // An empty maker leaves a null link, which open() reports as unavailable.
  if (com1) links_[0] = com1(events_);
  if (com2) links_[1] = com2(events_);
}

SerialLink& AdapterLinks::open_link() {
  // The dereference below relies on fail() not returning.
  if (!open_) fail(err::bad_file_number);
  return *open_;
}

void AdapterLinks::open(const OpenSettings& settings, LineBuffers& buffers) {
  if (open_) fail(err::file_already_open);
  const int adapter = settings.adapter;
  if (adapter < 1 || adapter > 2 || !links_[static_cast<std::size_t>(adapter - 1)])
    fail(err::device_unavailable);  // no such adapter
  SerialLink& link = *links_[static_cast<std::size_t>(adapter - 1)];
  link.open(settings, buffers);
  // Set only after the link has opened, so a failure that throws leaves the port closed.
  open_ = &link;
  // Null for a link that is not a tty; caller_read_fd() then gives -1.
  open_tty_ = dynamic_cast<TtyLink*>(&link);
}

void AdapterLinks::close() {
  open_tty_ = nullptr;
  // Cleared before the link's close() runs, so the port already counts as closed if that fails.
  if (open_) std::exchange(open_, nullptr)->close();
}

void AdapterLinks::set_format(int data_bits, char parity, int stop_bits) {
  open_link().set_format(data_bits, parity, stop_bits);
}
void AdapterLinks::set_speed(int baud) { open_link().set_speed(baud); }
void AdapterLinks::set_break(bool on) { open_link().set_break(on); }
void AdapterLinks::set_dtr_rts(bool dtr, bool rts) { open_link().set_dtr_rts(dtr, rts); }
ModemSignals AdapterLinks::modem_signals() { return open_link().modem_signals(); }
void AdapterLinks::sample_carrier() {
  if (open_) open_->sample_carrier();
}
std::size_t AdapterLinks::unsent() { return open_ ? open_->unsent() : 0; }
void AdapterLinks::outgoing_ready() {
  if (open_) open_->outgoing_ready();
}
void AdapterLinks::room_ready() {
  if (open_) open_->room_ready();
}

AdapterLinks::Maker tty_adapter(std::string path, std::vector<std::string> lock_folders, bool watch_carrier) {
  if (path.empty() || path == "none") return {};
  // The maker owns its copies, because it runs later, when AdapterLinks is built.
  return [path = std::move(path), lock_folders = std::move(lock_folders), watch_carrier](LinkEvents& events) {
    return std::make_unique<TtyLink>(events, path, lock_folders, watch_carrier);
  };
}

}  // namespace ferrule::host

// Telnet codec: any bytes from the network give the same data and answers
// however they are chunked, the data is never longer than the input, the
// answers stay within a fixed multiple of it, and a peer that contradicts
// every answer falls silent. Any terminal data comes back whole through a
// second codec.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.hpp"
#include "modem/telnet_codec.hpp"

using ferrule::TelnetCodec;

namespace {

struct Output {
  std::string terminal, network;
  bool operator==(const Output&) const = default;
};

// The peer answers each WILL/WONT/DO/DONT of ours with its opposite.
std::string contradict(std::string_view ours) {
  std::string back;
  for (std::size_t i = 0; i + 2 < ours.size(); ++i) {
    if (static_cast<unsigned char>(ours[i]) != 0xff) continue;
    const auto verb = static_cast<unsigned char>(ours[i + 1]);
    if (verb == 0xfa) {
      const auto end = ours.find("\xff\xf0", i);
      i = end == std::string_view::npos ? ours.size() : end + 1;
      continue;
    }
    if (verb < 0xfb) continue;
    const unsigned char opposite = verb == 0xfb ? 0xfe : verb == 0xfc ? 0xfd : verb == 0xfd ? 0xfc : 0xfb;
    back += '\xff';
    back += static_cast<char>(opposite);
    back += ours[i + 2];
    i += 2;
  }
  return back;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  TelnetCodec whole_codec;
  std::string offers;
  whole_codec.open(offers);
  Output whole;
  whole_codec.receive(input, whole.terminal, whole.network);

  TelnetCodec split_codec, byte_codec;
  split_codec.open(offers);
  byte_codec.open(offers);
  Output split, bytes;
  const std::size_t at = size == 0 ? 0 : data[0] % (size + 1);
  split_codec.receive(input.substr(0, at), split.terminal, split.network);
  split_codec.receive(input.substr(at), split.terminal, split.network);
  for (std::size_t i = 0; i < size; ++i) byte_codec.receive(input.substr(i, 1), bytes.terminal, bytes.network);
  FUZZ_CHECK(split == whole);
  FUZZ_CHECK(bytes == whole);
  FUZZ_CHECK(whole.terminal.size() <= size);
  FUZZ_CHECK(whole.network.size() <= 4 * size);

  // The input may stop inside a command, so what the peer says next can read as data.
  std::string from_peer = contradict(whole.network);
  for (int rounds = 0; !from_peer.empty(); ++rounds) {
    FUZZ_CHECK(rounds < 64);
    Output out;
    whole_codec.receive(from_peer, out.terminal, out.network);
    from_peer = contradict(out.network);
  }

  TelnetCodec raw(TelnetCodec::Mode::raw);
  Output passed;
  raw.receive(input, passed.terminal, passed.network);
  FUZZ_CHECK(passed.terminal == input && passed.network.empty());

  TelnetCodec sender, receiver;
  std::string wire;
  Output back;
  sender.send(input, wire);
  receiver.receive(wire, back.terminal, back.network);
  FUZZ_CHECK(back.terminal == input && back.network.empty());
  return 0;
}

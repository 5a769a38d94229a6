// Bytes from the user's terminal through the key decoder: every key that comes
// out is a key the key test can name, no byte yields more than one key, the queue stays
// bounded, and after the escape timeout nothing is left pending.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "formats/key_decoder.hpp"
#include "fuzz/fuzz_check.hpp"
#include "platform/keyboard.hpp"

using ferrule::host::KeyDecoder;
using ferrule::host::Match;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const auto prefix = in.ConsumeIntegral<std::uint8_t>();
  KeyDecoder decoder(prefix);
  // Sequences as terminfo would add them: any bytes, mapped to a key.
  const int extra = in.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < extra; ++i) {
    std::string bytes = in.ConsumeRandomLengthString(40);
    const auto code = in.ConsumeIntegral<std::uint8_t>();
    decoder.add_sequence(std::move(bytes), in.ConsumeBool() ? ferrule::Key::extended(code)
                                                            : ferrule::Key::character(static_cast<char>(code)));
  }
  // Bit i says whether the escape timeout passes after byte i (mod 64).
  const auto timeouts = in.ConsumeIntegral<std::uint64_t>();
  const std::string typed = in.ConsumeRemainingBytesAsString();

  std::string keys;
  std::size_t count = 0;
  auto drain = [&] {
    while (decoder.has_key()) {
      const ferrule::Key key = decoder.take();
      FUZZ_CHECK(!key.empty());
      FUZZ_CHECK(!ferrule::host::describe_key(key).empty());
      keys += key.bytes();
      ++count;
    }
  };
  for (std::size_t i = 0; i < typed.size(); ++i) {
    decoder.feed(static_cast<std::uint8_t>(typed[i]));
    if (decoder.has_pending() && (timeouts >> (i % 64) & 1)) decoder.flush_pending();
    if (i % 1024 == 1023) drain();
  }
  decoder.flush_pending();
  FUZZ_CHECK(!decoder.has_pending());
  drain();
  FUZZ_CHECK(count <= typed.size());
  FUZZ_CHECK(decoder.take().empty());

  // Plain printable text is its own keys.
  bool plain = extra == 0 && (prefix < 0x20 || prefix > 0x7e);
  for (char c : typed) plain = plain && c >= 0x20 && c <= 0x7e;
  if (plain) FUZZ_CHECK(keys == typed);

  // The grammar alone, on anything that starts with ESC.
  if (!typed.empty() && typed[0] == '\x1b') {
    const auto classified = decoder.classify(typed.substr(0, KeyDecoder::max_sequence));
    if (classified.match == Match::complete && !classified.key.empty())
      FUZZ_CHECK(!ferrule::host::describe_key(classified.key).empty());
    if (classified.match != Match::complete) FUZZ_CHECK(classified.key.empty());
  }
  return 0;
}

// Fixed-width record fields: a record read from any bytes keeps its size, every
// field read or written stays inside it, integers decode and encode back to the
// same bytes, and a text written reads back fitted to its field.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "formats/record_fields.hpp"
#include "fuzz/fuzz_check.hpp"

using ferrule::Align;
using ferrule::Field;
using ferrule::RecordFields;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const auto record_size = in.ConsumeIntegralInRange<std::size_t>(0, 2 * ferrule::record_size + 4);
  const std::string read = in.ConsumeRandomLengthString(2 * ferrule::record_size + 8);
  RecordFields record = RecordFields::from_bytes(read, record_size);
  FUZZ_CHECK(record.size() == record_size);
  const std::size_t kept = std::min(read.size(), record_size);
  FUZZ_CHECK(record.bytes().compare(0, kept, read, 0, kept) == 0);
  FUZZ_CHECK(record.bytes().find_first_not_of('\0', kept) == std::string::npos);

  // Offsets and widths near the record, sometimes far past it.
  auto place = [&] {
    return in.ConsumeBool() ? in.ConsumeIntegralInRange<std::size_t>(0, record_size + 4)
                            : in.ConsumeIntegralInRange<std::size_t>(0, 1u << 20);
  };
  auto width = [&] { return in.ConsumeIntegralInRange<std::size_t>(0, 2 * record_size + 8); };
  // What of `field` lies inside the record.
  auto inside = [&](Field f) {
    const std::size_t offset = std::min(f.offset, record_size);
    return std::min(f.width, record_size - offset);
  };

  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange(0, 4)) {
      case 0: {  // a stored integer decodes and encodes to the same bytes
        const std::size_t at = place();
        const std::string was = record.bytes();
        const int value = record.int16(at);
        FUZZ_CHECK(value >= -32768 && value <= 32767);
        if (at >= record_size) FUZZ_CHECK(value == 0);
        record.put_int16(at, value);
        if (at + 1 < record_size) FUZZ_CHECK(record.bytes() == was);
        break;
      }
      case 1: {  // an integer written reads back, clamped
        const std::size_t at = place();
        const int value = in.ConsumeIntegralInRange(-70000, 70000);
        record.put_int16(at, value);
        if (at + 1 < record_size) FUZZ_CHECK(record.int16(at) == std::clamp(value, -32768, 32767));
        break;
      }
      case 2: {  // a text written reads back fitted to the field, cut at the record's end
        const Field f{place(), width()};
        const Align align = in.ConsumeBool() ? Align::left : Align::right;
        const std::string text = in.ConsumeRandomLengthString(2 * ferrule::record_size);
        record.put_text(f, text, align);
        const std::string got = record.text(f);
        FUZZ_CHECK(got.size() == inside(f));
        FUZZ_CHECK(got == ferrule::fit_text(text, f.width, align).substr(0, inside(f)));
        break;
      }
      case 3: {  // a filled field reads back as the fill
        const Field f{place(), width()};
        const char c = in.ConsumeIntegral<char>();
        record.fill(f, c);
        const std::string got = record.text(f);
        FUZZ_CHECK(got == std::string(inside(f), c));
        break;
      }
      case 4: {  // the ends of a text, with any count
        const std::string text = in.ConsumeRandomLengthString(64);
        const int count = in.ConsumeIntegralInRange(-4, 80);
        const std::size_t n = std::min(static_cast<std::size_t>(std::max(count, 0)), text.size());
        FUZZ_CHECK(ferrule::first_chars(text, count) == text.substr(0, n));
        FUZZ_CHECK(ferrule::last_chars(text, count) == text.substr(text.size() - n));
        break;
      }
    }
    FUZZ_CHECK(record.size() == record_size);
  }
  return 0;
}

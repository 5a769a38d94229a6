// The escape-sequence collector fed as the incoming path feeds it (DEL and BS
// taken out first, a complete sequence ended, an overlong one emptied): the
// sequence never outgrows its limit, it holds exactly the bytes taken since it
// began, plain text comes only outside a sequence, and a complete sequence
// ends in a final character.
#include <cstdint>
#include <string>

#include "core/escape_collector.hpp"
#include "fuzz/fuzz_check.hpp"

using ferrule::EscapeCollector;
using ferrule::EscapeEvent;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  EscapeCollector collector;
  std::string taken;  // what the sequence should hold
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == 127 || c == 8) continue;
    const bool was_active = collector.esc_active;
    const EscapeEvent event = collector.feed(c);
    FUZZ_CHECK(collector.esc_seq.size() <= EscapeCollector::limit);
    switch (event) {
      case EscapeEvent::plain:
        FUZZ_CHECK(!was_active && c != 27 && !collector.esc_active && collector.esc_seq.empty());
        break;
      case EscapeEvent::collecting:
        taken += c;
        FUZZ_CHECK(collector.esc_active && collector.esc_seq == taken);
        break;
      case EscapeEvent::complete:
        taken += c;
        FUZZ_CHECK(collector.esc_seq == taken && collector.esc_seq.size() >= 2);
        FUZZ_CHECK(collector.esc_final == ferrule::escape_final_position(c) && collector.esc_final != 0);
        collector.end();
        taken.clear();
        FUZZ_CHECK(!collector.esc_active && collector.esc_seq.empty());
        break;
      case EscapeEvent::too_long:
        FUZZ_CHECK(collector.esc_seq.size() == EscapeCollector::limit && collector.esc_seq == taken);
        // The program empties the sequence and collects on.
        collector.esc_seq.clear();
        taken.clear();
        break;
    }
  }
  return 0;
}

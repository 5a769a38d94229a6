// The escape-sequence collector fed as the incoming path feeds it (DEL and BS
// taken out first, a complete sequence ended): the sequence never outgrows its
// limit, it holds exactly the bytes taken since it (or the latest ESC inside
// it) began, plain text comes only outside a sequence, a complete sequence
// ends in a final character, and every byte gives exactly one event.
#include <cstdint>
#include <string>

#include "core/escape_collector.hpp"
#include "fuzz/fuzz_check.hpp"

using ferrule::EscapeCollector;
using ferrule::EscapeEvent;

namespace {

// The events the input gives, fed from a fresh collector.
std::string events_of(const std::uint8_t* data, std::size_t size) {
  EscapeCollector collector;
  std::string taken;  // what the sequence should hold
  std::string events;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == 127 || c == 8) continue;
    const bool was_active = collector.esc_active;
    const std::size_t held = collector.esc_seq.size();
    const EscapeEvent event = collector.feed(c);
    FUZZ_CHECK(collector.esc_seq.size() <= EscapeCollector::limit);
    // An ESC after two or more characters, or a character past the limit,
    // starts afresh.
    if ((c == 27 && held >= 2) || held == EscapeCollector::limit) taken.clear();
    switch (event) {
      case EscapeEvent::plain:
        FUZZ_CHECK(c != 27 && !collector.esc_active && collector.esc_seq.empty());
        FUZZ_CHECK(!was_active || held == EscapeCollector::limit);
        taken.clear();
        events += 'p';
        break;
      case EscapeEvent::collecting:
        taken += c;
        FUZZ_CHECK(collector.esc_active && collector.esc_seq == taken && collector.esc_seq[0] == 27);
        events += 'c';
        break;
      case EscapeEvent::complete:
        taken += c;
        FUZZ_CHECK(collector.esc_seq == taken && collector.esc_seq.size() >= 2 && collector.esc_seq[0] == 27);
        FUZZ_CHECK(collector.esc_final == ferrule::escape_final_position(c) && collector.esc_final != 0 && c != '[');
        collector.end();
        taken.clear();
        FUZZ_CHECK(!collector.esc_active && collector.esc_seq.empty());
        events += 'e';
        break;
    }
  }
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string whole = events_of(data, size);
  std::size_t fed = 0;
  for (std::size_t i = 0; i < size; ++i) fed += data[i] != 127 && data[i] != 8;
  FUZZ_CHECK(whole.size() == fed);
  return 0;
}

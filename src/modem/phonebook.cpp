/*
 * Turns phonebook text into a map from dial digits to host, port and mode, stopping at the first
 * bad line. Each line is cut into words that are views into the caller's text, and these are read
 * from the right: mode, destination, number. The helpers hand errors back as strings, empty
 * meaning success, and parse_phonebook adds the file name and line number.
 */
#include "modem/phonebook.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <vector>

namespace ferrule {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool same_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// No match is not an error yet: parse_entry then takes the word as the destination.
std::optional<DialMode> mode_of(std::string_view word) {
  if (same_nocase(word, "telnet")) return DialMode::telnet;
  if (same_nocase(word, "raw")) return DialMode::raw;
  return std::nullopt;
}

// Letters other than W fail here, which is how a host name that slid into the number is noticed.
// An empty text would pass.
bool is_number_text(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || std::string_view(" \t()-.+,Ww@!*#").find(c) != std::string_view::npos;
  });
}

// The words of a line up to a comment, as views into it.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    // Trailing blanks leave i at the end, so the size is tested before line[i] is read.
    if (i == line.size() || line[i] == '#') break;
    const std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    words.push_back(line.substr(start, i - start));
  }
  return words;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// host, host:port, [v6] or [v6]:port; an error text when it is none of them.
std::string parse_destination(std::string_view text, PhonebookEntry& entry) {
  std::string_view host = text;
  std::string_view port_text;
  bool has_port = false;
  // front() needs a text that is not empty, which holds since words_of yields no empty words.
  if (text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return "no \"]\" in " + quoted(text);
    // For "[::1]:4000" close is 4, so the host is the three characters from index 1 and rest is
    // ":4000".
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return "bad destination " + quoted(text);
      port_text = rest.substr(1);
      has_port = true;
    }
  } else if (const auto colon = text.find(':'); colon != std::string_view::npos) {
    if (text.find(':', colon + 1) != std::string_view::npos)
      return "a v6 address wants brackets, as \"[::1]:23\": " + quoted(text);
    host = text.substr(0, colon);
    port_text = text.substr(colon + 1);
    has_port = true;
  }
  if (host.empty()) return "no host in " + quoted(text);
  // Catches stray brackets, as in "a]:23" or "[[::1]".
  if (host.find_first_of("[]") != std::string_view::npos) return "bad destination " + quoted(text);
  if (has_port) {
    if (port_text.empty()) return "no port in " + quoted(text);
    int port = 0;
    // Five digits at most keep the sum below 100000, so it cannot overflow; "70000" gets through
    // here and fails the range test.
    const bool digits = port_text.size() <= 5 &&
                        std::all_of(port_text.begin(), port_text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) {
      for (char c : port_text) port = port * 10 + (c - '0');
    }
    if (!digits || port < 1 || port > 65535) return "bad port in " + quoted(text) + " (1 to 65535)";
    entry.port = port;
  }
  entry.host = std::string(host);
  return {};
}

// The text from the first word through words[count - 1], blanks between kept.
std::string_view span(const std::vector<std::string_view>& words, std::size_t count) {
  // The pointer difference is valid only while the words are views into one line, and count must
  // be at least 1.
  const std::string_view first = words.front(), last = words[count - 1];
  return {first.data(), static_cast<std::size_t>(last.data() + last.size() - first.data())};
}

// A line that holds words; an error text when it is not an entry.
std::string parse_entry(const std::vector<std::string_view>& words, std::string& key, PhonebookEntry& entry) {
  // The caller skips lines without words, so this does not wrap below zero. In "1 800 555 0100
  // bbs.example.org:23 telnet" dest starts at 5, the mode moves it to 4, and words 0 to 3 are the
  // number.
  std::size_t dest = words.size() - 1;
  const auto mode = mode_of(words.back());
  if (mode) {
    if (words.size() < 3)
      return "wants a number, a destination and then the mode: " + quoted(span(words, words.size()));
    entry.mode = *mode;
    --dest;
  }
  if (dest == 0) return "wants a number and a destination: " + quoted(span(words, words.size()));
  const std::string_view number = span(words, dest);
  if (!is_number_text(number)) {
    // "555-1212 host:23 ssh": the destination lands in the number; the last word is the fault.
    if (!mode && dest >= 2 && is_number_text(span(words, dest - 1)))
      return "unknown mode " + quoted(words.back()) + " (telnet or raw)";
    return "bad number " + quoted(number) + " (digits, blanks and ( ) - . + , W @ ! * #)";
  }
  // Two spellings that reduce to the same digits count as the same number.
  key = dial_digits(number);
  if (key.empty()) return "no digits in the number " + quoted(number);
  return parse_destination(words[dest], entry);
}

}  // namespace

PhonebookRead parse_phonebook(std::string_view text, std::string_view file_name) {
  PhonebookRead out;
  std::map<std::string, int> line_of;  // key -> the line that gave it
  int line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a final newline end is npos, and npos + 1 would wrap to 0 and leave the loop running
    // for ever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    const auto words = words_of(line);
    // The line was counted above, so blank and comment lines keep the reported numbers right.
    if (words.empty()) continue;
    std::string key;
    PhonebookEntry entry;
    std::string error = parse_entry(words, key, entry);
    if (error.empty()) {
      if (const auto seen = line_of.find(key); seen != line_of.end())
        error = "number " + quoted(key) + " is on line " + std::to_string(seen->second) + " too";
    }
    if (!error.empty()) {
      // Entries from earlier good lines are dropped too, so a caller gets a whole book or none.
      out.book.clear();
      out.error = std::string(file_name) + " line " + std::to_string(line_number) + ": " + error;
      return out;
    }
    // This copies the key, so it has to come before the next line moves it away.
    line_of.emplace(key, line_number);
    out.book.emplace(std::move(key), std::move(entry));
  }
  return out;
}

}  // namespace ferrule

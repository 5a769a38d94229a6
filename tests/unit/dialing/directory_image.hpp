// ferrule.dir and LDAPPEND.DAT byte for byte, built from their layouts by hand
// (not by the program's encoder), and a rig for the directory screen.
#pragma once

#include <cstdint>
#include <string>

#include "platform/keyboard.hpp"
#include "support/program_rig.hpp"

namespace ferrule::fake {

// Builds directory records as raw bytes, so tests can plant a file or compare one independently of
// the program's encoder. Rec holds the fields as text and bytes() joins them into one 128-byte
// record, with integers stored low byte first. fresh_directory strings 64 such records together,
// with_entry overwrites one and record_of cuts one out; images travel by value, so these calls can
// be nested. DirectoryRig sets up a terminal, types Alt-D and runs the program until it waits for
// a key with the expected text on a given row.
inline std::string int16_bytes(int v) {
  const auto u = static_cast<std::uint16_t>(v);
  return {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
}
inline std::string left(std::string t, std::size_t w) { return (t + std::string(w, ' ')).substr(0, w); }
// Cutting to w first keeps the subtraction below from wrapping round when the text is too long.
// What survives of a long text is its start, not its end.
inline std::string right(std::string t, std::size_t w) {
  t = t.substr(0, w);
  return std::string(w - t.size(), ' ') + t;
}

struct Rec {
  std::string name = std::string(24, ' ');
  std::string phone;
  std::string baud = "    ";
  std::string parity = " ", data_bits = " ", stop_bits = " ", echo = " ", messages = " ";
  int strip_count = 0;
  std::string strip_pairs = std::string(26, ' ');
  std::string pacing_chars = "   ";
  int pacing_length = 0;

  // The widths add up to 128: 24 + 36 + 2 + 4 + 5 + 2 + 26 + 3 + 2 + 24. The five switches are not
  // padded, so each must hold exactly one character or the fields behind it shift. The stored
  // phone length is taken before padding and capped at 36.
  std::string bytes() const {
    std::string r = left(name, 24) + right(phone, 36) +
                    int16_bytes(static_cast<int>(std::min<std::size_t>(phone.size(), 36))) + right(baud, 4) + parity +
                    data_bits + stop_bits + echo + messages + int16_bytes(strip_count) + left(strip_pairs, 26) +
                    left(pacing_chars, 3) + int16_bytes(pacing_length) + std::string(24, '\0');
    return r;
  }
};

inline Rec blank_rec() {
  Rec r;
  r.name = std::string(24, '-');
  r.phone = "- --- --- ----";
  r.baud = "300";
  r.parity = "E";
  r.data_bits = "7";
  r.stop_bits = "1";
  r.echo = "N";
  r.messages = "N";
  r.strip_pairs = std::string(26, '/');
  return r;
}

inline Rec entry_rec(std::string name, std::string phone, std::string baud = "300", std::string parity = "E",
                     std::string data_bits = "7") {
  Rec r = blank_rec();
  r.name = std::move(name);
  r.phone = std::move(phone);
  r.baud = std::move(baud);
  r.parity = std::move(parity);
  r.data_bits = std::move(data_bits);
  return r;
}

inline std::string fresh_directory(std::string dial = "ATDT", std::string plus = "", std::string minus = "") {
  Rec marker;
  marker.name = "INITIALIII";
  std::string out = marker.bytes();
  for (const std::string& t : {dial, plus, minus}) {
    Rec r;
    r.phone = t;
    out += r.bytes();
  }
  for (int i = 0; i < 60; ++i) out += blank_rec().bytes();
  return out;
}

inline std::string with_entry(std::string image, int entry, const Rec& r) {
  // Four records come before entry 1, the marker and three dialing strings, so entry 1 starts at
  // (1 + 3) * 128 = 512. record_of counts from 1 over the whole file, which makes the same entry
  // its record 5.
  image.replace(static_cast<std::size_t>(entry + 3) * 128, 128, r.bytes());
  return image;
}

inline std::string record_of(const std::string& image, int record) {
  return image.substr(static_cast<std::size_t>(record - 1) * 128, 128);
}

inline const std::string fresh_ldappend = std::string("  \r\n  \r\n\x1a", 9);

// The terminal with the built-in defaults; Alt-D and keys are typed by the test.
struct DirectoryRig : ProgramRig {
  DirectoryRig() {
    set_up_terminal();
    world.set_describer([this] { return screen.dump(); });
  }
  void alt_d(const std::string& keys = "") {
    keyboard.press_extended(scan::alt_d);
    keyboard.type(keys);
  }
  std::string dir() { return files.contents("ferrule.dir").value_or("(none)"); }
  // Runs until the program waits for a key with every key typed so far taken
  // and `text` on row `row`.
  void to_key_wait(int r, std::string text) {
    Until until{"a key wait with \"" + text + "\" on row " + std::to_string(r),
                [r, text](const ProgramRig& rig, Wait w) {
                  // The keyboard must be empty as well, or a wait in the middle of the typed keys
                  // would match while an earlier screen still shows the text.
                  return w == Wait::key && rig.keyboard.empty() && rig.row(r).find(text) != std::string::npos;
                }};
    ASSERT_EQ(run(until), std::nullopt);
  }
  void to_dial_prompt() { to_key_wait(21, "Dial entry #:"); }
};

}  // namespace ferrule::fake

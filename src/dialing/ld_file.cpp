#include "dialing/ld_file.hpp"

#include <string>
#include <string_view>

#include "core/program.hpp"

namespace ferrule {
namespace {

constexpr std::string_view ld_file = "LDAPPEND.DAT";
// Written from the directory screen, which holds the borrowed channel; a
// capture and a file transmission keep theirs.
constexpr int ld_write_channel = serial_channel;

void read_both(Program& p) {
  State& s = p.s;
  p.files.close(serial_channel);
  p.files.open(serial_channel, ld_file, FileMode::input);
  s.dial.ld_plus_append = p.files.read_item(serial_channel);
  s.dial.ld_minus_append = p.files.read_item(serial_channel);
  p.files.close(serial_channel);
}

// A plain line reads back as typed unless it holds a separator or starts with
// a blank (the reader skips those); such a string goes in quotes.
bool reads_back_plain(std::string_view text) {
  return text.find_first_of(",\r\n") == std::string_view::npos && !text.starts_with(' ');
}

void write_append(Program& p, const std::string& text) {
  if (reads_back_plain(text)) {
    p.files.write_line(ld_write_channel, text);
  } else {
    p.files.write_items(ld_write_channel, {text});
  }
}

}  // namespace

void read_ld_file(Program& p) {
  StepGuard guard(p.trace, Step::startup_read_ld);
  read_both(p);
}

void rebuild_ld_file(Program& p) {
  State& s = p.s;
  s.dial.ld_plus_append.clear();
  s.dial.ld_minus_append.clear();
  StepGuard guard(p.trace, Step::startup_rebuild_ld);
  p.files.close(serial_channel);
  p.files.open(serial_channel, ld_file, FileMode::replace);  // never left empty
  p.files.write_line(serial_channel, "  ");
  p.files.write_line(serial_channel, "  ");
  p.files.close(serial_channel);
  read_both(p);
}

void write_ld_file(Program& p) {
  p.files.close(ld_write_channel);
  p.files.open(ld_write_channel, ld_file, FileMode::replace);
  write_append(p, p.s.dial.ld_plus_append);
  write_append(p, p.s.dial.ld_minus_append);
  p.files.close(ld_write_channel);
}

}  // namespace ferrule

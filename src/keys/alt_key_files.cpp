/*
 * Loads and saves the ten Alt-key texts through borrowed_channel, converting CRs on the way. Each
 * command runs its body under run_owned with its own Owner, and the body starts afresh, prompt
 * included, when run_owned returns true. A transmission or capture in progress, or an empty file
 * name, ends in cancel_command, which the change-directory command uses as well.
 */
#include "keys/alt_key_files.hpp"

#include "core/program.hpp"
#include "core/status_line.hpp"
#include "core/text_entry.hpp"
#include "errors/error_trap.hpp"

namespace ferrule {
namespace {

constexpr std::size_t alt_key_max = 50;

char substitute_of(std::string_view cr_substitute) { return cr_substitute.empty() ? '}' : cr_substitute.front(); }

// Runs `body` again as long as the handler sends the command back to its start.
template <class Body>
Next restartable(Program& p, Owner command, Body body) {
  for (;;) {
    Next next = Next::terminal_loop;
    if (!run_owned(p, command, [&] { next = body(); })) return next;
  }
}

bool file_operations_running(const Program& p) { return p.s.modes.transmit_active || p.s.modes.capture_on; }

// The prompt for the file name; false when the user gave none.
bool ask_key_file_name(Program& p, std::string_view question) {
  p.sound.beep();
  print_line(p, question);
  p.s.entry.entry_max = 0;
  read_reply(p);
  print_line(p);
  if (p.s.entry.reply.empty()) return false;
  // Stored only for a non-empty reply, so a cancelled prompt keeps the name used before.
  p.s.keys.key_file_spec = p.s.entry.reply;
  p.console.clear();
  return true;
}

void list_key(Program& p, int n, std::string_view text) {
  print_line(p, "Alt-" + number_text(n) + " = " + std::string(text));
}

Next load_alt_keys(Program& p) {
  State& s = p.s;
  if (file_operations_running(p)) {
    p.sound.beep();
    print_line(p, "ALT-1/0 KEYS CANNOT BE LOADED DURING FILE OPERATIONS");
    return cancel_command(p);
  }
  if (!ask_key_file_name(p, "SPECIFY FILENAME TO LOAD FROM === : ")) return cancel_command(p);
  p.files.close(borrowed_channel);
  {
    // The block ends the guard with the open, so the reads below are traced under their own step.
    StepGuard guard(p.trace, Step::alt_keys_load_open);
    p.files.open(borrowed_channel, s.keys.key_file_spec, FileMode::input);
  }
  for (int n = 1; n <= 10; ++n) {
    std::string value;
    {
      StepGuard guard(p.trace, Step::alt_keys_load_read);
      // A short file, or one a Ctrl-Z cut short, leaves the keys after it empty.
      if (!p.files.at_end(borrowed_channel)) value = p.files.read_item(borrowed_channel);
    }
    // Lists the text as it stands in the file, before conversion and cutting, so a substitute
    // shows as itself and a long text shows whole.
    list_key(p, n, value);
    // Conversion swaps one character for one, so the limit counts the same before and after it: of
    // a 60-character item the first 50 are kept. Keys are replaced one at a time as they are read,
    // so an error at key 4 leaves keys 1 to 3 already loaded.
    s.keys.alt_key(n) = substitute_to_cr(value, s.settings.cr_substitute).substr(0, alt_key_max);
  }
  p.files.close(borrowed_channel);
  p.sound.beep();
  print_line(p, "Alt-1 THRU Alt-0 LOADED FROM:" + s.keys.key_file_spec);
  redraw_line25(p);
  return Next::terminal_loop;
}

Next save_alt_keys(Program& p) {
  State& s = p.s;
  if (file_operations_running(p)) {
    p.sound.beep();
    print_line(p, "ALT-1/0 KEYS CANNOT BE SAVED  DURING FILE OPERATIONS");
    return cancel_command(p);
  }
  if (!ask_key_file_name(p, "SPECIFY FILENAME TO SAVE INTO === : ")) return cancel_command(p);
  p.files.close(borrowed_channel);
  {
    StepGuard guard(p.trace, Step::alt_keys_save_open);
    p.files.open(borrowed_channel, s.keys.key_file_spec, FileMode::output);
  }
  // Key 10 is the one the messages call Alt-0.
  for (int n = 1; n <= 10; ++n) {
    const std::string text = cr_to_substitute(s.keys.alt_key(n), s.settings.cr_substitute);
    list_key(p, n, text);
    StepGuard guard(p.trace, Step::alt_keys_save_write);
    // A plain line: a quote inside a key goes into the file as it is.
    p.files.write_line(borrowed_channel, "\"" + text + "\"");
  }
  {
    // Closing is guarded as a write step too, so an error raised here is traced like one from
    // write_line.
    StepGuard guard(p.trace, Step::alt_keys_save_write);
    p.files.close(borrowed_channel);
  }
  p.sound.beep();
  print_line(p, "Alt-1 THRU Alt-0 SAVED INTO:" + s.keys.key_file_spec);
  redraw_line25(p);
  return Next::terminal_loop;
}

}  // namespace

// Only the first character of cr_substitute counts. With "}" a key of ATZ and a CR is written as
// ATZ}, and substitute_to_cr turns it back.
std::string cr_to_substitute(std::string_view text, std::string_view cr_substitute) {
  std::string out(text);
  for (char& c : out)
    if (c == State::cr_char) c = substitute_of(cr_substitute);
  return out;
}

// Every occurrence of the substitute becomes a CR, whether or not it stood for one when the text
// was written.
std::string substitute_to_cr(std::string_view text, std::string_view cr_substitute) {
  std::string out(text);
  for (char& c : out)
    if (c == substitute_of(cr_substitute)) c = State::cr_char;
  return out;
}

Next cancel_command(Program& p) {
  p.sound.beep();
  print_line(p, "===CANCELLED===");
  return Next::terminal_loop;
}

Next load_alt_keys_command(Program& p) {
  return restartable(p, Owner::alt_keys_load, [&] { return load_alt_keys(p); });
}
Next save_alt_keys_command(Program& p) {
  return restartable(p, Owner::alt_keys_save, [&] { return save_alt_keys(p); });
}

}  // namespace ferrule

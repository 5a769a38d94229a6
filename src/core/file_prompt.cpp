/*
 * Asks for a file specification, splits off an option after '=', and opens the file on the channel
 * that belongs to the command in entry.scan_code. ask_file_spec repeats prompt_once until a round
 * succeeds or is cancelled; a "?" query, a declined replacement or a resumed failure starts a new
 * round. Within a round the text moves from entry.reply to prompt.file_spec, and the option must
 * settle the modes before open_file reads them. A "?" query expands its pattern, lists the names
 * and ends with the free space of the same drive.
 */
#include "core/file_prompt.hpp"

#include <cstdint>

#include "core/program.hpp"
#include "core/text_entry.hpp"
#include "errors/error_trap.hpp"
#include "platform/keyboard.hpp"

namespace ferrule {
namespace {

constexpr int prompt_column = 18;  // just after "   specification:"

bool is_receive(const State& s) { return s.entry.scan_code == scan::alt_r; }
bool is_transmit(const State& s) { return s.entry.scan_code == scan::alt_t; }
bool is_view(const State& s) { return s.entry.scan_code == scan::alt_v; }

// The function key behind an extended first key, 0 for any other key.
int function_key_number(int code) {
  // Alt-F1 to Alt-F10 follow as 11 to 20, so Alt-F3 gives 2 + 11 = 13.
  if (code >= scan::f1 && code <= scan::f10) return code - scan::f1 + 1;
  if (code >= scan::alt_f1 && code <= scan::alt_f1 + 9) return code - scan::alt_f1 + 11;
  // Shift-F1 to F10 (21-30), then Ctrl-F1 to F10 (31-40): their scan codes run on.
  if (code >= scan::shift_f1 && code <= scan::ctrl_f1 + 9) return code - scan::shift_f1 + 21;
  return 0;
}

// A letter counts only directly before a colon. Clearing bit 0x20 makes it upper case, so
// "b:x.txt" gives 'B', while "G:" and "x.txt" give 0.
char drive_number_letter(std::string_view spec) {
  if (spec.size() < 2 || spec[1] != ':') return 0;
  const char c = static_cast<char>(spec[0] & ~0x20);
  return c >= 'A' && c <= 'F' ? c : 0;  // anything else: the current drive
}

// Returns a reference into the state, because prompt_once also stores through it. With no case
// matching it is file_spec itself, and Space then recalls whatever that holds.
std::string& remembered_spec(State& s) {
  if (is_receive(s)) return s.prompt.last_receive_spec;
  if (is_transmit(s)) return s.prompt.last_transmit_spec;
  if (is_view(s)) return s.prompt.last_view_spec;
  return s.prompt.file_spec;
}

bool cancel(Program& p) {
  p.sound.beep();
  print_line(p, "===CANCELLED===");
  return false;
}

// `entry` leaves the reply open for continue_reply; `entered` means it is already finished and
// skips that editing.
enum class FirstKey { cancel, entry, entered };

// Step 2: the key that starts the reply.
FirstKey first_key(Program& p) {
  State& s = p.s;
  for (;;) {
    const Key key = wait_key(p);
    // Nothing has been typed yet, so Backspace has nothing to erase and backs out of the prompt
    // like Enter.
    if (key == Key::character('\r') || key == Key::character('\b')) {
      s.prompt.file_spec.clear();
      print_line(p);
      return FirstKey::cancel;
    }
    if (key.is_extended()) {
      const int n = function_key_number(key.scan());
      if (n == 0) {
        p.sound.beep();
        continue;
      }
      s.entry.reply = s.keys.func_key(n);
      // A programmed carriage return ends the entry, as Enter would.
      if (const auto cr = s.entry.reply.find('\r'); cr != std::string::npos) {
        // Text behind the return is dropped as well: "A.TXT\rDIR" leaves "A.TXT".
        s.entry.reply.erase(cr);
        print(p, s.entry.reply);
        return FirstKey::entered;
      }
    } else if (key == Key::character(' ')) {
      s.entry.reply = remembered_spec(s);
    } else {
      s.entry.reply = key.text();
    }
    print(p, s.entry.reply);
    return FirstKey::entry;
  }
}

bool through_lrzsz(const std::string& option) { return option == "Y" || option == "Z"; }

// An option that fits no branch is ignored. For a transmit, "P5" sets xmit_option to "P", keeps
// "5" as pacing_prompt and gives a pacing_delay of 5; for a receive it changes nothing.
void apply_option(State& s, const std::string& option) {
  if (option == "B") {
    if (is_transmit(s)) s.modes.xmit_option = "B";
    if (is_receive(s)) s.prompt.recv_binary = true;
  } else if (option == "X" || option == "Y" || option == "Z") {
    if (is_transmit(s)) s.modes.xmit_option = option;
    if (is_receive(s)) s.modes.recv_option = option;
  } else if (!option.empty() && option[0] == 'P' && is_transmit(s)) {
    s.modes.xmit_option = "P";
    s.prompt.pacing_prompt = option.substr(1);
    s.prompt.pacing_delay = leading_number(s.prompt.pacing_prompt);
  }
}

// An XMODEM receive replaces the file: a file with something in it is only
// replaced when the user says so.
bool may_replace(Program& p) {
  // The capture channel must already be open here. It was opened for appending, so old contents
  // still count in its length; a new or empty file needs no question.
  if (p.files.length(capture_channel) == 0) return true;
  p.sound.beep();
  print(p, "*** File exists. Replace it? (Y/N) ");
  // One key, as every yes/no question takes; it is shown when it is a character.
  p.s.entry.reply = wait_key(p).text();
  if (p.s.entry.reply.size() == 1 && static_cast<unsigned char>(p.s.entry.reply[0]) >= ' ') print(p, p.s.entry.reply);
  upper_reply(p);
  print_line(p);
  // Anything but Y, typed in either case, counts as no.
  return p.s.entry.reply == "Y";
}

enum class Outcome { opened, cancelled, again };

// Steps 14 to 16.
Outcome open_file(Program& p) {
  State& s = p.s;
  // The sender names what a YMODEM or ZMODEM receive gets; a transmit may name
  // several files with a wildcard, looked up when it starts.
  const bool by_name = !(is_receive(s) && through_lrzsz(s.modes.recv_option)) &&
                       !(is_transmit(s) && through_lrzsz(s.modes.xmit_option) &&
                         s.prompt.file_spec.find_first_of("*?") != std::string::npos);
  if (by_name) {
    StepGuard guard(p.trace, Step::file_prompt_open);
    if (is_receive(s)) {
      // Whatever file the channel still holds is closed before the new one is opened on it.
      p.files.close(capture_channel);
      p.files.open(capture_channel, s.prompt.file_spec, FileMode::raw_append);
    } else {
      const int channel = is_transmit(s) ? transmit_channel : borrowed_channel;
      p.files.close(channel);
      p.files.open(channel, s.prompt.file_spec, FileMode::input);
    }
  }
  if (is_receive(s) && s.modes.recv_option == "X" && !may_replace(p)) {
    // The declined file must not stay open as the capture, since the next round may name another.
    p.files.close(capture_channel);
    return Outcome::again;
  }
  // The rule spans the 17 columns of the prompt text, the name and one more; the option is already
  // cut off and not counted.
  print_line(p, std::string(s.prompt.file_spec.size() + 18, '='));
  if (is_receive(s)) s.transfer.capture_file = s.prompt.file_spec;
  if (is_transmit(s)) s.transfer.transmit_file = s.prompt.file_spec;
  if (is_view(s)) s.prompt.view_file = s.prompt.file_spec;
  return Outcome::opened;
}

// From step 1 to the file opened, the prompt cancelled, or a "?" query done.
Outcome prompt_once(Program& p) {
  State& s = p.s;
  s.prompt.pacing_offered = false;
  print(p, "   specification:");
  FirstKey start = first_key(p);
  if (start == FirstKey::cancel) return cancel(p), Outcome::cancelled;
  for (;;) {
    if (start == FirstKey::entry) {
      s.entry.entry_max = 128;
      continue_reply(p);
    }
    // A further pass of this loop comes from the pacing offer and is always edited, even when a
    // function key finished the first reply.
    start = FirstKey::entry;
    upper_reply(p);
    s.prompt.file_spec = s.entry.reply;
    print_line(p);
    p.console.locate({}, {}, true);
    if (s.prompt.file_spec.empty()) return cancel(p), Outcome::cancelled;
    if (s.prompt.file_spec[0] == '?') {
      list_files_and_space(p, s.prompt.file_spec);
      return Outcome::again;
    }
    // The test also keeps the drive from being added twice when the pacing offer brings the same
    // name round again.
    if (s.prompt.file_spec.find(':') == std::string::npos)
      s.prompt.file_spec = s.settings.logged_drive + s.prompt.file_spec;
    // Stored before the option is cut off, so Space later recalls "C:A.TXT=X" whole.
    if (s.entry.scan_code != scan::alt_y) remembered_spec(s) = s.prompt.file_spec;  // delete keeps file_spec itself
    // The first '=' divides name from option. Finding one ends the loop, so a typed option is
    // never followed by the pacing offer.
    const auto equals = s.prompt.file_spec.find('=');
    if (equals != std::string::npos) {
      const std::string option = s.prompt.file_spec.substr(equals + 1);
      s.prompt.file_spec.erase(equals);
      if (is_receive(s) || is_transmit(s)) apply_option(s, option);
      break;
    }
    // Once the offer has been made, a reply from which the pacing was erased is accepted as it
    // stands instead of bringing the offer back.
    if (!is_transmit(s) || s.settings.active_pacing.empty() || s.prompt.pacing_offered) break;
    // The pacing in force is offered once, on the prompt's own row.
    s.prompt.pacing_offered = true;
    s.entry.reply = s.prompt.file_spec + s.settings.active_pacing;
    // print_line has moved the cursor down, hence one row back; the offer then overwrites the name
    // just typed.
    p.console.locate(p.console.cursor_row() - 1, prompt_column);
    p.sound.beep();
    print(p, s.entry.reply);
  }
  const bool xmodem = s.modes.xmit_option == "X" || s.modes.recv_option == "X" || through_lrzsz(s.modes.xmit_option) ||
                      (is_receive(s) && through_lrzsz(s.modes.recv_option));
  const bool eight_bits = xmodem || s.modes.xmit_option == "B" || (is_receive(s) && s.prompt.recv_binary);
  if ((is_receive(s) || is_transmit(s)) && eight_bits && s.line.data_bits != "8") {
    p.sound.beep();
    print_line(p, "*** Automatically converting to 8 DATA BITS for binary or XMODEM ***");
  }
  if ((is_receive(s) || is_transmit(s)) && xmodem && s.settings.strip_count != 0) {
    p.sound.beep();
    print_line(p, "*** Stripping disabled for XMODEM ***");
    // Stays 0 after the prompt is over, even when this round then ends in a declined replacement.
    s.settings.strip_count = 0;
  }
  return open_file(p);
}

}  // namespace

bool ask_file_spec(Program& p) {
  for (;;) {
    Outcome outcome = Outcome::again;
    const auto resumed = run_owned(p, Owner::file_prompt, [&] { outcome = prompt_once(p); });
    // The outcome of a resumed round is not used: the prompt is asked again whatever the variable
    // holds.
    if (!resumed && outcome != Outcome::again) return outcome == Outcome::opened;
  }
}

void list_files_and_space(Program& p, std::string spec) {
  const State& s = p.s;
  if (spec == "?") {
    spec = s.settings.logged_drive + "*.*";
  } else {
    // With logged_drive "C:", "?*.BAS" becomes "C:*.BAS", while "? B:" loses the mark and one
    // blank and becomes "B:*.*".
    spec.erase(0, 1);
    if (!spec.empty() && spec[0] == ' ') spec.erase(0, 1);
    if (spec.find(':') == std::string::npos) spec = s.settings.logged_drive + spec;
    if (!spec.empty() && spec.back() == ':') spec += "*.*";
  }
  print_line(p);
  // The returned value is not looked at, so the free space comes next whether the listing finished
  // or was resumed.
  run_owned(p, Owner::file_listing, [&] {
    FileListing listing;
    {
      StepGuard guard(p.trace, Step::file_listing);
      listing = p.files.list(spec);
    }
    // Five names to a row, in fields of 16 columns.
    std::string row;
    for (std::size_t i = 0; i < listing.names.size(); ++i) {
      // Cutting to 15 leaves at least one blank between names. Without its trailing blanks a full
      // row is at most 4 * 16 + 15 = 79 characters.
      std::string field = listing.names[i].substr(0, 15);
      field.resize(16, ' ');
      row += field;
      // The second test prints an unfilled last row: seven names give rows of five and two.
      if (i % 5 == 4 || i + 1 == listing.names.size()) {
        while (!row.empty() && row.back() == ' ') row.pop_back();
        print_line(p, row);
        row.clear();
      }
    }
    print_line(p);
  });
  show_free_space(p, spec);
}

void show_free_space(Program& p, std::string_view spec) {
  const char drive = drive_number_letter(spec);
  // Kept outside the lambda so that a resumed round still knows the probe is behind it.
  bool probed = false;
  for (;;) {
    const auto resumed = run_owned(p, Owner::free_space, [&] {
      if (!probed) {
        // Whether the current drive can be read at all.
        StepGuard guard(p.trace, Step::disk_probe);
        std::string folder;
        if (p.files.getdir(0, folder) != 0) fail(err::disk_not_ready, "the current drive");
      }
      probed = true;
      std::int64_t bytes = 0;
      {
        StepGuard guard(p.trace, Step::free_space_query);
        constexpr std::int64_t sector_size = 512;
        // The product is 64 bits wide: 4,194,304 free sectors are 2,147,483,648 bytes, one more
        // than a signed 32-bit integer holds.
        bytes = p.files.free_sectors(drive) * sector_size;
      }
      print_line(p, "Space available on the disk is " + std::to_string(bytes) + " Bytes of free disk space");
    });
    // Any resume value other than free_space_end goes round again, straight to the query, even
    // when it was the probe that failed.
    if (!resumed || *resumed == Resume::free_space_end) return;
    probed = true;  // the query again
  }
}

}  // namespace ferrule

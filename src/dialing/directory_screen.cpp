/*
 * Runs the directory screen as a loop of steps: draw a page, ask for a command, revise, or leave
 * for the terminal loop. directory_screen calls Screen::run under run_guarded, and each step names
 * the one to follow or the way out. Drawing a page also loads the long-distance numbers from the
 * file into the state, where dial_digits and manual_dial find them. Dialing stores the new line
 * parameters, reopens the serial line and then sends the number; the old parameters are kept and
 * put back when the reopening fails.
 */
#include "dialing/directory_screen.hpp"

#include <optional>

#include "core/next.hpp"
#include "core/program.hpp"
#include "core/serial_line.hpp"
#include "core/status_line.hpp"
#include "core/text_entry.hpp"
#include "dialing/dial_line.hpp"
#include "dialing/directory_edit.hpp"
#include "dialing/directory_file.hpp"
#include "errors/error_trap.hpp"
#include "formats/open_string.hpp"
#include "formats/record_fields.hpp"

namespace ferrule {
namespace {

constexpr int entries_per_page = 15;
constexpr int page_count = 4;

// Page 2 starts at 15 * 2 - 14 = 16. The way back rounds up: entry 15 gives 29 / 15 = 1 and entry
// 16 gives 30 / 15 = 2.
int first_entry_of(int page) { return entries_per_page * page - (entries_per_page - 1); }
int page_of(int entry) { return (entry + entries_per_page - 1) / entries_per_page; }

// The line's settings as the state holds them, as text (a directory entry's
// " 75" stays as it was), kept to be put back when a line is refused.
struct LineTexts {
  std::string baud_rate, parity, data_bits, stop_bits;

  static LineTexts of(const State& s) { return {s.line.baud_rate, s.line.parity, s.line.data_bits, s.line.stop_bits}; }
  void put_back(State& s) const {
    s.line.baud_rate = baud_rate;
    s.line.parity = parity;
    s.line.data_bits = data_bits;
    s.line.stop_bits = stop_bits;
  }
};

// A string the serial service would refuse never closes the line; a line that
// closes and then fails to open goes back to the string it had.
void reopen_checked(Program& p, const std::string& open_string, const LineTexts& before) {
  if (!try_parse_open_string(open_string)) {
    // The new parameters may already be in the state while the line still runs with the old ones,
    // so the state goes back before failing.
    before.put_back(p.s);
    fail(err::bad_file_name, "invalid serial open string");
  }
  // A copy, so that the way back does not depend on what a failed reopening leaves in comm_device.
  const std::string previous = p.s.line.comm_device;
  try {
    reopen_serial_device(p, open_string);
  } catch (const Failure&) {
    before.put_back(p.s);
    try {
      reopen_serial_device(p, previous);
    } catch (const Failure&) {
      // The first failure is the one to report.
    }
    // The inner handler has ended, so this rethrows the first failure, even when the line could be
    // opened again with its old string.
    throw;
  }
}

// All pairs are checked before any is put in force; a refused set leaves none applying.
void put_strip_pairs_in_force(Program& p, const DirEntry& e) {
  State& s = p.s;
  const std::optional<StripPairs> pairs = entry_strip_pairs(e);
  if (!pairs) {
    // Set to 0 before failing, or the pairs of an earlier dial would go on applying.
    s.settings.strip_count = 0;
    fail(err::illegal_function_call, "invalid strip pairs");
  }
  s.settings.strip_count = pairs->count;
  for (int n = 1; n <= pairs->count; ++n) {
    const StripPair& pair = pairs->pairs[n - 1];
    // Code 65 with replacement 0 gives "A" and an empty string, which deletes the character.
    s.settings.active_strip(n) = std::string(1, static_cast<char>(pair.strip));
    s.settings.active_replace(n) = pair.replace == 0 ? std::string{} : std::string(1, static_cast<char>(pair.replace));
  }
}

std::string without_trailing_blanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Texts are padded or cut to fixed widths to stay under the heading: the number and dash take
// columns 1 to 3, the name 4 to 27, the phone 30 to 43. A phone longer than 14 characters loses
// its front here, on the screen alone.
std::string entry_row(int entry, const DirEntry& e) {
  std::string row = fit_text(std::to_string(entry), 2, Align::right) + "-";
  row += fit_text(e.name, 24, Align::left) + "  ";
  row += last_chars(fit_text(e.phone, 36, Align::right), 14) + "   ";
  row += fit_text(e.baud, 4, Align::right);
  row += "-" + fit_text(e.parity, 1, Align::left) + "-" + fit_text(e.data_bits, 1, Align::left) + "-" +
         fit_text(e.stop_bits, 1, Align::left);
  row += "    " + fit_text(e.echo, 1, Align::left) + "    " + fit_text(e.messages, 1, Align::left) + "   ";
  row += e.strip_count == 0 ? std::string(" N ") : number_text(e.strip_count);
  row += "  ";
  row += e.pacing_length == 0 ? std::string("  N") : "p=" + fit_text(e.pacing_chars, 3, Align::left);
  return row;
}

// What the screen does next: one of its own steps, or leave for the terminal loop.
enum class ScreenStep { page, dial_prompt, revise, revise_refused };
// When leave holds a value the loop returns it and step is not used.
struct Then {
  ScreenStep step;
  std::optional<Next> leave;
};

// What one showing of the directory has to remember between steps, above all whether the channel
// must still be closed.
struct Screen {
  Program& p;
  ParameterScreen parameter_screen;
  bool holds_channel = false;  // the directory file has the borrowed channel
  int dialled = 0;             // the entry of the last dial tried

  void give_channel_back() {
    if (!holds_channel) return;
    // Cleared before closing, so that a failure in close_directory does not lead to a second close
    // on the way out.
    holds_channel = false;
    close_directory(p);
  }

  // Leaving for terminal mode: the file closed and the screen cleared.
  void leave_screen() {
    give_channel_back();
    p.console.clear();
    p.console.locate(1, 1, true);
  }

  Then dial_prompt() {
    State& s = p.s;
    p.console.locate(21, 14, true);
    // Room for a sign and two digits, as in "+60".
    s.entry.entry_max = 3;
    read_reply(p);
    upper_reply(p);
    // Signs are removed before the commands are compared, so "+R" acts as "R". "+-5" sets both
    // flags, and dial_digits then puts the minus service around the plus one.
    const bool plus = s.entry.reply.starts_with('+');
    if (plus) s.entry.reply.erase(0, 1);
    const bool minus = s.entry.reply.starts_with('-');
    if (minus) s.entry.reply.erase(0, 1);
    if (s.entry.reply == "R") return {ScreenStep::revise, {}};
    if (s.entry.reply == "F" || s.entry.reply == "B") {
      // Wraps both ways within 1 to 4: F on page 4 gives (4 + 1 - 1) % 4 + 1 = 1, B on page 1
      // gives (1 + 3 - 1) % 4 + 1 = 4.
      s.dial.directory_page =
          (s.dial.directory_page + (s.entry.reply == "F" ? 1 : page_count - 1) - 1) % page_count + 1;
      return {ScreenStep::page, {}};
    }
    if (s.entry.reply == "X") {
      leave_screen();
      print_line(p, s.names.proceed_msg);
      redraw_line25(p);
      return {ScreenStep::page, Next::terminal_loop};
    }
    if (s.entry.reply == "M") {
      // The file can be closed before dialing by hand, which reads no record and takes the
      // long-distance numbers from the state.
      leave_screen();
      manual_dial(p, parameter_screen);
      redraw_line25(p);
      return {ScreenStep::page, Next::terminal_loop};
    }
    const int entry = numeric_value(s.entry.reply);
    if (entry < 1 || entry > directory_entries) {
      p.sound.beep();
      print_at(p, 21, 14, "   ");
      return {ScreenStep::dial_prompt, {}};
    }
    // Noted before the dial, because a refusal leaves dial_entry by an exception and
    // revise_refused needs the entry.
    dialled = entry;
    dial_entry(p, entry, plus, minus);
    // Given back after the dial, since dial_entry reads its record through the channel. A refused
    // dial skips this, which leaves the file open for revising.
    give_channel_back();
    redraw_line25(p);
    return {ScreenStep::page, Next::terminal_loop};
  }

  // The handler has said why the dial was refused at row 20; the entry is
  // revised on its own page, which is drawn first when another one is shown.
  void revise_refused() {
    State& s = p.s;
    if (page_of(dialled) != s.dial.directory_page) {
      std::string message;
      // Row 20 is read back from the screen because drawing the other page clears it. If entry 20
      // was dialled from page 1, its message is saved, page 2 drawn and the message printed again.
      for (int c = 1; c < 80; ++c) message += static_cast<char>(p.console.char_at(20, c));
      s.dial.directory_page = page_of(dialled);
      show_directory_page(p);
      print_at(p, 20, 1, without_trailing_blanks(message));
    }
    revise_prompt(p);
  }

  Then run(ScreenStep step) {
    switch (step) {
      case ScreenStep::page:
        show_directory_page(p);
        return {ScreenStep::dial_prompt, {}};
      case ScreenStep::dial_prompt:
        return dial_prompt();
      case ScreenStep::revise:
        revise_prompt(p);
        return {ScreenStep::page, {}};
      case ScreenStep::revise_refused:
        revise_refused();
        return {ScreenStep::page, {}};
    }
    return {ScreenStep::page, {}};
  }
};

}  // namespace

Next directory_screen(Program& p, ParameterScreen parameter_screen) {
  State& s = p.s;
  Screen screen{p, parameter_screen};
  p.sound.beep();
  ScreenStep step = ScreenStep::page;
  std::optional<Next> leave;
  // A failure while opening sets resumed, so the loop below is skipped and control goes straight
  // to the closing and ResumeAt.
  auto resumed = run_guarded(p, [&] {
    p.files.close(borrowed_channel);
    // Set before open_directory, so that a failed opening still gets its channel closed.
    screen.holds_channel = true;
    open_directory(p);
  });
  // 0 is no page: first_entry_of would give -14.
  if (s.dial.directory_page == 0) s.dial.directory_page = 1;
  while (!resumed) {
    resumed = run_guarded(p, [&] {
      // When run throws, these assignments are skipped and the resume point decides what follows.
      const Then then = screen.run(step);
      step = then.step;
      leave = then.leave;
    });
    if (leave) return *leave;
    // Its own point keeps the screen; for any other it gives its channel back first.
    if (resumed && owner_of(*resumed) == Owner::directory_screen && screen.holds_channel) {
      // Clearing resumed keeps the loop going, with the refused entry as its next step.
      step = ScreenStep::revise_refused;
      resumed.reset();
    }
  }
  // Does nothing when a step had already closed the file, as before a manual dial.
  screen.give_channel_back();
  throw ResumeAt{*resumed};
}

// Needs the directory file open and directory_page within 1 to 4.
void show_directory_page(Program& p) {
  State& s = p.s;
  const int page = s.dial.directory_page;
  p.console.clear();
  p.console.locate({}, {}, false);
  print_at(p, 1, 53, "===DIALING DIRECTORY " + number_text(page) + "===");
  s.dial.dial_command = read_dial_text(p, dial_command_record);
  print_at(p, 1, 1, "Modem dialing command = " + s.dial.dial_command);
  s.dial.ld_plus_number = read_dial_text(p, ld_plus_record);
  // The label is 27 characters, so 24 of the number end at column 51, just before the append text
  // at 52. On row 3 the number starts at column 28 as well.
  print_at(p, 2, 1, "Long distance service +# = " + first_chars(s.dial.ld_plus_number, 24));
  print_at(p, 2, 52, first_chars("| +Append: " + s.dial.ld_plus_append, 28));
  s.dial.ld_minus_number = read_dial_text(p, ld_minus_record);
  print_at(p, 3, 23, "-# = " + first_chars(s.dial.ld_minus_number, 24));
  print_at(p, 3, 52, first_chars("| -Append: " + s.dial.ld_minus_append, 28));
  set_reverse_colors(p);
  print_at(p, 4, 1, "   Name" + std::string(29, ' ') + "Phone #   Comm Param  Echo Mesg Strip Pace ");
  set_normal_colors(p);
  // The page's first entry lands on row 5 and its fifteenth on row 19, which leaves row 20 free
  // for messages.
  const int first = first_entry_of(page);
  for (int n = first; n < first + entries_per_page; ++n)
    print_at(p, n - first + 5, 1, entry_row(n, read_directory_record(p, entry_record(n))));
  print_at(p, 21, 1, "Dial entry #:             | or...");
  print_at(p, 21, 39, "Enter: R to revise or add to directory");
  print_at(p, 22, 46, "M for manual dialing");
  print_at(p, 23, 42, "F / B to page through directory");
  print_at(p, 24, 46, "X to exit to terminal");
  print_at(p, 25, 27, "| For long distance service, precede entry # with +/-");
}

std::string dial_digits(const Program& p, std::string_view number, bool plus, bool minus) {
  const State& s = p.s;
  std::string digits;
  for (char c : number)
    if (c >= '0' && c <= '9') digits += c;
  // A long-distance prefix goes before the number without its own leading 1.
  constexpr std::size_t national_digits = 10;
  // "1-555-555-0100" becomes 5555550100 behind a service's number, while a ten-digit number that
  // starts with 1 keeps it.
  if ((plus || minus) && digits.starts_with('1') && digits.size() > national_digits) digits.erase(0, 1);
  if (plus) digits = s.dial.ld_plus_number + digits + s.dial.ld_plus_append;
  // Works on the result of the line above, so with both flags the minus service is outermost.
  if (minus) digits = s.dial.ld_minus_number + digits + s.dial.ld_minus_append;
  return digits;
}

void dial_entry(Program& p, int entry, bool plus, bool minus) {
  State& s = p.s;
  const DirEntry e = read_directory_record(p, entry_record(entry));
  const LineTexts before = LineTexts::of(s);
  // The state is filled first because build_open_string takes the parameters from it; the old ones
  // must have been copied by then.
  s.line.baud_rate = entry_baud(e);
  s.line.parity = e.parity;
  s.line.data_bits = e.data_bits;
  s.line.stop_bits = e.stop_bits;
  {
    StepGuard guard(p.trace, Step::dial_entry_reopen);
    reopen_checked(p, build_open_string(p), before);
  }
  // The switches follow the reopening, so a refused open string leaves them alone. Refused strip
  // pairs end the dial further down, with the line already on the entry's parameters.
  s.settings.echo_on = e.echo == "Y";
  s.settings.messages_on = e.messages == "Y";
  {
    StepGuard guard(p.trace, Step::dial_entry_strip);
    put_strip_pairs_in_force(p, e);
  }
  s.settings.active_pacing = entry_pacing(e);
  p.console.clear();
  p.console.locate(1, 1, true);
  print(p, "===DIALING " + without_trailing_blanks(e.name) + " " + " -  ");
  const std::string number = entry_number(e);
  // The stored number is shown with its punctuation, but what is sent is the digits with their
  // service.
  const std::string digits = dial_digits(p, number, plus, minus);
  print_line(p, number);
  print_line(p);
  send_dial_line(p, digits);
  // Reached once the dial line has been sent, so a refused dial keeps the earlier name.
  s.dial.last_name = e.name;
}

void manual_dial(Program& p, ParameterScreen parameter_screen) {
  State& s = p.s;
  s.settings.params_for_dial = false;
  p.console.locate(7, 1);
  print_line(p, "Current Comm Parameters are: " + s.line.comm_device);
  print_line(p);
  print(p, "Options: 1) Use Current  2) Use Default  3) Change (1/2/3 cr=Current) ");
  char key = 0;
  for (;;) {
    key = wait_key(p).ch();
    if (key == '1' || key == '2' || key == '3' || key == '\r') break;
    p.sound.beep();
  }
  if (key != '\r') print(p, std::string(1, key));
  print_line(p);
  const LineTexts before = LineTexts::of(s);
  std::string open_string = s.line.comm_device;
  bool at_450 = false;
  if (key == '2') {
    // Items 1 to 4 of the defaults: baud rate, parity, data bits, stop bits.
    s.line.baud_rate = s.defaults.defaults_value(1);
    s.line.parity = s.defaults.defaults_value(2);
    s.line.data_bits = s.defaults.defaults_value(3);
    s.line.stop_bits = s.defaults.defaults_value(4);
    open_string = s.line.comm_open_string;
  } else if (key == '3') {
    // On just while the parameter screen runs, and off again before the number is asked for.
    s.settings.params_for_dial = true;
    parameter_screen(p);
    s.settings.params_for_dial = false;
    // Read again, as the copy taken above would miss a change made by the parameter screen.
    open_string = s.line.comm_device;
    at_450 = s.line.baud450_on == 1;
  }
  // Runs for all three choices and before the number is typed, so cancelling does not undo it.
  apply_default_switches(p);
  print_line(p);
  print(p, "===DIAL PHONE # w/o Dial Command: (cr=Cancel) ");
  s.entry.entry_max = 36;
  read_reply(p);
  if (s.entry.reply.empty()) {
    // The line was not reopened, so its parameters stay those it runs with.
    if (key == '2') before.put_back(s);
    print_line(p, "(cancelled)");
    print_line(p, s.names.proceed_msg);
    p.console.locate({}, {}, true);
    return;
  }
  std::string number = s.entry.reply;
  // A sign puts the service's number in front, without an append string. The rest is sent as
  // typed, not reduced to digits as dial_digits does.
  if (number.starts_with('+')) {
    number = s.dial.ld_plus_number + number.substr(1);
  } else if (number.starts_with('-')) {
    number = s.dial.ld_minus_number + number.substr(1);
  }
  reopen_checked(p, open_string, before);
  // Comes after the reopening, so that it acts on the newly opened line.
  if (at_450) set_450_baud(p);
  send_dial_line(p, number);
  // A number typed by hand belongs to no entry.
  s.dial.last_name.clear();
  print_line(p);
  p.console.locate({}, {}, true);
}

}  // namespace ferrule

/*
 * Runs the questions that change the dialing directory, on rows 21 to 25 of the directory page.
 * revise_prompt reads a command or an entry number and hands over to the function for it. Answers
 * arrive through ask in the one entry.reply, so each must be used or copied before the next
 * question. An entry is edited in a DirEntry held in memory: its row is redrawn as answers come
 * in, but the record is written only when revise_entry's last question is confirmed.
 */
#include "dialing/directory_edit.hpp"

#include "core/program.hpp"
#include "core/text_entry.hpp"
#include "dialing/directory_file.hpp"
#include "dialing/ld_file.hpp"
#include "formats/record_fields.hpp"

namespace ferrule {
namespace {

constexpr int entries_per_page = 15;

// Pages count from 1: page 1 starts at entry 1, page 2 at 16.
int first_entry_shown(const Program& p) { return 15 * p.s.dial.directory_page - 14; }

// A reply of at most `length` characters at the cursor, upper-cased when asked.
void ask(Program& p, int length, bool upper = false, std::string_view refused = {}) {
  // Set for each question, since read_reply replaces only 0 and would otherwise keep the previous
  // limit.
  p.s.entry.entry_max = length;
  read_reply(p, refused);
  if (upper) upper_reply(p);
}

// A question on the prompt line, row 22.
void ask_on_line(Program& p, std::string_view prompt, int length, bool upper = false) {
  clear_prompt_line(p);
  print(p, prompt);
  ask(p, length, upper);
}

// A prompt on row 21 padded to column 79, the reply two columns after it.
void ask_on_row_21(Program& p, std::string_view prompt, int length, std::string_view refused = {}) {
  print_at(p, 21, 1, fit_text(prompt, 79, Align::left));
  // After the 17 characters of "Long distance +#:" the reply starts at column 19.
  p.console.locate(21, static_cast<int>(prompt.size()) + 2);
  ask(p, length, false, refused);
}

// The append strings are kept in a text file that ends at 0x1A and quotes items.
void change_append(Program& p, std::string_view prompt, std::string& append) {
  ask_on_row_21(p, prompt, 15, "\"\x1a");
  append = p.s.entry.reply;
  write_ld_file(p);
}

// An empty field becomes a blank, which overwrites the character shown before.
std::string one_char(const std::string& text) { return fit_text(text, 1, Align::left); }

// Only e is changed here; revise_entry writes it. Enter at the first question keeps the pairs, N
// resets them to 26 slashes with count 0, and Y leads to the second loop, where a refused string
// brings back the old one and the question whether to change it.
void strip_dialogue(Program& p, DirEntry& e, int row) {
  State& s = p.s;
  for (;;) {
    clear_prompt_line(p);
    print_at(p, 22, 1, "Strip/convert characters (y/n)? ");
    ask(p, 1, true);
    if (s.entry.reply.empty()) return;
    if (s.entry.reply == "0" || s.entry.reply == "N") {
      e.strip_count = 0;
      e.strip_pairs = std::string(26, '/');
      clear_prompt_area(p);
      print_at(p, row, 71, "N");
      return;
    }
    if (s.entry.reply == "Y") break;
    p.sound.beep();
  }
  for (;;) {
    clear_prompt_area(p);
    p.console.locate(22, 1);
    print_line(p, "old strip/cnvt string: " + fit_text(e.strip_pairs, 26, Align::left));
    print_at(p, 23, 1, "change this (y/n)? ");
    ask(p, 1, true);
    if (s.entry.reply != "Y") {
      print_at(p, 23, 1, std::string(20, ' '));
      return;
    }
    std::string pairs;
    for (;;) {
      print_at(p, 24, 1, "(please refer to instructions in the documentation)");
      print_at(p, 23, 1, "new strip/cnvt string: ");
      ask(p, 24);
      // At most 24 characters are typed and the rest is filled with slashes, so the search below
      // always finds two in a row and never yields npos.
      pairs = fit_text(s.entry.reply, 26, Align::left, '/');
      print_at(p, 21, 40, "new string ok (y/n)?" + std::string(20, ' '));
      p.console.locate(21, 61);
      ask(p, 1, true);
      if (s.entry.reply != "N") break;
      blank_row(p, 23);
    }
    const std::size_t at = pairs.find("//") + 1;  // counted from 1; the string always ends in "//"
    if (at == 1) {
      e.strip_count = 0;
      e.strip_pairs = pairs;
      return;
    }
    // Each group takes eight characters, the last of them a slash: seven characters without a
    // slash give at = 8 and one group, 15 with a slash only in the eighth place give 16 and two.
    // Five give 6, which is refused.
    if (at % 8 != 0) {
      p.sound.beep();
      continue;
    }
    e.strip_count = static_cast<int>(at / 8);
    e.strip_pairs = pairs;
    clear_prompt_area(p);
    print_at(p, row, 71, std::to_string(e.strip_count));
    return;
  }
}

void pacing_question(Program& p, DirEntry& e, int row) {
  State& s = p.s;
  clear_prompt_line(p);
  print_at(p, 22, 1, "Pacing? p=");
  ask(p, 3);
  // Enter keeps the entry's pacing.
  if (s.entry.reply.empty()) return;
  if (s.entry.reply == "0" || s.entry.reply == "N" || s.entry.reply == "n") {
    e.pacing_chars = "N  ";
    e.pacing_length = 0;
    print_at(p, row, 75, "  N  ");
    return;
  }
  e.pacing_chars = fit_text(s.entry.reply, 3, Align::left);
  // The length is kept beside the padded text: a reply of 5 is stored as 5 and two blanks, with
  // length 1.
  e.pacing_length = static_cast<int>(s.entry.reply.size());
  print_at(p, row, 75, "p=" + e.pacing_chars);
}

// A yes/no field shown at `col`: Enter keeps it, anything but Y is N.
void yes_no_field(Program& p, std::string_view prompt, std::string& field, int row, int col) {
  ask_on_line(p, prompt, 1, true);
  if (!p.s.entry.reply.empty()) field = p.s.entry.reply == "Y" ? "Y" : "N";
  print_at(p, row, col, one_char(field));
}

// A one-character field: Enter keeps it.
void char_field(Program& p, std::string_view prompt, std::string& field, int row, int col, bool upper = false) {
  ask_on_line(p, prompt, 1, upper);
  if (!p.s.entry.reply.empty()) field = p.s.entry.reply;
  print_at(p, row, col, one_char(field));
}

}  // namespace

void clear_prompt_area(Program& p) {
  p.console.locate({}, {}, false);
  print_at(p, 21, 27, std::string(52, ' '));
  for (int row = 22; row <= 25; ++row) print_at(p, row, 1, State::blank79);
  p.console.locate({}, {}, true);
}

void clear_prompt_line(Program& p) {
  p.console.locate({}, {}, false);
  print_at(p, 22, 1, State::blank79);
  p.console.locate(22, 1, true);
}

void revise_prompt(Program& p) {
  State& s = p.s;
  clear_prompt_area(p);
  p.console.locate({}, {}, false);
  print_at(p, 21, 1, "Revise/add entry #:       | or...");
  print_at(p, 21, 39, "Enter:  M to change modem command");
  print_at(p, 22, 43, "+ / - to change long distance #s");
  print_at(p, 23, 47, "C to clear directory entries");
  print_at(p, 24, 47, "X to exit to dialing prompt");
  for (;;) {
    p.console.locate(21, 20, true);
    ask(p, 2, true);
    if (s.entry.reply == "M") {
      clear_prompt_area(p);
      change_dial_text(p, "Modem dialing command:", dial_command_record);
      return;
    }
    if (s.entry.reply == "+") {
      clear_prompt_area(p);
      change_dial_text(p, "Long distance +#:", ld_plus_record);
      change_append(p, "Long distance append +#:", s.dial.ld_plus_append);
      return;
    }
    if (s.entry.reply == "-") {
      clear_prompt_area(p);
      change_dial_text(p, "Long distance -#:", ld_minus_record);
      change_append(p, "Long distance append -#:", s.dial.ld_minus_append);
      return;
    }
    if (s.entry.reply == "C") {
      clear_entries_command(p);
      return;
    }
    if (s.entry.reply == "X") return;
    const int entry = numeric_value(s.entry.reply);
    // Only entries on the page shown are taken: on page 2, 16 to 30. Other numbers beep and the
    // question is put again.
    const int first = first_entry_shown(p);
    if (entry >= first && entry < first + entries_per_page) {
      revise_entry(p, entry, s.entry.reply);
      return;
    }
    p.sound.beep();
    print_at(p, 21, 20, "  ");
  }
}

// Enter does not keep the old text here: an empty reply is passed to write_dial_text like any
// other.
void change_dial_text(Program& p, std::string_view prompt, int record) {
  ask_on_row_21(p, prompt, 36);
  write_dial_text(p, record, p.s.entry.reply);
}

// entry_text is a copy because the caller passes entry.reply, which the first question empties.
// Answering N at the end asks everything again with the edits still in e, so Enter then keeps the
// latest answers, not the record's.
void revise_entry(Program& p, int entry, std::string entry_text) {
  State& s = p.s;
  // The page's first entry stands on row 5: on page 2, entry 18 is on row 7.
  const int row = entry - first_entry_shown(p) + 5;
  DirEntry e = read_directory_record(p, entry_record(entry));
  for (;;) {
    clear_prompt_area(p);
    print_at(p, 22, 1, "Name: ");
    ask(p, 24);
    if (!s.entry.reply.empty()) e.name = s.entry.reply;
    print_at(p, row, 4, fit_text(e.name, 25, Align::left));
    clear_prompt_line(p);
    print(p, "Phone number: ");
    ask(p, 36);
    if (!s.entry.reply.empty()) {
      e.phone = s.entry.reply;
      e.phone_length = static_cast<int>(s.entry.reply.size());
    }
    const std::string number = entry_number(e);
    // A number longer than 14 shows its end: of 18 characters, the last 14.
    print_at(p, row, 30, number.size() > 14 ? last_chars(number, 14) : fit_text(number, 14, Align::right));
    ask_on_line(p, "Communications parameters ok (y/n)? ", 1, true);
    // Enter counts as yes and skips the four line settings.
    if (s.entry.reply != "Y" && !s.entry.reply.empty()) {
      ask_on_line(p, "Baud rate: ", 4);
      if (!s.entry.reply.empty()) e.baud = s.entry.reply;
      print_at(p, row, 47, fit_text(e.baud, 4, Align::right));
      char_field(p, "Parity: ", e.parity, row, 52, true);
      char_field(p, "# data bits: ", e.data_bits, row, 54);
      char_field(p, "# stop bits: ", e.stop_bits, row, 56);
    }
    yes_no_field(p, "Echo on (y/n)? ", e.echo, row, 61);
    yes_no_field(p, "Messages on (y/n)? ", e.messages, row, 66);
    strip_dialogue(p, e, row);
    pacing_question(p, e, row);
    clear_prompt_area(p);
    print_at(p, 22, 1, "Is entry #" + entry_text + " ok (y/n)? ");
    ask(p, 1, true);
    if (s.entry.reply == "Y" || s.entry.reply.empty()) {
      write_directory_record(p, entry_record(entry), e);
      return;
    }
    print_at(p, 22, 1, std::string(35, ' '));
  }
}

void clear_entries_command(Program& p) {
  State& s = p.s;
  clear_prompt_area(p);
  print_at(p, 21, 1, "Clear directory from entry #:");
  ask(p, 2);
  int first = numeric_value(s.entry.reply);
  // A start below 1 moves past the last entry; with last limited to directory_entries, the range
  // is then empty.
  if (first < 1) first = directory_entries + 1;
  print(p, " ... through entry #:");
  ask(p, 2);
  int last = numeric_value(s.entry.reply);
  if (last > directory_entries) last = directory_entries;
  print_line(p);
  print(p, "-- Are you sure (y/n)? ");
  ask(p, 1, true);
  // Enter declines here, unlike at the last question of revise_entry.
  if (s.entry.reply == "Y") clear_entries(p, first, last);
}

}  // namespace ferrule

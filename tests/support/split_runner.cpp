/*
 * Plays a scripted terminal session on a simulated rig and checks that the result does not depend
 * on how incoming bytes are grouped into batches. A script is a list of steps built by chained
 * calls. One play feeds the steps to a new rig, running the program after each batch or step, then
 * copies the screen, cursor, sent bytes and sounds into an outcome. The split check plays the
 * script uncut first, then once for each different cutting, and reports a test failure where an
 * outcome differs from the uncut one.
 */
#include "support/split_runner.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>

namespace ferrule::fake {
namespace {

std::string visible(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    // A backslash is escaped too, as \x5c, so a literal backslash in the data can't be mistaken
    // for the start of an escape.
    if (u >= 32 && u < 127 && c != '\\') {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      out += hex;
    }
  }
  return out;
}

std::string describe_cell(const Cell& c) {
  char text[48];
  std::snprintf(text, sizeof text, "'%s' %d on %d", visible(std::string(1, static_cast<char>(c.ch))).c_str(), c.fg,
                c.bg);
  return text;
}

// Compares exactly, with no tolerance: virtual time makes runs repeatable, so any deviation counts
// as a difference.
bool same_note(const Note& a, const Note& b) {
  return a.frequency_hz == b.frequency_hz && a.sound_seconds == b.sound_seconds &&
         a.silence_seconds == b.silence_seconds && a.foreground == b.foreground;
}

LineOutcome outcome_of(const ProgramRig& rig) {
  LineOutcome out;
  // Row by row, left to right: LineOutcome::cell computes its index from this order.
  for (int r = 1; r <= Console::rows; ++r)
    for (int c = 1; c <= Console::cols; ++c) out.cells.push_back(rig.screen.cell_at(r, c));
  out.cursor_row = rig.screen.cursor_row();
  out.cursor_col = rig.screen.cursor_col();
  out.cursor_visible = rig.screen.cursor_visible();
  out.sent = rig.serial_log.written();
  out.beeps = rig.beeps();
  // Keeps the note but not when it was played, since cutting a text can shift the times.
  for (const auto& played : rig.sound.output().notes()) out.notes.push_back(played.note);
  return out;
}

// Numbers texts from 1 and skips uncut ones: {{}, {1, 2}} gives "text 2 in batches of 1 2".
std::string describe_cuts(const std::vector<std::vector<std::size_t>>& cuts) {
  std::string out;
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    if (cuts[i].empty()) continue;
    out += "text " + std::to_string(i + 1) + " in batches of";
    for (auto n : cuts[i]) out += " " + std::to_string(n);
    out += ", ";
  }
  if (!out.empty()) out.resize(out.size() - 2);
  return out.empty() ? "whole" : out;
}

}  // namespace

// Each call adds a separate text with its own entry in the cuts, so two calls in a row are never
// joined into one batch.
LineScript& LineScript::from_line(std::string bytes) {
  steps_.push_back({Step::Kind::line, std::move(bytes)});
  return *this;
}

LineScript& LineScript::keys(std::string typed) {
  steps_.push_back({Step::Kind::keys, std::move(typed)});
  return *this;
}

LineScript& LineScript::key(int scan_code) {
  steps_.push_back({Step::Kind::key, {}, scan_code});
  return *this;
}

LineScript& LineScript::ticks(double n) {
  steps_.push_back({Step::Kind::ticks, {}, 0, n});
  return *this;
}

const Cell& LineOutcome::cell(int row, int col) const {
  // Rows and columns count from 1: with 80 columns, row 2 column 1 is index 80. Only the total
  // index is checked, so column 81 of row 1 reads row 2 instead of throwing.
  return cells.at(static_cast<std::size_t>((row - 1) * Console::cols + (col - 1)));
}

std::string LineOutcome::row(int r) const {
  std::string out;
  for (int c = 1; c <= Console::cols; ++c) out += static_cast<char>(cell(r, c).ch);
  return out;
}

std::string LineOutcome::text(int r, int from, int to) const {
  // Both ends are included: from 1 to 3 takes three characters at offset 0.
  return row(r).substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from + 1));
}

std::string LineOutcome::difference(const LineOutcome& other) const {
  for (int r = 1; r <= Console::rows; ++r)
    for (int c = 1; c <= Console::cols; ++c)
      if (!(cell(r, c) == other.cell(r, c)))
        return "row " + std::to_string(r) + " column " + std::to_string(c) + ": " + describe_cell(cell(r, c)) +
               " against " + describe_cell(other.cell(r, c)) + "\n  row " + std::to_string(r) + ": \"" +
               visible(row(r)) + "\"\n  against \"" + visible(other.row(r)) + "\"";
  if (cursor_row != other.cursor_row || cursor_col != other.cursor_col || cursor_visible != other.cursor_visible)
    return "cursor " + std::to_string(cursor_row) + "," + std::to_string(cursor_col) +
           (cursor_visible ? " shown" : " hidden") + " against " + std::to_string(other.cursor_row) + "," +
           std::to_string(other.cursor_col) + (other.cursor_visible ? " shown" : " hidden");
  if (sent != other.sent) return "sent \"" + visible(sent) + "\" against \"" + visible(other.sent) + "\"";
  if (beeps != other.beeps) return std::to_string(beeps) + " beeps against " + std::to_string(other.beeps);
  // The counts must match before the loop below may index both lists.
  if (notes.size() != other.notes.size())
    return std::to_string(notes.size()) + " notes against " + std::to_string(other.notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i)
    if (!same_note(notes[i], other.notes[i])) return "note " + std::to_string(i + 1) + " differs";
  return {};
}

void terminal_setup(ProgramRig& rig) { rig.set_up_terminal(); }

void ansi_setup(ProgramRig& rig) {
  rig.program.emulation = Emulation::ansi;
  rig.set_up_terminal();
}

namespace {

// A run of the script ends at the top of the loop, or where the program reads
// a key that the script types in its next step: a key wait, or the line the
// remote asks for, which idles between its looks at the keyboard.
Until step_done() {
  const Until top = Until::top_of_loop();
  // Captures `top` by value, because the returned condition outlives this function.
  return Until{"the top of the loop or a key read", [top](const ProgramRig& rig, Wait w) {
                 const bool asking = w == Wait::idle && rig.program.loop_entry == Next::escape_sequence;
                 // A key wait ends the run only once the typed keys are used up. The idling case
                 // also needs a quiescent world, or the run would stop with events still
                 // scheduled.
                 return (w == Wait::key && rig.keyboard.empty()) || (asking && rig.world.quiescent()) ||
                        top.holds(rig, w);
               }};
}

}  // namespace

LineOutcome play_batches(const LineScript& script, const RigSetup& setup,
                         const std::vector<std::vector<std::size_t>>& cuts) {
  auto rig = std::make_unique<ProgramRig>();
  setup(*rig);
  std::size_t text = 0;
  for (const auto& step : script.steps()) {
    switch (step.kind) {
      case LineScript::Step::Kind::line: {
        // Texts beyond the end of `cuts` go whole.
        const auto& sizes = text < cuts.size() ? cuts[text] : std::vector<std::size_t>{};
        ++text;
        std::size_t at = 0;
        auto batch = [&](std::size_t n) {
          rig->arrive(step.bytes.substr(at, n));
          at += n;
          rig->run(step_done());
        };
        for (auto n : sizes) batch(n);
        // Sizes that add up to less than the text leave a remainder, sent as one last batch; an
        // empty text sends nothing.
        if (at < step.bytes.size()) batch(step.bytes.size() - at);
        break;
      }
      case LineScript::Step::Kind::keys:
        rig->keyboard.type(step.bytes);
        rig->run(step_done());
        break;
      case LineScript::Step::Kind::key:
        rig->keyboard.press_extended(step.scan_code);
        rig->run(step_done());
        break;
      case LineScript::Step::Kind::ticks:
        // The empty event keeps the world from being quiescent until the ticks have passed.
        rig->world.after(Time(static_cast<std::int64_t>(step.ticks * 1e9 / ticks_per_second)), [] {});
        rig->run();
        break;
    }
  }
  // The last step may have stopped at a key read, short of the top of the loop.
  if (!rig->paused_at_top()) rig->run();
  return outcome_of(*rig);
}

LineOutcome play_split(const LineScript& script, const RigSetup& setup) {
  std::vector<std::size_t> lengths;
  for (const auto& step : script.steps())
    if (step.kind == LineScript::Step::Kind::line) lengths.push_back(step.bytes.size());
  const std::vector<std::vector<std::size_t>> whole(lengths.size());
  const LineOutcome expected = play_batches(script, setup, whole);

  std::set<std::vector<std::vector<std::size_t>>> played;
  auto check = [&](const std::vector<std::vector<std::size_t>>& cuts) {
    // Different routes can give the same cuts: a lone two-byte text is {1, 1} both as a split and
    // byte by byte. It is played once.
    if (!played.insert(cuts).second) return;
    const LineOutcome got = play_batches(script, setup, cuts);
    const std::string diff = expected.difference(got);
    if (!diff.empty()) ADD_FAILURE() << "played with " << describe_cuts(cuts) << ", not whole: " << diff;
  };
  for (std::size_t t = 0; t < lengths.size(); ++t) {
    // Cuts one text at a time and leaves the others whole; a three-byte text gives {1, 2} and {2,
    // 1}.
    for (std::size_t at = 1; at < lengths[t]; ++at) {
      auto cuts = whole;
      cuts[t] = {at, lengths[t] - at};
      check(cuts);
    }
  }
  auto single = whole;
  for (std::size_t t = 0; t < lengths.size(); ++t)
    if (lengths[t] > 1) single[t].assign(lengths[t], 1);
  // With no text longer than one byte there is nothing to cut, and the whole play has covered it.
  if (single != whole) check(single);
  return expected;
}

}  // namespace ferrule::fake

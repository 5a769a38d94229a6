// The error handler: one rule table, tried in order, by error number, failing
// step and state flags. Each rule shows its messages and names where the
// program continues. Only owners of resume points catch: they run their body
// through run_guarded, which calls error_trap once for a Failure and passes a
// ResumeAt from an inner owner through as its point.
#pragma once

#include <optional>
#include <utility>

#include "core/program.hpp"
#include "errors/steps.hpp"
#include "platform/failure.hpp"

namespace ferrule {

// Internal error for a text that would grow past its bound (print_buffer, esc_seq).
inline constexpr int string_too_long = 15;

// Runs the first matching rule and returns its resume point; a failure that no
// rule takes, or one raised while a rule runs, takes the unrecoverable path
// (which throws ProgramExit).
Resume error_trap(Program& p, const Failure& failure, Step step);

// The failing step recorded while the failure unwound, cleared for the next one.
Step take_failing_step(Program& p);

template <class Body>
std::optional<Resume> run_guarded(Program& p, Body&& body) {
  try {
    std::forward<Body>(body)();
    return std::nullopt;
  } catch (const Failure& f) {
    return error_trap(p, f, take_failing_step(p));
  } catch (const ResumeAt& r) {
    take_failing_step(p);  // guards between the two owners marked it again
    return r.point;
  }
}

// The texts of the error numbers, for the unrecoverable report.
const char* error_text(int number);
// The explanation used by the file prompt.
const char* file_error_text(int number);
// "<<" + text + ">>" at the cursor in hi_color.
void show_error_note(Program& p, std::string_view text);

}  // namespace ferrule

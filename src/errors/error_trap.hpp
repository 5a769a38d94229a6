// The failure mechanism: a Failure from a platform service goes to the error
// handler once, in the innermost owner of resume points. Owners run their body
// through run_guarded, which calls error_trap for a Failure and passes a
// ResumeAt from an inner owner through as its point. Only owners catch.
//
// The handler's rule table reaches into every subsystem, so it belongs to the
// program's top layer, which defines the two functions declared here.
#pragma once

#include <optional>
#include <utility>

#include "errors/steps.hpp"
#include "platform/failure.hpp"

namespace ferrule {

struct Program;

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

}  // namespace ferrule

// The failure mechanism: a Failure from a platform service goes to the error
// handler once, in the innermost owner of resume points. Owners run their body
// through run_owned, which calls error_trap for a Failure, keeps the points
// resume_owners gives the owner and passes every other point on as a ResumeAt
// to the owner that has it. Only owners catch.
//
// The handler's rule table reaches into every subsystem, so it belongs to the
// program's top layer, which defines the functions declared here.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "errors/steps.hpp"
#include "platform/failure.hpp"

namespace ferrule {

struct Program;

// Runs the first matching rule and returns its resume point; a failure that no
// rule takes, one raised while a rule runs and a rule naming a point it does
// not declare take the unrecoverable path (which throws ProgramExit).
Resume error_trap(Program& p, const Failure& failure, Step step);

// The failing step recorded while the failure unwound, cleared for the next one.
Step take_failing_step(Program& p);

// Runs `body`: nothing when it got through, else the point it is to go on
// at, whoever owns it. For callers that tidy up before passing a point on;
// owners use run_owned.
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

// Runs `body` as `owner`: nothing when it got through, else the point it is
// to go on at, which is one of the owner's own or one of `ends_at`: points of
// an outer owner at which this one ends its own work first (a transfer
// cancels its exchange before the terminal loop goes on). Any other point
// goes on to its owner.
template <class Body>
std::optional<Resume> run_owned(Program& p, Owner owner, Body&& body, std::initializer_list<Resume> ends_at = {}) {
  const std::optional<Resume> point = run_guarded(p, std::forward<Body>(body));
  if (point && owner_of(*point) != owner && std::find(ends_at.begin(), ends_at.end(), *point) == ends_at.end())
    throw ResumeAt{*point};
  return point;
}

// Every point some rule of the handler can name, for the check that each has
// one owner.
std::vector<Resume> rule_resume_points();

}  // namespace ferrule

#include "errors/steps.hpp"

#include <exception>

namespace ferrule {

StepGuard::StepGuard(FailureTrace& trace, Step step)
    : trace_(trace), step_(step), uncaught_(std::uncaught_exceptions()) {}

StepGuard::~StepGuard() {
  // Unwinding: the innermost step that saw the failure is the one that failed.
  if (std::uncaught_exceptions() > uncaught_ && trace_.failing_step == Step::none) trace_.failing_step = step_;
}

}  // namespace ferrule

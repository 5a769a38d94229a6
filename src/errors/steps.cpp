#include "errors/steps.hpp"

#include "core/program.hpp"

namespace ferrule {

StepGuard::StepGuard(Program& p, Step step) : p_(p), step_(step), uncaught_(std::uncaught_exceptions()) {}

StepGuard::~StepGuard() {
  // Unwinding: the innermost step that saw the failure is the one that failed.
  if (std::uncaught_exceptions() > uncaught_ && p_.failing_step == Step::none) p_.failing_step = step_;
}

}  // namespace ferrule

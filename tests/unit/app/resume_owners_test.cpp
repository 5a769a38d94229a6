// The owner table against the rules, and run_owned against the table.
#include <gtest/gtest.h>

#include <algorithm>

#include "errors/error_trap.hpp"
#include "support/program_rig.hpp"

namespace ferrule::fake {
namespace {

// Counting rows instead of searching for one lets a comparison with 1 catch both a point without
// an owner (0) and a point listed twice (2).
int owners_of(Resume point) {
  return static_cast<int>(std::count_if(std::begin(resume_owners), std::end(resume_owners),
                                        [point](const ResumeOwner& row) { return row.point == point; }));
}

TEST(ResumeOwners, EveryPointARuleNamesHasExactlyOneOwner) {
  const std::vector<Resume> named = rule_resume_points();
  // An empty list would let the loop below pass without checking a single point.
  ASSERT_FALSE(named.empty());
  for (Resume point : named) EXPECT_EQ(owners_of(point), 1) << "point " << static_cast<int>(point);
}

TEST(ResumeOwners, EveryPointHasExactlyOneOwner) {
  for (int i = 0; i <= static_cast<int>(last_resume_point); ++i)
    EXPECT_EQ(owners_of(static_cast<Resume>(i)), 1) << "point " << i;
  // Once each point from 0 to last_resume_point has exactly one row, equal sizes leave no room for
  // a row whose point lies outside that range.
  EXPECT_EQ(std::size(resume_owners), static_cast<std::size_t>(last_resume_point) + 1);
}

class RunOwned : public ::testing::Test {
 protected:
  void SetUp() override { rig.set_up_terminal(); }
  ProgramRig rig;
};

TEST_F(RunOwned, KeepsItsOwnPointsAndPassesOthersOn) {
  // The body does nothing but throw the point, so the outcome is run_owned's decision alone: a
  // returned point was kept, a ResumeAt that escapes was passed on.
  auto from = [&](Owner owner, Resume point, std::initializer_list<Resume> ends_at = {}) {
    return run_owned(
        rig.program, owner, [point] { throw ResumeAt{point}; }, ends_at);
  };
  EXPECT_EQ(from(Owner::file_view, Resume::view_next_row), Resume::view_next_row);
  EXPECT_EQ(from(Owner::free_space, Resume::free_space_query), Resume::free_space_query);
  // The point comes back here because ends_at lists it; the viewer below gives no such list, and
  // the same point leaves as an exception.
  EXPECT_EQ(from(Owner::xmodem_receive, Resume::terminal_loop, {Resume::terminal_loop}), Resume::terminal_loop);
  try {
    from(Owner::file_view, Resume::terminal_loop);
    ADD_FAILURE() << "the terminal loop's point stayed with the viewer";
  } catch (const ResumeAt& r) {
    EXPECT_EQ(r.point, Resume::terminal_loop);
  }
  EXPECT_EQ(run_owned(rig.program, Owner::file_view, [] {}), std::nullopt);
}

TEST_F(RunOwned, AFailureGoesToItsRuleOnceAndTheStepIsCleared) {
  // The body supplies only an error and the step it happened in, so the resume point has to be
  // worked out by run_owned.
  const auto point = run_owned(rig.program, Owner::file_view, [&] {
    StepGuard guard(rig.program.trace, Step::view_read_line);
    fail(err::input_past_end);
  });
  EXPECT_EQ(point, Resume::view_next_row);
  EXPECT_EQ(rig.program.trace.failing_step, Step::none);
  // The same failure where another owner has the point: it goes on to that owner.
  EXPECT_THROW(run_owned(rig.program, Owner::file_delete,
                         [&] {
                           StepGuard guard(rig.program.trace, Step::view_read_line);
                           fail(err::input_past_end);
                         }),
               ResumeAt);
}

}  // namespace
}  // namespace ferrule::fake

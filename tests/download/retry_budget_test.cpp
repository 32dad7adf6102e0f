// The retry budget as a table: sequences of failed attempts (libcurl code,
// progress made) and the attempt after which the downloader gives up.

#include "download/retry_budget.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using download::RetryBudget;
using Rule = RetryBudget::Rule;

struct Failure {
  int code;
  bool progressed;
};

// Books the failures in order, repeating the last one, until the budget
// refuses a retry; returns the number of attempts made.
int AttemptsUntilGivingUp(Rule rule, const std::vector<Failure>& failures) {
  RetryBudget budget(rule);
  for (size_t i = 0;; ++i) {
    const Failure& f = failures[i < failures.size() ? i : failures.size() - 1];
    if (!budget.AllowRetry(f.code, f.progressed)) return budget.Attempts();
    if (i > 10000) return -1;
  }
}

TEST(RetryBudget, BoundsAttemptsInARowWithoutProgress) {
  const Failure kDrop{18, false}, kTimeout{28, false}, kRefused{7, false}, kMoved{18, true};
  struct Case {
    const char* name;
    Rule rule;
    std::vector<Failure> failures;
    int attempts;
  };
  std::vector<Failure> tenDropsThenTimeouts(10, kDrop);
  tenDropsThenTimeouts.push_back(kTimeout);
  std::vector<Failure> elevenDropsThenTimeouts(11, kDrop);
  elevenDropsThenTimeouts.push_back(kTimeout);
  std::vector<Failure> progressThenDrops(30, kMoved);
  progressThenDrops.push_back(kDrop);
  const Case cases[] = {
      // The single-connection downloader: 12 points, cost taken first.
      {"single, drops", Rule::kChargeThenNeedPoint, {kDrop}, 12},
      {"single, refused", Rule::kChargeThenNeedPoint, {kRefused}, 6},
      {"single, timeouts", Rule::kChargeThenNeedPoint, {kTimeout}, 6},
      {"single, ten drops then timeouts", Rule::kChargeThenNeedPoint, tenDropsThenTimeouts, 11},
      // A part of the multi-part downloader: a point is needed before the cost.
      {"part, drops", Rule::kNeedPointThenCharge, {kDrop}, 13},
      {"part, timeouts", Rule::kNeedPointThenCharge, {kTimeout}, 7},
      {"part, eleven drops then timeouts", Rule::kNeedPointThenCharge, elevenDropsThenTimeouts, 13},
      // Progress refills the budget: the count starts again after it.
      {"single, progress then drops", Rule::kChargeThenNeedPoint, progressThenDrops, 30 + 12},
      {"part, progress then drops", Rule::kNeedPointThenCharge, progressThenDrops, 30 + 13},
      {"single, progress then refused",
       Rule::kChargeThenNeedPoint,
       {kMoved, kMoved, kRefused},
       2 + 6},
      // Progress every time still ends at the hard cap.
      {"single, always progress", Rule::kChargeThenNeedPoint, {kMoved}, RetryBudget::kMaxAttempts},
      {"part, always progress", Rule::kNeedPointThenCharge, {kMoved}, RetryBudget::kMaxAttempts},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.attempts, AttemptsUntilGivingUp(c.rule, c.failures)) << c.name;
  }
  EXPECT_EQ(200, RetryBudget::kMaxAttempts);
}

}  // namespace

#pragma once
// The retry policy of the downloaders: the budget that says whether a failed
// transfer attempt may be followed by another, the pause between attempts,
// and the one whole retry a downloader asks its owner for. Plain logic, no
// libcurl or Windows calls.
//
// A failed attempt that moved its side file or part file forward costs
// nothing and refills the budget, so the points bound the attempts in a row
// that got nowhere: a dropped connection (libcurl's partial-file code 18)
// costs 1 point, every other failure 2. Whatever the progress, kMaxAttempts
// bounds all attempts of one download attempt, so a server that sends a few
// bytes per connection cannot keep a download going for ever.

#include "download/downloader.h"

namespace download {

// Pause between two transfer attempts of the libcurl downloaders.
constexpr unsigned kRetryPauseMs = 500;

class RetryBudget {
 public:
  static constexpr int kPoints = 12;
  static constexpr int kMaxAttempts = 200;
  static constexpr int kPartialFileCode = 18;

  enum class Rule {
    // Single connection: the cost is taken first, a retry needs a point left
    // (6 attempts of other failures, 12 of code 18 in a row).
    kChargeThenNeedPoint,
    // Parts of the multi-part downloader: a retry needs a point before the
    // cost is taken (7 attempts of other failures, 13 of code 18 in a row).
    kNeedPointThenCharge,
  };

  explicit RetryBudget(Rule rule) : m_Rule(rule) {}

  // Books one failed attempt (code != 0) and says whether another may follow.
  bool AllowRetry(int code, bool progressed) {
    ++m_Attempts;
    if (m_Attempts >= kMaxAttempts) return false;
    if (progressed) {
      m_Points = kPoints;
      return true;
    }
    const int cost = code == kPartialFileCode ? 1 : 2;
    if (m_Rule == Rule::kChargeThenNeedPoint) {
      m_Points -= cost;
      return m_Points >= 1;
    }
    const bool allowed = m_Points > 0;
    m_Points -= cost;
    return allowed;
  }

  // Failed attempts booked so far.
  int Attempts() const { return m_Attempts; }

 private:
  Rule m_Rule;
  int m_Points = kPoints;
  int m_Attempts = 0;
};

// The whole retry of a download: after a failed attempt (transfer or
// verification) the downloader asks its owner once to start it again
// (DL_CODE_RETRY); a second failure is final (DL_CODE_FAIL).
// Never reset: one download gets one whole retry. The worker of the running
// attempt only.
class WholeRetry {
 public:
  // The event code that ends the failed attempt.
  int AfterFailure() {
    if (m_Used) return DL_CODE_FAIL;
    m_Used = true;
    return DL_CODE_RETRY;
  }
  bool Used() const { return m_Used; }

 private:
  bool m_Used = false;
};

}  // namespace download

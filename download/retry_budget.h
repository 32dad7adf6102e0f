#pragma once
// The retry budget of the libcurl downloaders: whether a failed transfer
// attempt may be followed by another. Plain logic, no libcurl or Windows calls.
//
// A failed attempt that moved its side file or part file forward costs
// nothing and refills the budget, so the points bound the attempts in a row
// that got nowhere: a dropped connection (libcurl's partial-file code 18)
// costs 1 point, every other failure 2. Whatever the progress, kMaxAttempts
// bounds all attempts of one download attempt, so a server that sends a few
// bytes per connection cannot keep a download going for ever.

namespace download {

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

}  // namespace download

#pragma once
// The event records and enumerations that the installer fills. Texts are
// UTF-8 byte strings; optional numbers are shared values, null when absent.

#include <cstdint>
#include <memory>
#include <string>

namespace korvel::telemetry {

enum class ZrResult : int32_t { Success = 0, Cancelled = 1, Fail = 2, Unknown = 3 };

enum class ZrClickType : int32_t { Button = 0, Banner = 1, Tutorial = 2, File = 3, Others = 4 };

// Index of the per-kind context-property lists.
enum class ZrEventKind : int32_t {
  Activity = 0,
  PaLaunchPal = 1,
  Login = 2,
  Click = 3,
  View = 4,
  Cashier = 5,
  Share = 6,
  Task = 7,
  File = 8,
  Order = 9,
  Payment = 10,
  Uninstall = 11,
  Update = 12,
  Crashed = 13,
  AppOpenNotification = 14,
};
constexpr int32_t kZrEventKindCount = 15;

// The texts of the enumerations; a value out of range throws ZrException
// (function "toString").
std::string toString(ZrResult result);
std::string toString(ZrClickType clickType);
std::string toString(ZrEventKind kind);

struct ZrEventClick {
  std::string aname;
  std::string name;  // required
  ZrClickType clickType = ZrClickType::Others;
  std::string title;
  std::string module;
  std::string position;
  std::shared_ptr<int32_t> tabIndex;
  std::string tabName;
  std::shared_ptr<int32_t> bannerIndex;
  std::string bannerName;
};

struct ZrEventView {
  std::string aname;
  std::string name;  // required
  std::string title;
  std::string position;
};

struct ZrEventTask {
  std::string aname;
  std::string name;  // required
  std::string reason;
  std::shared_ptr<float> elapsed;  // seconds
  std::shared_ptr<ZrResult> result;
};

}  // namespace korvel::telemetry

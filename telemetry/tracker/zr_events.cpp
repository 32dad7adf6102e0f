/*
 * Turns the three enumerations of the event header into text by using each enumerator's integer
 * value as an index into a fixed table. Any value outside its table throws ZrException under unit
 * "NativeUserTracker" and function "toString", with the value in the message.
 */
#include "telemetry/tracker/zr_events.h"

#include <iterator>

#include "telemetry/tracker/zr_exception.h"

namespace korvel::telemetry {
namespace {

// The position of each text must equal its enumerator's value, because the value is used directly
// as the index.
constexpr const char* kResultTexts[] = {"Success", "Cancelled", "Fail", "Unknown"};
constexpr const char* kClickTypeTexts[] = {"Button", "Banner", "Tutorial", "File", "Others"};
constexpr const char* kEventKindTexts[] = {
    "Activity", "PaLaunchPal", "Login",  "Click",   "View",
    "Cashier",  "Share",       "Task",   "File",    "Order",
    "Payment",  "Uninstall",   "Update", "Crashed", "AppOpenNotification"};
// Adding an event kind without adding its text fails to compile.
static_assert(std::size(kEventKindTexts) == kZrEventKindCount);

template <size_t N>
std::string TextOrThrow(const char* const (&texts)[N], int32_t value, const char* prefix,
                        int line) {
  // The sign test runs first, so -1 is rejected before the size_t cast. ZrClickType 5, for
  // example, gives "Unknown ClickType [5]!".
  if (value >= 0 && static_cast<size_t>(value) < N) return texts[value];
  throw ZrException("NativeUserTracker", "toString", line,
                    std::string(prefix) + " [" + std::to_string(value) + "]!");
}

}  // namespace

std::string toString(ZrResult result) {
  // __LINE__ is taken here, so the exception records the calling toString and not the template.
  return TextOrThrow(kResultTexts, static_cast<int32_t>(result), "Unknown task result", __LINE__);
}

std::string toString(ZrClickType clickType) {
  return TextOrThrow(kClickTypeTexts, static_cast<int32_t>(clickType), "Unknown ClickType",
                     __LINE__);
}

std::string toString(ZrEventKind kind) {
  return TextOrThrow(kEventKindTexts, static_cast<int32_t>(kind), "Unknown Event", __LINE__);
}

}  // namespace korvel::telemetry

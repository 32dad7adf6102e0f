/*
 * Maps the tracker's enumerations to the texts sent in records. Each value indexes a fixed table
 * by its integer value. A value outside its table throws ZrException, whose message usually names
 * the value.
 */
#include "telemetry/tracker/zr_catalogue.h"

#include "telemetry/tracker/zr_exception.h"

namespace korvel::telemetry {
namespace {

// The valid range is 0 to N-1. A negative index or one of N or more throws, and the message is
// built by the caller before this check, even for valid values.
template <size_t N>
std::string TextOr(const char* const (&texts)[N], int32_t index, const std::string& message) {
  if (index >= 0 && static_cast<size_t>(index) < N) return texts[index];
  throw ZrException("NativeUserTracker", "toString", __LINE__, message);
}

// For example, prefix "Unknown currency" with value 42 gives "Unknown currency [42]!".
std::string Unknown(const char* prefix, int32_t value) {
  return std::string(prefix) + " [" + std::to_string(value) + "]!";
}

}  // namespace

std::string toString(ZrUserType value) {
  static const char* const texts[] = {"unknown", "mobilephone",  "email",  "weixin",
                                      "qq",      "deviceid",     "baidu",  "huawei",
                                      "apple",   "korveluserid", "google", "facebook"};
  const auto n = static_cast<int32_t>(value);
  return TextOr(texts, n, Unknown("Unknown user type", n));
}

std::string toString(ZrFileIo value) {
  static const char* const texts[] = {"Input", "Output"};
  // The message for this type carries no value.
  return TextOr(texts, static_cast<int32_t>(value), "the io type is invalid");
}

std::string toString(ZrCurrency value) {
  static const char* const texts[] = {"CNY", "USD", "EUR", "HKD", "TWD", "MOP",
                                      "SGD", "JPY", "KRW", "INR", "GBP"};
  const auto n = static_cast<int32_t>(value);
  return TextOr(texts, n, Unknown("Unknown currency", n));
}

std::string toString(ZrPaidPlatform value) {
  static const char* const texts[] = {"Alipay", "WeChatPay",    "PayPal",    "Tenpay",
                                      "CIECC",  "GooglePay",    "HuaweiPay", "AppleIAP",
                                      "Paddle", "ChinaUnionPay"};
  const auto n = static_cast<int32_t>(value);
  return TextOr(texts, n, Unknown("Unknown paid platform", n));
}

std::string toString(ZrIapType value) {
  static const char* const texts[] = {"Consumable", "NonConsumable", "AutoRenewable",
                                      "NonRenewable"};
  const auto n = static_cast<int32_t>(value);
  // This type's values start at 1, hence the minus one. Value 1 maps to "Consumable" and 4 to
  // "NonRenewable", while 0 becomes index -1 and throws with the original value 0 in its message.
  return TextOr(texts, n - 1, Unknown("Unknown zrIapType", n));
}

std::string toString(ZrUpdateOp value) {
  // The texts are sent exactly as listed, indexed from 0.
  static const char* const texts[] = {"UpdateCheck", "DownloadStart", "DownloadEnd", "UpgrateStart",
                                      "UpgrateEnd"};
  const auto n = static_cast<int32_t>(value);
  return TextOr(texts, n, Unknown("Unknown ZrUpdateOp", n));
}

std::string toString(ZrUpdateResult value) {
  static const char* const texts[] = {"Success", "Cancelled", "Timeout",
                                      "Fail",    "Latest",    "Updateable"};
  const auto n = static_cast<int32_t>(value);
  return TextOr(texts, n, Unknown("Unknown ZrUpdateResult", n));
}

}  // namespace korvel::telemetry

#pragma once
// The records and enumerations of the tracker operations that the installer
// does not use (login, cashier, share, file, order, payment, update, app
// notification). Texts are UTF-8; optional values are shared, null when
// absent.

#include <cstdint>
#include <memory>
#include <string>

#include "telemetry/tracker/zr_events.h"

namespace korvel::telemetry {

enum class ZrUserType : int32_t {
  Unknown = 0,
  MobilePhone,
  Email,
  Weixin,
  QQ,
  DeviceId,
  Baidu,
  Huawei,
  Apple,
  KorvelUserId,
  Google,
  Facebook
};
enum class ZrFileIo : int32_t { Input = 0, Output = 1 };
enum class ZrCurrency : int32_t { CNY = 0, USD, EUR, HKD, TWD, MOP, SGD, JPY, KRW, INR, GBP };
enum class ZrPaidPlatform : int32_t {
  Alipay = 0,
  WeChatPay,
  PayPal,
  Tenpay,
  CIECC,
  GooglePay,
  HuaweiPay,
  AppleIAP,
  Paddle,
  ChinaUnionPay
};
enum class ZrIapType : int32_t { Consumable = 1, NonConsumable, AutoRenewable, NonRenewable };
enum class ZrUpdateOp : int32_t {
  UpdateCheck = 0,
  DownloadStart,
  DownloadEnd,
  UpgrateStart,
  UpgrateEnd
};
enum class ZrUpdateResult : int32_t { Success = 0, Cancelled, Timeout, Fail, Latest, Updateable };

// Texts of the enumerations; a value out of range throws ZrException
// (function "toString").
std::string toString(ZrUserType value);
std::string toString(ZrFileIo value);
std::string toString(ZrCurrency value);
std::string toString(ZrPaidPlatform value);
std::string toString(ZrIapType value);
std::string toString(ZrUpdateOp value);
std::string toString(ZrUpdateResult value);

struct ZrEventLogin {
  std::string userId;
  std::string loginId;
  ZrUserType type = ZrUserType::Unknown;
};

struct ZrEventCashier {
  std::string cashierName;  // required
  std::string cashierTitle;
  std::string subitem;
};

struct ZrEventShare {
  std::string aname;
  std::string channel;
  std::string position;
  std::string sharedName;
  std::shared_ptr<ZrResult> result;
};

struct ZrEventFile {
  std::string aname;  // required
  std::string name;
  ZrFileIo io = ZrFileIo::Input;
  std::shared_ptr<ZrResult> result;
  std::string ext;
  std::shared_ptr<int64_t> size;     // bytes
  std::shared_ptr<double> duration;  // seconds
  std::shared_ptr<double> fps;
  std::shared_ptr<int64_t> bps;
  std::shared_ptr<int32_t> width;
  std::shared_ptr<int32_t> height;
  std::shared_ptr<int32_t> depth;
};

struct ZrEventOrder {
  std::string suitId;                    // required
  std::shared_ptr<ZrCurrency> currency;  // required
  double paidAmount = 0;
  double originalAmount = 0;  // not below zero
  std::string orderId;
  std::string subitem;
  std::string sku;
  std::string campaignCode;
  std::string voucherId;
  std::shared_ptr<double> curOriginalAmount;
  std::shared_ptr<double> curPaidAmount;
  std::string cashierName;
  std::string cashierTitle;
};

struct ZrEventPayment {
  std::string orderId;  // required
  ZrPaidPlatform paidPlatform = ZrPaidPlatform::Alipay;
  ZrCurrency currency = ZrCurrency::CNY;
  double paidAmount = 0;             // not below zero
  double originalAmount = 0;         // not below zero
  std::shared_ptr<ZrResult> result;  // required, Success to Fail
  std::shared_ptr<ZrIapType> iapType;
  std::string usedVoucherId;
  std::string campaignCode;
  std::shared_ptr<double> curOriginalAmount;
  std::shared_ptr<double> curPaidAmount;
  std::string cashierName;
  std::string cashierTitle;
};

struct ZrEventUpdate {
  ZrUpdateOp op = ZrUpdateOp::UpdateCheck;
  ZrUpdateResult result = ZrUpdateResult::Success;
  float elapsed = 0;  // seconds, not below zero
};

struct ZrAppOpenNotification {
  std::string msgTitle;  // required
  std::string msgContent;
  std::string linkUrl;
  std::string planId;  // required
  std::string audienceId;
  std::string planStrategyId;
  std::string planType;  // required
  std::string strategyUnitId;
};

}  // namespace korvel::telemetry

/*
 * Turns the tracker's operations into analytics records through the process-wide Sdk. init checks
 * the app name, version and store, prepares folders and settings, starts the Sdk with the stored
 * identity and records file, and registers super properties describing the app, OS, locale and
 * screen. Each track operation checks its required fields, throwing ZrException, builds a
 * PropertiesNode with texts converted to UTF-8 and empty ones left out, and passes it to Send,
 * which adds the context properties for the event kind, tracks it and wakes the dispatcher. Before
 * init, Sdk calls find no instance and no record is made.
 */
#include "telemetry/tracker/event_tracker_impl.h"

#include <windows.h>

#include "telemetry/device/system_info.h"
#include "telemetry/device/device_facts.h"
#include "telemetry/sdk/record_rules.h"
#include "telemetry/sdk/sdk.h"
#include "telemetry/tracker/zr_exception.h"
#include "util/system_probes.h"

namespace korvel::telemetry {
namespace {

// Unit name carried by every ZrException thrown in this file.
constexpr char kUnit[] = "EventTrackerImpl";

// Always throws; being noreturn lets callers use it in a bare if.
[[noreturn]] void Throw(const char* function, int line, const std::string& message) {
  throw ZrException(kUnit, function, line, message);
}

// Edition 0 gives "china" and 1 "overseas"; any other value throws, and since init calls this
// after the Sdk has started, an unknown edition fails init with the Sdk already running.
std::string EditionText(int32_t edition) {
  if (edition == 0) return "china";
  if (edition == 1) return "overseas";
  throw ZrException(kUnit, "toString", __LINE__,
                    "Unknown edition [" + std::to_string(edition) + "]!");
}

// Text fields of event records: converted, then stored when non-empty.
void SetText(analytics::PropertiesNode& p, const char* key, const std::string& value) {
  const std::string text = EnsureUtf8(value);
  if (!text.empty()) p.SetString(key, text);
}

// Stores the result text only for values 0 through 2; a null pointer or any other value leaves the
// key out.
void SetResult(analytics::PropertiesNode& p, const char* key, const std::shared_ptr<ZrResult>& r) {
  if (r && static_cast<int32_t>(*r) >= 0 && static_cast<int32_t>(*r) <= 2) {
    p.SetString(key, toString(*r));
  }
}

// A null pointer leaves the key out; a set value is stored as it is, zero or negative included.
void SetOptionalNumber(analytics::PropertiesNode& p, const char* key,
                       const std::shared_ptr<double>& value) {
  if (value) p.SetNumber(key, *value);
}

}  // namespace

std::string EnsureUtf8(const std::string& text) {
  // Empty or already valid UTF-8 text is returned unchanged.
  if (text.empty() || analytics::IsValidUtf8(text)) return text;
  // Otherwise the bytes are read in the active ANSI code page and re-encoded as UTF-8 through a
  // wide string.
  return Utils::WideToMultiByte(Utils::MultiByteToWide(text, CP_ACP), CP_UTF8);
}

// Build-time value, used by init only when the configuration gave no server URL.
std::string DefaultCollectorUrl() { return QUILLON_DEFAULT_COLLECTOR_URL; }

// App texts are converted to UTF-8 once here, so init and every record use the converted forms;
// the server URL is kept as given and may be replaced in init.
EventTrackerImpl::EventTrackerImpl(const TrackerConfig& config)
    : m_ServerUrl(config.serverUrl),
      m_AppName(EnsureUtf8(config.appName)),
      m_AppVersion(EnsureUtf8(config.appVersion)),
      m_AppStore(EnsureUtf8(config.appStore)),
      m_DlAppId(EnsureUtf8(config.dlAppId)),
      m_DlAppVersion(EnsureUtf8(config.dlAppVersion)),
      m_Edition(config.edition),
      m_Settings(std::make_unique<TrackerSettings>(config.logPath)),
      m_DataFolder(config.dataFolder),
      m_Dispatcher(std::make_unique<analytics::Dispatcher>()) {}

EventTrackerImpl::~EventTrackerImpl() {
  // Settings are saved before anything is torn down.
  m_Settings->SaveSettings();
  // Joins every dispatch thread before anything they use goes away.
  m_Dispatcher->Shutdown();
  // The Sdk is shut down only if this object's init started it; its consumer then stores what is
  // still queued.
  if (m_SdkStarted) analytics::Sdk::Shutdown();
  // The remaining members are released explicitly in this order: dispatcher, settings, then
  // logger.
  m_Dispatcher.reset();
  m_Settings.reset();
  m_Logger.reset();
}

// Example: data folder "C:\Data" and app name "Foo" give "C:\Data\Foo_ZRSRecords.txt"; a folder
// already ending in a backslash gets none added, and an empty folder yields "\Foo_ZRSRecords.txt".
std::wstring EventTrackerImpl::RecordsFilePath() const {
  std::wstring path = m_Settings->dataFolder;
  if (path.empty() || path.back() != L'\\') path += L'\\';
  return path + Utils::MultiByteToWide(m_AppName, CP_UTF8) + L"_ZRSRecords.txt";
}

void EventTrackerImpl::init() {
  // All three required texts are checked before any folder, setting or Sdk is touched, so a throw
  // here leaves nothing started.
  if (m_AppName.empty()) Throw("init", __LINE__, "appName is empty");
  if (m_AppVersion.empty()) Throw("init", __LINE__, "appVersion is empty");
  if (m_AppStore.empty()) Throw("init", __LINE__, "appStore is empty");
  // Folders are prepared before LoadSettings reads them, and the URL is defaulted before
  // ReconcileIdentity receives it.
  m_Settings->PrepareFolders(m_AppName, m_DataFolder);
  if (m_ServerUrl.empty()) m_ServerUrl = DefaultCollectorUrl();
  m_Settings->LoadSettings();
  m_Settings->ReconcileIdentity(m_ServerUrl);
  // The logger path comes from settings, so it is created only after they are loaded.
  m_Logger = std::make_unique<NativeTrackLogger>(m_Settings->trackLogPath);
  m_Logger->Init();
  // URL first, then the file of unsent records, as the signature has them.
  if (!analytics::Sdk::Init(m_ServerUrl, RecordsFilePath(), m_Settings->RecordId(),
                            m_Settings->loggedIn)) {
    Throw("init", __LINE__, "analytics::Sdk::Init is failed");
  }
  // Set only once Sdk::Init succeeded, so the destructor shuts the Sdk down only in that case.
  m_SdkStarted = true;

  // The Sdk merges these into every track and signup record; OS, locale and screen are read once
  // here, so later changes reach records only through setLocale.
  analytics::PropertiesNode super;
  super.SetString("zr_app_id", m_AppName);
  super.SetString("$app_version", m_AppVersion);
  super.SetString("$app_id", m_AppName);
  super.SetString("zr_app_store", m_AppStore);
  super.SetString("zr_edition", EditionText(m_Edition));
  // The optional download-app fields are registered only when non-empty.
  if (!m_DlAppId.empty()) super.SetString("zr_dlapp_id", m_DlAppId);
  if (!m_DlAppVersion.empty()) super.SetString("zr_dlapp_version", m_DlAppVersion);
  super.SetString("zr_app_platform", "Windows");
  super.SetString("zr_track_type", "Client");
  super.SetString("zr_sdk_version", "3.3.8");
  super.SetString("zr_sdk", "WindowsCPP");
  std::string osName, osVersion;
  GetTelemetryOsVersion(osName, osVersion);
  super.SetString("$os", osName);
  super.SetString("$os_version", osVersion);
  std::string language, country, locale;
  GetUserLocale(language, country, locale);
  super.SetString("zr_l10n_locale", locale);
  super.SetString("zr_l10n_language", language);
  super.SetString("zr_l10n_country", country);
  // Screen size is read from the device facts at init time.
  super.SetInt("$screen_height", CurrentDeviceFacts().ScreenHeight());
  super.SetInt("$screen_width", CurrentDeviceFacts().ScreenWidth());
  // The user id is registered only when the settings hold one.
  if (!m_Settings->userId.empty()) super.SetString("zr_user_id", m_Settings->userId);
  analytics::Sdk::RegisterSuperProperties(super);

  m_Settings->WriteUninstallInfo(m_AppName, m_AppVersion, m_AppStore);
}

void EventTrackerImpl::Send(const std::string& event, ZrEventKind kind,
                            analytics::PropertiesNode& properties,
                            const ZrContextProperties* context, bool countPending) {
  // Context properties for the given kind are written as strings after the event's own fields; an
  // entry with no value is written as an empty string.
  if (context) {
    for (const ZrContextProperty& entry : context->getEventProperties(kind)) {
      properties.SetString(entry.name, entry.value ? *entry.value : std::string());
    }
  }
  // The result of Track is not checked, so the dispatcher is woken even when a check dropped the
  // record.
  analytics::Sdk::Track(event, properties);
  // countPending adds one pending count before the dispatch; trackTask passes false.
  if (countPending) m_Dispatcher->AddPending();
  m_Dispatcher->Dispatch(false);
}

void EventTrackerImpl::trackActivity(const ZrContextProperties& context) {
  // Repeats the app fields the super properties carry, with a first-time flag and a fresh OS
  // query.
  analytics::PropertiesNode p;
  p.SetString("zr_app_store", m_AppStore);
  p.SetString("zr_app_id", m_AppName);
  p.SetString("$app_id", m_AppName);
  p.SetString("$app_version", m_AppVersion);
  p.SetBool("$is_first_time", true);
  std::string osName, osVersion;
  GetTelemetryOsVersion(osName, osVersion);
  p.SetString("$os", osName);
  p.SetString("$os_version", osVersion);
  Send("ZrEventActivity", ZrEventKind::Activity, p, &context);
}

void EventTrackerImpl::trackLaunch(const ZrContextProperties& context) {
  analytics::PropertiesNode p;
  // Launch has no fields of its own; only context properties for the PaLaunchPal kind are added.
  Send("ZrEventLaunch", ZrEventKind::PaLaunchPal, p, &context);
}

void EventTrackerImpl::trackLogin(const ZrEventLogin& login, bool success,
                                  const std::string& reason, const ZrContextProperties& context) {
  const std::string type = toString(login.type);
  analytics::PropertiesNode p;
  SetText(p, "zr_user_id", login.userId);
  SetText(p, "zr_login_id", login.loginId);
  p.SetString("zr_type", type);
  // The result text comes from the success flag alone.
  p.SetString("zr_result", toString(success ? ZrResult::Success : ZrResult::Fail));
  SetText(p, "zr_reason", reason);
  p.SetBool("$is_first_time", true);
  Send("ZrEventLogin", ZrEventKind::Login, p, &context);
}

void EventTrackerImpl::trackClick(const ZrEventClick& click, const ZrContextProperties& context) {
  // The name is checked before UTF-8 conversion and always stored, unlike the optional texts.
  if (click.name.empty()) Throw("trackClick", __LINE__, "zrEventClick.name is empty");
  const std::string clickType = toString(click.clickType);
  analytics::PropertiesNode p;
  p.SetString("zr_name", EnsureUtf8(click.name));
  p.SetString("zr_click_type", clickType);
  SetText(p, "zr_aname", click.aname);
  SetText(p, "zr_title", click.title);
  SetText(p, "zr_position", click.position);
  SetText(p, "zr_module", click.module);
  SetText(p, "zr_tab_name", click.tabName);
  // Optional indices are stored whenever set, 0 included.
  if (click.tabIndex) p.SetInt("zr_tab_index", *click.tabIndex);
  SetText(p, "zr_banner_name", click.bannerName);
  if (click.bannerIndex) p.SetInt("zr_banner_index", *click.bannerIndex);
  p.SetBool("$is_first_time", true);
  Send("ZrEventClick", ZrEventKind::Click, p, &context);
}

void EventTrackerImpl::trackView(const ZrEventView& view, const ZrContextProperties& context) {
  if (view.name.empty()) Throw("trackView", __LINE__, "zrEventView.name is empty");
  analytics::PropertiesNode p;
  p.SetString("zr_name", EnsureUtf8(view.name));
  SetText(p, "zr_aname", view.aname);
  SetText(p, "zr_title", view.title);
  SetText(p, "zr_position", view.position);
  p.SetBool("$is_first_time", true);
  Send("ZrEventView", ZrEventKind::View, p, &context);
}

void EventTrackerImpl::trackCashier(const ZrEventCashier& cashier,
                                    const ZrContextProperties& context) {
  if (cashier.cashierName.empty()) {
    Throw("trackCashier", __LINE__, "zrEventCashier.zr_cashier_name is empty");
  }
  analytics::PropertiesNode p;
  SetText(p, "zr_cashier_name", cashier.cashierName);
  SetText(p, "zr_cashier_title", cashier.cashierTitle);
  SetText(p, "zr_subitem", cashier.subitem);
  p.SetBool("$is_first_time", true);
  Send("ZrEventCashier", ZrEventKind::Cashier, p, &context);
}

void EventTrackerImpl::trackShare(const ZrEventShare& share, const ZrContextProperties& context) {
  analytics::PropertiesNode p;
  SetText(p, "zr_aname", share.aname);
  SetText(p, "zr_channel", share.channel);
  SetText(p, "zr_position", share.position);
  SetText(p, "zr_shared_name", share.sharedName);
  SetResult(p, "zr_result", share.result);
  p.SetBool("$is_first_time", true);
  Send("ZrEventShare", ZrEventKind::Share, p, &context);
}

void EventTrackerImpl::trackTask(const ZrEventTask& task, const ZrContextProperties& context) {
  // Task records are sent without a pending count.
  if (task.name.empty()) Throw("trackTask", __LINE__, "zrEventTask.name is empty");
  analytics::PropertiesNode p;
  p.SetString("zr_task_name", EnsureUtf8(task.name));
  // Elapsed is stored as a number, converted to double.
  if (task.elapsed) p.SetNumber("zr_task_elapsed", static_cast<double>(*task.elapsed));
  SetResult(p, "zr_task_result", task.result);
  SetText(p, "zr_aname", task.aname);
  SetText(p, "zr_reason", task.reason);
  p.SetBool("$is_first_time", true);
  Send("ZrEventTask", ZrEventKind::Task, p, &context, false);
}

void EventTrackerImpl::trackFile(const ZrEventFile& file, const ZrContextProperties& context) {
  // aname is required; every numeric field below is stored only when set.
  if (file.aname.empty()) Throw("trackFile", __LINE__, "zrEventFile.aname is empty");
  const std::string io = toString(file.io);
  analytics::PropertiesNode p;
  SetText(p, "zr_aname", file.aname);
  SetText(p, "zr_name", file.name);
  p.SetString("zr_io", io);
  SetResult(p, "zr_result", file.result);
  SetText(p, "zr_ext", file.ext);
  if (file.size) p.SetInt("zr_size", *file.size);
  SetOptionalNumber(p, "zr_duration", file.duration);
  SetOptionalNumber(p, "zr_fps", file.fps);
  if (file.bps) p.SetInt("zr_bps", *file.bps);
  if (file.width) p.SetInt("zr_width", *file.width);
  if (file.height) p.SetInt("zr_height", *file.height);
  if (file.depth) p.SetInt("zr_depth", *file.depth);
  p.SetBool("$is_first_time", true);
  Send("ZrEventFile", ZrEventKind::File, p, &context);
}

void EventTrackerImpl::trackOrder(const ZrEventOrder& order, const ZrContextProperties& context) {
  if (order.suitId.empty()) Throw("trackOrder", __LINE__, "zrEventOrder.zrSuitId is empty");
  // The currency pointer must be set before it is dereferenced below.
  if (!order.currency) Throw("trackOrder", __LINE__, "zrEventOrder.zrCurrency is nullptr");
  // Written as a negated comparison, so NaN also fails, since any comparison with NaN is false.
  if (!(order.originalAmount >= 0)) {
    Throw("trackOrder", __LINE__, "zrEventOrder.originalAmount is less than zero");
  }
  const std::string currency = toString(*order.currency);
  analytics::PropertiesNode p;
  SetText(p, "zr_suit_id", order.suitId);
  p.SetString("zr_currency", currency);
  p.SetNumber("zr_paid_amount", order.paidAmount);
  p.SetNumber("zr_original_amount", order.originalAmount);
  SetText(p, "zr_order_id", order.orderId);
  SetText(p, "zr_subitem", order.subitem);
  SetText(p, "zr_sku", order.sku);
  SetText(p, "zr_campaign_code", order.campaignCode);
  SetText(p, "zr_voucher_id", order.voucherId);
  SetOptionalNumber(p, "zr_cur_original_amount", order.curOriginalAmount);
  SetOptionalNumber(p, "zr_cur_paid_amount", order.curPaidAmount);
  SetText(p, "zr_cashier_name", order.cashierName);
  SetText(p, "zr_cashier_title", order.cashierTitle);
  p.SetBool("$is_first_time", true);
  Send("ZrEventOrder", ZrEventKind::Order, p, &context);
}

void EventTrackerImpl::trackPayment(const ZrEventPayment& payment,
                                    const ZrContextProperties& context) {
  if (payment.orderId.empty()) Throw("trackPayment", __LINE__, "zrEventPayment.zrOrderId is empty");
  // The result must be 0 through 2, so SetResult below always stores it.
  if (!payment.result || static_cast<int32_t>(*payment.result) < 0 ||
      static_cast<int32_t>(*payment.result) > 2) {
    Throw("trackPayment", __LINE__, "zrEventPayment.result is invalid");
  }
  if (!(payment.paidAmount >= 0)) {
    // Example: paidAmount -2.5 gives the message "paidAmount = -2.5 is invalid".
    Throw("trackPayment", __LINE__,
          "paidAmount = " + analytics::FormatNumber(payment.paidAmount) + " is invalid");
  }
  if (!(payment.originalAmount >= 0)) {
    Throw("trackPayment", __LINE__,
          "originalAmount = " + analytics::FormatNumber(payment.originalAmount) + " is invalid");
  }
  const std::string platform = toString(payment.paidPlatform);
  const std::string currency = toString(payment.currency);
  analytics::PropertiesNode p;
  SetText(p, "zr_order_id", payment.orderId);
  p.SetString("zr_paid_platform", platform);
  p.SetString("zr_currency", currency);
  p.SetNumber("zr_paid_amount", payment.paidAmount);
  p.SetNumber("zr_original_amount", payment.originalAmount);
  SetResult(p, "zr_result", payment.result);
  // The in-app purchase type is stored only when set.
  if (payment.iapType) p.SetString("zr_iap_type", toString(*payment.iapType));
  SetText(p, "zr_used_voucher_id", payment.usedVoucherId);
  SetText(p, "zr_campaign_code", payment.campaignCode);
  SetOptionalNumber(p, "zr_cur_original_amount", payment.curOriginalAmount);
  SetOptionalNumber(p, "zr_cur_paid_amount", payment.curPaidAmount);
  SetText(p, "zr_cashier_name", payment.cashierName);
  SetText(p, "zr_cashier_title", payment.cashierTitle);
  p.SetBool("$is_first_time", true);
  Send("ZrEventPayment", ZrEventKind::Payment, p, &context);
}

void EventTrackerImpl::trackUninstall(const std::string& reason,
                                      const ZrContextProperties& context) {
  analytics::PropertiesNode p;
  // An empty reason leaves the key out, leaving a record with only context and super properties.
  SetText(p, "zr_uninstall_reason", reason);
  Send("ZrEventUninstall", ZrEventKind::Uninstall, p, &context);
}

void EventTrackerImpl::trackCrash(const std::string& reason) {
  analytics::PropertiesNode p;
  SetText(p, "app_crashed_reason", reason);
  // Goes straight to Sdk::Track rather than Send, so no context properties are added.
  analytics::Sdk::Track("AppCrashed", p);
  // The process is about to end: the crash record counts as pending, and the
  // caller waits (bounded) for it to leave.
  m_Dispatcher->AddPending();
  m_Dispatcher->Dispatch(true, kCrashSendWaitMs);
}

void EventTrackerImpl::trackUpdate(const ZrEventUpdate& update,
                                   const ZrContextProperties& context) {
  const auto result = static_cast<int32_t>(update.result);
  // The result must be 0 through 5 before it is turned into text.
  if (result < 0 || result > 5) Throw("trackUpdate", __LINE__, "Unknown updateResultInfo info");
  // A negative elapsed throws before any property is built.
  if (!(update.elapsed >= 0)) Throw("trackUpdate", __LINE__, "invalid elapsed info");
  const std::string op = toString(update.op);
  analytics::PropertiesNode p;
  p.SetString("zr_update_op", op);
  p.SetString("zr_update_result", toString(update.result));
  p.SetNumber("zr_elapsed", static_cast<double>(update.elapsed));
  Send("ZrEventUpdate", ZrEventKind::Update, p, &context);
}

void EventTrackerImpl::trackAppOpenNotification(const ZrAppOpenNotification& n,
                                                const ZrContextProperties& context) {
  // Plan id, plan type and message title are required; the other notification texts are optional.
  if (n.planId.empty()) Throw("trackAppOpenNotification", __LINE__, "planID is emptry");
  if (n.planType.empty()) Throw("trackAppOpenNotification", __LINE__, "planType is emptry");
  if (n.msgTitle.empty()) Throw("trackAppOpenNotification", __LINE__, "msgTitle is emptry");
  analytics::PropertiesNode p;
  SetText(p, "$sf_msg_title", n.msgTitle);
  SetText(p, "$sf_msg_content", n.msgContent);
  SetText(p, "$sf_link_url", n.linkUrl);
  SetText(p, "$sf_plan_id", n.planId);
  SetText(p, "$sf_audience_id", n.audienceId);
  SetText(p, "$sf_plan_strategy_id", n.planStrategyId);
  SetText(p, "$sf_plan_type", n.planType);
  SetText(p, "$sf_strategy_unit_id", n.strategyUnitId);
  Send("AppOpenNotification", ZrEventKind::AppOpenNotification, p, &context);
}

void EventTrackerImpl::setLocale(const std::string& locale) {
  // "zh_CN": later records carry the new locale and its parts.
  const size_t sep = locale.find('_');
  // Example: "en" has no underscore, giving language "en" and an empty country; only the first
  // underscore splits, so "a_b_c" gives "a" and "b_c".
  analytics::PropertiesNode p;
  p.SetString("zr_l10n_locale", locale);
  p.SetString("zr_l10n_language", locale.substr(0, sep));
  p.SetString("zr_l10n_country", sep == std::string::npos ? "" : locale.substr(sep + 1));
  // Registered the same way init registers these three keys.
  analytics::Sdk::RegisterSuperProperties(p);
}

// Read from the settings, not from the Sdk's distinct id.
std::string EventTrackerImpl::getPrimaryDistinctId() { return m_Settings->primaryDistinctId; }

// Null until init creates the logger.
TrackLogger* EventTrackerImpl::getLogger() { return m_Logger.get(); }

}  // namespace korvel::telemetry

// The tracker behind the installer's reports: the records it queues, the
// wrapper's catch, when records leave, and its shutdown.
#include "telemetry/tracker/event_tracker_impl.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "telemetry/sdk/http_sender.h"
#include "telemetry/sdk/sdk.h"
#include "telemetry/tracker/event_tracker_wrapper.h"
#include "telemetry/tracker/installer_reports.h"
#include "telemetry/tracker/tracker_factory.h"
#include "telemetry/tracker/tracker_holder.h"
#include "tests/collector/collector_client.h"
#include "tests/support/fake_system_facts.h"
#include "tests/support/temp_dir.h"
#include "tests/telemetry/fake_device_facts.h"

namespace {

using namespace korvel::telemetry;

// The fixed clock value the SDK hooks return; every record's "time" must equal it.
constexpr int64_t kNow = 1687312800512;
// The id KnownIdentity writes into the settings file; Record puts it in every expected record.
constexpr char kDistinctId[] = "0F8A3C2E-7B1D-4E6F-9A2B-5C4D3E2F1A0B";
// The properties of a "track" record: the super properties of the example
// machine plus the event's own, in byte order (std::map orders as the record
// does); values are JSON texts.
std::string Properties(const std::map<std::string, std::string>& own) {
  // The fixed super properties are merged with the event's own, which win on a shared key; the
  // sorted map then yields the key order the records use.
  std::map<std::string, std::string> all = {{"$app_id", "\"Quillon.downloader\""},
                                            {"$app_version", "\"1.7.9\""},
                                            {"$lib", "\"cpp\""},
                                            {"$lib_version", "\"0.9\""},
                                            {"$os", "\"Windows\""},
                                            {"$os_version", "\"10\""},
                                            {"$screen_height", "1080"},
                                            {"$screen_width", "1920"},
                                            {"zr_app_id", "\"Quillon.downloader\""},
                                            {"zr_app_platform", "\"Windows\""},
                                            {"zr_app_store", "\"QuillonSetup.exe\""},
                                            {"zr_dlapp_id", "\"Quillon\""},
                                            {"zr_edition", "\"china\""},
                                            {"zr_l10n_country", "\"CN\""},
                                            {"zr_l10n_language", "\"zh\""},
                                            {"zr_l10n_locale", "\"zh_CN\""},
                                            {"zr_sdk", "\"WindowsCPP\""},
                                            {"zr_sdk_version", "\"3.3.8\""},
                                            {"zr_track_type", "\"Client\""}};
  for (const auto& entry : own) all[entry.first] = entry.second;
  std::string text;
  for (const auto& entry : all) {
    // A comma goes before every pair but the first, so the text has no leading or trailing comma.
    if (!text.empty()) text += ',';
    text += "\"" + entry.first + "\":" + entry.second;
  }
  return text;
}

class EventTrackerTest : public testing::Test {
 protected:
  void SetUp() override {
    m_System.version.build = 19045;
    analytics::SetLastSendSucceeded(false);
  }
  // Drops the tracker, turns reports back on and clears the process-wide send flag, so no tracker,
  // switch or flag set by one test carries into the next.
  void TearDown() override {
    SetTrackerHolder(nullptr);
    SetReportsEnabled(true);
    analytics::SetLastSendSucceeded(false);
  }

  // A configuration with the fields the tests rely on; clearing appStore, as
  // InitFailuresKeepATrackerThatSendsNothing does, makes start-up fail.
  TrackerConfig Config(const std::string& url) {
    TrackerConfig config;
    config.appName = "Quillon.downloader";
    config.appVersion = "1.7.9";
    config.appStore = "QuillonSetup.exe";
    config.dlAppId = "Quillon";
    config.serverUrl = url;
    // The settings file and the records kept between runs live in the test's own folder, so tests
    // do not share them.
    config.dataFolder = m_Dir.Path();
    return config;
  }
  // The machine's settings file already holds the example's id.
  void KnownIdentity(const std::string& url) {
    // The file name is the configured appName plus a fixed suffix; the URL is widened byte by
    // byte, which is faithful only for ASCII text.
    quillon_test::WriteUtf16File(m_Dir.Path() + L"Quillon.downloader_ZRSConfigure.ini",
                                 L"[Base]\r\nDistinctId=0F8A3C2E-7B1D-4E6F-9A2B-5C4D3E2F1A0B\r\n"
                                 L"PrimaryDistinctId=0F8A3C2E-7B1D-4E6F-9A2B-5C4D3E2F1A0B\r\nURL=" +
                                     std::wstring(url.begin(), url.end()) + L"\r\n");
  }
  // Builds a complete expected track record around the given event name and properties text, with
  // the fixed id, track id and kNow as time; properties is inserted as is, so it must already be
  // JSON members without braces.
  static std::string Record(const std::string& event, const std::string& properties) {
    return "{\"_track_id\":429370512,\"distinct_id\":\"" + std::string(kDistinctId) +
           "\",\"event\":\"" + event +
           "\",\"lib\":{\"$lib\":\"cpp\",\"$lib_method\":\"code\",\"$lib_version\":\"0.9\"},"
           "\"properties\":{" +
           properties + "},\"time\":1687312800512,\"type\":\"track\"}";
  }

  // Declaration order matters: each fake is built before the scope that installs it and outlives
  // it, because members are destroyed in reverse order.
  quillon_test::FakeSystemFacts m_System{10, 0, true};
  Utils::ScopedSystemFacts m_ScopedSystem{m_System};
  telemetry_test::FakeDeviceFacts m_Device;
  ScopedDeviceFacts m_ScopedDevice{m_Device};
  quillon_test::TempDir m_Dir;
  // Counts draws so the second hook alternates: the first draw returns 42, the second 937, the
  // third 42 again.
  uint32_t m_Draw = 0;
  // The clock hook always gives kNow, which makes the "time" field of every record predictable.
  analytics::ScopedSdkTestHooks m_Hooks{[] { return kNow; },
                                        [this] { return (m_Draw++ % 2) ? 937u : 42u; }};
};

TEST_F(EventTrackerTest, ViewReportIsQueuedAsTheExampleLine) {
  // A collector address that does not answer, so the record stays queued where QueuedRecords can
  // read it.
  const std::string url = CollectorChannel::DeadUrl();
  KnownIdentity(url);
  CreateTrackerWith(Config(url));
  ReportView({{L"AB", L"IN"}});
  const auto records = analytics::Sdk::QueuedRecords();
  ASSERT_EQ(1u, records.size());
  // The whole line is compared, so any change in key order, number format or the super properties
  // shows here.
  EXPECT_EQ(
      "{\"_track_id\":429370512,\"distinct_id\":\"0F8A3C2E-7B1D-4E6F-9A2B-5C4D3E2F1A0B\","
      "\"event\":\"ZrEventView\",\"lib\":{\"$lib\":\"cpp\",\"$lib_method\":\"code\","
      "\"$lib_version\":\"0.9\"},\"properties\":{\"$app_id\":\"Quillon.downloader\","
      "\"$app_version\":\"1.7.9\",\"$is_first_time\":true,\"$lib\":\"cpp\",\"$lib_version\":"
      "\"0.9\",\"$os\":\"Windows\",\"$os_version\":\"10\",\"$screen_height\":1080,"
      "\"$screen_width\":1920,\"zr_app_id\":\"Quillon.downloader\",\"zr_app_platform\":"
      "\"Windows\",\"zr_app_store\":\"QuillonSetup.exe\",\"zr_dlapp_id\":\"Quillon\","
      "\"zr_edition\":\"china\",\"zr_l10n_country\":\"CN\",\"zr_l10n_language\":\"zh\","
      "\"zr_l10n_locale\":\"zh_CN\",\"zr_name\":\"\xE5\xAE\x89\xE8\xA3\x85\xE4\xB8\xAD\","
      "\"zr_sdk\":\"WindowsCPP\",\"zr_sdk_version\":\"3.3.8\",\"zr_track_type\":\"Client\","
      "\"zrc_ab\":\"IN\"},\"time\":1687312800512,\"type\":\"track\"}",
      records[0]);
}

TEST_F(EventTrackerTest, InstallerReportsQueueTheirProperties) {
  const std::string url = CollectorChannel::DeadUrl();
  KnownIdentity(url);
  CreateTrackerWith(Config(url));
  // A click with a name is reported as a button click, with the name written in zr_name.
  ReportClick({{L"AB", L"IN"}}, L"\u7acb\u5373\u5b89\u88c5");
  // The empty reason leaves zr_reason out of this record.
  ReportTask(L"\u5927\u5305\u4e0b\u8f7d\u5b8c\u6bd5", 12.5f, L"", {{L"AB", L"IN"}});
  // An empty context leaves zrc_ab out, and an elapsed time of zero is written as 0.
  ReportTask(L"t", 0.0f, L"why", {});
  // Made directly through the holder to set an Unknown result, which leaves zr_task_result out of
  // the record.
  ZrEventTask unknown;
  unknown.name = "u";
  unknown.result = std::make_shared<ZrResult>(ZrResult::Unknown);
  GetTrackerHolder()->trackTask(unknown, ZrContextProperties());
  const auto records = analytics::Sdk::QueuedRecords();
  ASSERT_EQ(4u, records.size());
  EXPECT_EQ(Record("ZrEventClick",
                   Properties({{"$is_first_time", "true"},
                               {"zr_click_type", "\"Button\""},
                               {"zr_name", "\"\xE7\xAB\x8B\xE5\x8D\xB3\xE5\xAE\x89\xE8\xA3\x85\""},
                               {"zrc_ab", "\"IN\""}})),
            records[0]);
  EXPECT_EQ(Record("ZrEventTask", Properties({{"$is_first_time", "true"},
                                              {"zr_task_elapsed", "12.5"},
                                              {"zr_task_name",
                                               "\"\xE5\xA4\xA7\xE5\x8C\x85\xE4\xB8\x8B\xE8"
                                               "\xBD\xBD\xE5\xAE\x8C\xE6\xAF\x95\""},
                                              {"zr_task_result", "\"Success\""},
                                              {"zrc_ab", "\"IN\""}})),
            records[1]);
  EXPECT_EQ(Record("ZrEventTask", Properties({{"$is_first_time", "true"},
                                              {"zr_reason", "\"why\""},
                                              {"zr_task_elapsed", "0"},
                                              {"zr_task_name", "\"t\""},
                                              {"zr_task_result", "\"Success\""}})),
            records[2]);
  EXPECT_EQ(std::string::npos, records[3].find("zr_task_result"));
}

TEST_F(EventTrackerTest, FailedReportsPrintAndQueueNothing) {
  const std::string url = CollectorChannel::DeadUrl();
  KnownIdentity(url);
  CreateTrackerWith(Config(url));
  const auto tracker = GetTrackerHolder();
  struct Case {
    const char* printed;
    std::function<void()> report;
  };
  ZrEventOrder order;
  order.suitId = "s";
  ZrEventPayment payment;
  payment.orderId = "o";
  // Each case is one report that must fail: a click with an empty name, default-constructed
  // events, and an order or payment with only its id set.
  const Case cases[] = {
      {"Failed to trackClick\n",
       [] {
         ReportClick({{L"AB", L"IN"}}, L"");
       }},
      {"Failed to trackView\n", [&] { tracker->trackView(ZrEventView(), ZrContextProperties()); }},
      {"Failed to trackTask\n", [&] { tracker->trackTask(ZrEventTask(), ZrContextProperties()); }},
      {"Failed to trackCashier\n",
       [&] { tracker->trackCashier(ZrEventCashier(), ZrContextProperties()); }},
      {"Failed to trackFile\n", [&] { tracker->trackFile(ZrEventFile(), ZrContextProperties()); }},
      {"Failed to trackOrder\n", [&] { tracker->trackOrder(order, ZrContextProperties()); }},
      {"Failed to trackPayment\n", [&] { tracker->trackPayment(payment, ZrContextProperties()); }},
      {"Failed to trackAppOpenNotification\n",
       [&] { tracker->trackAppOpenNotification(ZrAppOpenNotification(), ZrContextProperties()); }},
  };
  // Stdout is captured around each report alone, so every message is checked against its own case.
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    c.report();
    EXPECT_EQ(c.printed, testing::internal::GetCapturedStdout());
  }
  // None of the failed reports may leave a record in the queue.
  EXPECT_TRUE(analytics::Sdk::QueuedRecords().empty());
}

TEST_F(EventTrackerTest, CatalogueEventsCarryTheirNamesAndKeys) {
  const std::string url = CollectorChannel::DeadUrl();
  KnownIdentity(url);
  CreateTrackerWith(Config(url));
  const auto tracker = GetTrackerHolder();
  ZrContextProperties context;
  // The property is listed for Activity and Uninstall only, so of the records below only those two
  // may carry it.
  context.setProperty("zrc_ab", "B7", {ZrEventKind::Activity, ZrEventKind::Uninstall});
  ZrEventLogin login;
  login.userId = "u";
  login.type = ZrUserType::Email;
  ZrEventFile file;
  file.aname = "a";
  file.io = ZrFileIo::Output;
  file.size = std::make_shared<int64_t>(5);
  ZrEventOrder order;
  order.suitId = "s";
  order.currency = std::make_shared<ZrCurrency>(ZrCurrency::GBP);
  ZrEventPayment payment;
  payment.orderId = "o";
  payment.result = std::make_shared<ZrResult>(ZrResult::Fail);
  payment.iapType = std::make_shared<ZrIapType>(ZrIapType::NonRenewable);
  ZrEventUpdate update;
  update.op = ZrUpdateOp::UpgrateEnd;
  update.result = ZrUpdateResult::Updateable;
  update.elapsed = 2.5f;
  ZrAppOpenNotification note;
  note.msgTitle = "m";
  note.planId = "p";
  note.planType = "t";
  ZrEventCashier cashier;
  cashier.cashierName = "c";
  // Records are queued in call order, which the expected list follows index by index.
  tracker->trackActivity(context);
  tracker->trackLaunch(context);
  tracker->trackLogin(login, true, "", context);
  tracker->trackCashier(cashier, context);
  tracker->trackShare(ZrEventShare(), context);
  tracker->trackFile(file, context);
  tracker->trackOrder(order, context);
  tracker->trackPayment(payment, context);
  tracker->trackUninstall("r", context);
  tracker->trackUpdate(update, context);
  tracker->trackAppOpenNotification(note, context);
  // Each pair gives the event name and one piece of its record; pieces holding two keys also check
  // that those keys sit next to each other.
  const std::pair<const char*, const char*> expected[] = {
      {"ZrEventActivity", "\"$os_version\":\"10\""},
      {"ZrEventLaunch", "\"zr_app_id\""},
      {"ZrEventLogin", "\"zr_type\":\"email\",\"zr_user_id\":\"u\""},
      {"ZrEventCashier", "\"zr_cashier_name\":\"c\""},
      {"ZrEventShare", "\"$is_first_time\":true"},
      {"ZrEventFile", "\"zr_io\":\"Output\",\"zr_l10n"},
      {"ZrEventOrder", "\"zr_currency\":\"GBP\""},
      {"ZrEventPayment", "\"zr_iap_type\":\"NonRenewable\""},
      {"ZrEventUninstall", "\"zr_uninstall_reason\":\"r\",\"zrc_ab\":\"B7\""},
      {"ZrEventUpdate", "\"zr_elapsed\":2.5"},
      {"AppOpenNotification", "\"$sf_msg_title\":\"m\""},
  };
  const auto records = analytics::Sdk::QueuedRecords();
  ASSERT_EQ(std::size(expected), records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_NE(std::string::npos,
              records[i].find("\"event\":\"" + std::string(expected[i].first) + "\""))
        << records[i];
    EXPECT_NE(std::string::npos, records[i].find(expected[i].second)) << records[i];
  }
  // Activity is one of the kinds the context property was listed for.
  EXPECT_NE(std::string::npos, records[0].find("\"zrc_ab\":\"B7\""));
  EXPECT_EQ(std::string::npos, records[1].find("zrc_ab"));  // listed for other kinds only
}

TEST_F(EventTrackerTest, CrashLeavesAtOnceWithOnlySuperProperties) {
  // A live collector channel, unlike the earlier tests, since the records must arrive.
  CollectorChannel channel("tracker-crash");
  CreateTrackerWith(Config(channel.Url()));
  ReportView({{L"AB", L"IN"}});
  EXPECT_TRUE(channel.RecordsText().empty());  // not urgent: waits in the queue
  // A crash is sent at once and this call waits for the send, which takes the queued view record
  // along.
  GetTrackerHolder()->trackCrash("");
  // The crash waited for its send: both records have arrived.
  const auto records = channel.Records();
  ASSERT_EQ(2u, records.size());
  EXPECT_NE(std::string::npos, records[0].find("\"event\":\"ZrEventView\""));
  EXPECT_NE(std::string::npos, records[1].find("\"event\":\"AppCrashed\""));
  // No settings file was written, so the tracker made its own id; it takes the place of
  // kDistinctId in the expected record.
  const std::string id = GetTrackerHolder()->getPrimaryDistinctId();
  // The offset is the length of the record text before the id; the span replaced is id.size()
  // characters, so both ids must be equally long.
  EXPECT_EQ(Record("AppCrashed", Properties({}))
                .replace(sizeof("{\"_track_id\":429370512,\"distinct_id\":\"") - 1, id.size(), id),
            records[1]);
}

TEST_F(EventTrackerTest, RecordsOfARunWithoutCollectorLeaveInTheNextRun) {
  CollectorChannel channel("tracker-next-run");
  // The first run points at a dead address, so nothing it records can be delivered.
  CreateTrackerWith(Config(CollectorChannel::DeadUrl()));
  ReportView({{L"AB", L"IN"}});
  ReportClick({{L"AB", L"IN"}}, L"x");
  SetTrackerHolder(nullptr);  // shutdown: 3 failed flushes, then stored
  const std::wstring kept = m_Dir.Path() + L"Quillon.downloader_ZRSRecords.txt";
  // Undelivered records are kept in a file named after the app in the test folder.
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(kept.c_str()));

  // The second run uses the same folder and a live channel; it picks up the kept records ahead of
  // its own.
  CreateTrackerWith(Config(channel.Url()));
  ReportTask(L"t", 1.0f, L"", {});
  SetTrackerHolder(nullptr);  // shutdown flush delivers all three
  const auto records = channel.Records();
  ASSERT_EQ(3u, records.size());
  EXPECT_NE(std::string::npos, records[0].find("ZrEventView"));
  EXPECT_NE(std::string::npos, records[1].find("ZrEventClick"));
  EXPECT_NE(std::string::npos, records[2].find("ZrEventTask"));
  // Once everything is delivered the kept file is gone.
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(kept.c_str()));
}

TEST_F(EventTrackerTest, ReportsDuringReleaseUseNoFreedState) {
  CreateTrackerWith(Config(CollectorChannel::DeadUrl()));
  std::atomic<bool> stop{false};
  std::atomic<int> made{0};
  // Reports keep coming from another thread while the tracker is released, so release and
  // reporting overlap.
  std::thread reporter([&] {
    while (!stop.load()) {
      ReportClick({{L"AB", L"IN"}}, L"x");
      ++made;
    }
  });
  while (made.load() < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Release starts only after 20 reports, so the reporter is running while it goes on.
  ReleaseTracker();
  stop = true;
  reporter.join();
  // Afterwards neither the holder nor the SDK remains.
  EXPECT_FALSE(GetTrackerHolder());
  EXPECT_FALSE(analytics::Sdk::IsInitialized());
}

TEST_F(EventTrackerTest, InitFailuresKeepATrackerThatSendsNothing) {
  TrackerConfig config = Config(CollectorChannel::DeadUrl());
  // An empty appStore makes start-up fail before the SDK starts.
  config.appStore.clear();
  CreateTrackerWith(config);
  // The holder still exists, so reports made through it find a tracker, yet the SDK never started.
  ASSERT_TRUE(GetTrackerHolder());
  EXPECT_FALSE(analytics::Sdk::IsInitialized());
  ReportView({{L"AB", L"IN"}});
  // Neither the view nor the crash may reach anything.
  ReportCrash();
  SetTrackerHolder(nullptr);

  config = Config(CollectorChannel::DeadUrl());
  config.edition = 7;  // fails after the SDK started: records lack the super properties
  CreateTrackerWith(config);
  ReportView({});
  const auto records = analytics::Sdk::QueuedRecords();
  ASSERT_EQ(1u, records.size());
  // Only the record's own and library properties remain, in key order up to zr_name.
  EXPECT_NE(std::string::npos, records[0].find("\"properties\":{\"$is_first_time\":true,"
                                               "\"$lib\":\"cpp\",\"$lib_version\":\"0.9\","
                                               "\"zr_name\""));
}

TEST_F(EventTrackerTest, TelemetrySwitchedOffCreatesNothing) {
  TrackerOptions options;
  // With telemetry switched off CreateTracker makes neither a holder nor an SDK.
  options.enabled = false;
  options.appName = L"Quillon";
  options.appVersion = L"1.7.9";
  options.exeName = L"QuillonSetup.exe";
  CreateTracker(options);
  EXPECT_FALSE(GetTrackerHolder());
  EXPECT_FALSE(analytics::Sdk::IsInitialized());
}

}  // namespace

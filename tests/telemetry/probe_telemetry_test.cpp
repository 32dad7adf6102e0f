// QuillonProbe.exe telemetry and a crashing child against the stand-in
// collector: exactly the records the reports make arrive, also when the
// collector was down during the first run.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/collector/collector_client.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using quillon_test::TempDir;

std::wstring BuildFile(const wchar_t* relative, const wchar_t* fallback) {
  wchar_t buildDir[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableW(L"QUILLON_BUILD_DIR", buildDir, MAX_PATH);
  // A zero length means the build-directory variable is unset. A length of MAX_PATH or more is the
  // size the value would need, meaning the buffer was too small. In both cases the compiled-in
  // path is used.
  if (length > 0 && length < MAX_PATH) return std::wstring(buildDir) + relative;
  return fallback;
}

std::wstring Wide(const std::string& text) {
  // Widens byte by byte, which is correct only for ASCII text.
  return std::wstring(text.begin(), text.end());  // URLs are ASCII
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string Member(const std::string& record, const std::string& name) {
  const std::string key = "\"" + name + "\":\"";
  const size_t at = record.find(key);
  if (at == std::string::npos) return "";
  // The key includes the opening quote of the value, so only string members are found, and the
  // value ends at the next double quote. For example, name "event" in {"event":"ZrEventView"}
  // gives ZrEventView. A missing member gives "".
  return record.substr(at + key.size(), record.find('"', at + key.size()) - at - key.size());
}

class ProbeTelemetryTest : public testing::Test {
 protected:
  void SetUp() override {
    // The probe runs under the installer's file name, and the records' zr_app_store member is
    // expected to carry that name.
    m_Probe = m_Dir.Path() + L"QuillonSetup.exe";
    ASSERT_TRUE(CopyFileW(BuildFile(L"\\tools\\probe\\QuillonProbe.exe", QUILLON_PROBE_EXE).c_str(),
                          m_Probe.c_str(), FALSE));
    // The data folder is not created here. Tests check afterwards whether the probe created it.
    m_Data = m_Dir.Path() + L"data";
  }

  quillon_test::ChildResult Run(const std::vector<std::wstring>& args) {
    std::vector<std::wstring> all = {L"telemetry"};
    all.insert(all.end(), args.begin(), args.end());
    // Every run gets the same first argument and a 120-second limit, and must exit with code 0.
    const auto result = quillon_test::RunChild(m_Probe, all, 120000);
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(0u, result.exitCode) << result.err;
    return result;
  }

  TempDir m_Dir;
  std::wstring m_Probe;
  std::wstring m_Data;
};

TEST_F(ProbeTelemetryTest, RecordsOfARunWithTheCollectorDownArriveWithTheNextRun) {
  CollectorChannel channel("probe-two-runs");
  // The first run sends to an address that cannot be reached, so its view and click records are
  // expected to stay in the data folder.
  Run({L"--collector", Wide(CollectorChannel::DeadUrl()), L"--data-dir", m_Data, L"view", L"click",
       L"\u7acb\u5373\u5b89\u88c5"});
  EXPECT_TRUE(channel.Records().empty());
  // The second run, with the same data folder, must deliver the first run's records ahead of its
  // own task and crash records.
  Run({L"--collector", Wide(channel.Url()), L"--data-dir", m_Data, L"task",
       L"\u5927\u5305\u4e0b\u8f7d\u5b8c\u6bd5", L"12.5", L"crash"});

  const std::vector<std::string> records = channel.Records();
  ASSERT_EQ(4u, records.size()) << channel.RecordsText();
  const char* const events[] = {"ZrEventView", "ZrEventClick", "ZrEventTask", "AppCrashed"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(events[i], Member(records[i], "event")) << records[i];
    // Both runs must use the same distinct_id, so the id outlives the first process.
    EXPECT_EQ(Member(records[0], "distinct_id"), Member(records[i], "distinct_id"));
    EXPECT_TRUE(Contains(records[i], "\"zr_app_id\":\"Quillon.downloader\""));
    EXPECT_TRUE(Contains(records[i], "\"zr_app_store\":\"QuillonSetup.exe\""));
    // Only the first three records, the view, click and task, carry the zrc_ab member.
    EXPECT_EQ(i < 3, Contains(records[i], "\"zrc_ab\":\"IN\"")) << records[i];
  }
  EXPECT_TRUE(Contains(records[0], "\"zr_name\":\"\xE5\xAE\x89\xE8\xA3\x85\xE4\xB8\xAD\""));
  EXPECT_TRUE(Contains(records[1], "\"zr_click_type\":\"Button\",\"zr_dlapp_id\":\"Quillon\""));
  EXPECT_TRUE(
      Contains(records[1], "\"zr_name\":\"\xE7\xAB\x8B\xE5\x8D\xB3\xE5\xAE\x89\xE8\xA3\x85\""));
  EXPECT_TRUE(Contains(records[2],
                       "\"zr_task_elapsed\":12.5,\"zr_task_name\":\""
                       "\xE5\xA4\xA7\xE5\x8C\x85\xE4\xB8\x8B\xE8\xBD\xBD\xE5\xAE\x8C"
                       "\xE6\xAF\x95\",\"zr_task_result\":\"Success\""));
  EXPECT_TRUE(Contains(records[3], "\"app_crashed_reason\":\"\xE5\xB4\xA9\xE6\xBA\x83\""));
  // Two batches: the crash sent what was queued, nothing was left for the
  // shutdown, and nothing is kept for a third run.
  EXPECT_EQ(1u, channel.Log().size());
  // The unsent-records file lives in the data folder, named after the app id. Its absence shows
  // the delivered records were not kept.
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES,
            GetFileAttributesW((m_Data + L"\\Quillon.downloader_ZRSRecords.txt").c_str()));
}

TEST_F(ProbeTelemetryTest, TelemetrySwitchedOffWritesNoFile) {
  // The config file sits next to the probe, is UTF-16 and switches telemetry off.
  quillon_test::WriteUtf16File(m_Dir.Path() + L"KorvelInstallerConfig.ini",
                               L"[Install]\r\nIsEnableAppSensors=false\r\n");
  CollectorChannel channel("probe-off");
  Run({L"--collector", Wide(channel.Url()), L"--data-dir", m_Data, L"view", L"crash"});
  // With telemetry off, the data folder is never created.
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(m_Data.c_str()));
  EXPECT_TRUE(channel.Log().empty());
}

TEST_F(ProbeTelemetryTest, BadArgumentsMakeNoReport) {
  const auto result = quillon_test::RunChild(
      m_Probe, {L"telemetry", L"--collector", L"http://x/", L"task", L"n", L"soon"});
  EXPECT_EQ(2u, result.exitCode);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(m_Data.c_str()));
}

TEST_F(ProbeTelemetryTest, CrashReportOfAKilledProcessHasArrived) {
  CollectorChannel channel("crash-child");
  const auto result = quillon_test::RunChild(
      BuildFile(L"\\tests\\telemetry_crash_child.exe", QUILLON_CRASH_CHILD_EXE),
      {Wide(channel.Url()), m_Data}, 120000);
  ASSERT_TRUE(result.started);
  // The child ends with exit code 3, yet both its view record and the crash record must have
  // reached the collector before it ended.
  EXPECT_EQ(3u, result.exitCode);
  const auto records = channel.Records();
  ASSERT_EQ(2u, records.size()) << channel.RecordsText();
  EXPECT_EQ("ZrEventView", Member(records[0], "event"));
  EXPECT_EQ("AppCrashed", Member(records[1], "event"));
}

}  // namespace

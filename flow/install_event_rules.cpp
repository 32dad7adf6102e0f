/*
 * Turns downloader and installer event codes into EventDecisions: report entries, progress
 * percentages, tip boxes, page changes and the run's outcome. It also tracks the attempt's stage
 * and the details the package reports along the way. BeginAttempt moves the stage to Pending, and
 * OnInstallNotification moves it on to Running or back to Idle. Failure codes return the stage to
 * Idle, while IST_CODE_SUCCESS sets Finished, after which BeginAttempt refuses any further
 * attempt. After the run, Finish and PlanLaunch read the stored delays, startup style, start URL
 * and product path.
 */
#include "flow/install_event_rules.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "download/downloader.h"
#include "flow/install_folder.h"
#include "install/install_events.h"

namespace {

// Cut keeps at most this many wide characters of any reason text.
constexpr size_t kMaxReasonChars = 199;
constexpr wchar_t kMessageBox1[] = L"MessageBox1Wnd.xml";
constexpr wchar_t kMessageBox2[] = L"MessageBox2Wnd.xml";
constexpr wchar_t kInstallFailedText[] = L"安装失败";

std::wstring Cut(std::wstring text) {
  if (text.size() > kMaxReasonChars) text.resize(kMaxReasonChars);
  return text;
}

// The double of an event as the integer code of a reason text; values
// outside the type are clamped.
long CodeOf(double value) {
  // NaN and infinities map to 0.
  if (!std::isfinite(value)) return 0;
  // Comparing as double before converting avoids an out-of-range conversion; 1e20, for example,
  // becomes the long maximum.
  if (value >= static_cast<double>(std::numeric_limits<long>::max()))
    return std::numeric_limits<long>::max();
  if (value <= static_cast<double>(std::numeric_limits<long>::min()))
    return std::numeric_limits<long>::min();
  return static_cast<long>(value);
}

uint32_t Milliseconds(double value) {
  // Zero, negative and non-finite values give no delay.
  if (!std::isfinite(value) || value <= 0) return 0;
  if (value >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(value);
}

}  // namespace

const wchar_t kTipCaption[] = L"温馨提示";
const wchar_t kProductRunningText[] = L"安装程序检测到Quillon\r\n正在运行，请退出程序后再安装";
const wchar_t kBadNetworkText[] = L"当前网络环境较差，请在网络通畅时进行安装";

InstallEventRules::InstallEventRules(double scale, bool hasOldInstall, FileExists fileExists)
    : m_Progress(scale), m_HasOldInstall(hasOldInstall), m_FileExists(std::move(fileExists)) {}

bool InstallEventRules::BeginAttempt(const InstallAttempt& attempt, int currentPage) {
  // A run that has finished accepts no new attempt.
  if (IsBusy() || m_Stage == Stage::Finished) return false;
  m_Stage = Stage::Pending;
  m_Attempt = attempt;
  m_PageBeforeInstall = currentPage;
  return true;
}

void InstallEventRules::AbandonAttempt() {
  // Only a Pending attempt returns to Idle; a Running one is left as it is.
  if (m_Stage == Stage::Pending) m_Stage = Stage::Idle;
}

// The upper 16 bits must be zero; for example, 0x0000FFFF is usable and 0x00010000 is not.
bool InstallEventRules::IsNetworkUsable(int32_t verdict) { return (verdict >> 16) == 0; }

bool InstallEventRules::OnInstallNotification(bool go) {
  if (m_Stage != Stage::Pending) return false;
  // A notification with go false drops the pending attempt back to Idle.
  m_Stage = go ? Stage::Running : Stage::Idle;
  return go;
}

bool InstallEventRules::IsLongWait() const { return m_DownloadTimer.Seconds() > 60.0f; }

bool InstallEventRules::OnLauncherMessage() {
  // This flag is shared with DL_CODE_START, so the launcher report is added only once, by
  // whichever of the two comes first.
  if (m_LauncherEventSent) return false;
  m_LauncherEventSent = true;
  return true;
}

void InstallEventRules::InstallFailed(EventDecision& decision, const std::wstring& tipText,
                                      double code, const std::wstring& reasonText) {
  decision.reports.push_back(
      {L"安装失败原因", 0.0f, FormatShortFailureReason(CodeOf(code), reasonText)});
  decision.tip =
      TipRequest{kMessageBox2, tipText.empty() ? kInstallFailedText : tipText, kTipCaption};
  decision.resetProgress = m_Progress.OnInstallFailed();
  decision.page = PAGE_WELCOME;
  decision.outcome = RunOutcome::PackageFailed;
  m_Stage = Stage::Idle;
}

EventDecision InstallEventRules::OnEvent(int code, double value, const std::wstring& text) {
  EventDecision decision;
  switch (code) {
    case DL_CODE_START:
      if (!m_LauncherEventSent) {
        m_LauncherEventSent = true;
        m_AbValue = m_AbGroup;
        decision.reports.push_back({L"下载器启动", 0.0f, L""});
      }
      // Each start restarts the timer and clears m_PackageRefused, so a refusal seen in one
      // download does not mark a later one.
      m_DownloadTimer.Start();
      m_PackageRefused = false;
      m_Progress.BeginDownload();
      decision.reports.push_back({L"开始下载大包", 0.0f, L""});
      decision.percent = m_Progress.Percent();
      break;
    case DL_CODE_PROGRESS:
      decision.percent = m_Progress.OnDownloadProgress(value);
      break;
    case DL_CODE_SUCCESS:
      decision.reports.push_back({L"大包下载完毕", m_DownloadTimer.Seconds(), L""});
      break;
    case DL_CODE_FAIL:
      decision.reportDownloadFailure = true;
      decision.downloadFailurePrompt = true;
      // The outcome is PackageRefused only when a DL_CODE_MD5 arrived after the last
      // DL_CODE_START.
      decision.outcome = m_PackageRefused ? RunOutcome::PackageRefused : RunOutcome::DownloadFailed;
      m_Stage = Stage::Idle;
      break;
    case DL_CODE_MD5:
      m_PackageRefused = true;
      decision.reports.push_back(
          {L"下载失败原因", 0.0f, FormatShortFailureReason(CodeOf(value), text)});
      break;
    case IST_CODE_START:
      decision.writeSettingsIni = true;
      break;
    case IST_CODE_PROGRESS:
      decision.percent = m_Progress.OnInstallProgress(value);
      break;
    case IST_CODE_SUCCESS:
      // 0.0 comes from the package's State line. Without one (1.0) the
      // package may have crashed: only the product on disk shows success.
      if (value != 0.0 && !m_FileExists(ExpectedProductExe(m_ProductExe, m_InstallDir))) {
        InstallFailed(decision, kInstallFailedText, value, L"安装包未报告结果，且未找到产品程序");
        break;
      }
      decision.reports.push_back({L"安装成功", 0.0f, L""});
      decision.percent = m_Progress.OnSuccess();
      decision.succeeded = true;
      decision.page = PAGE_FINISHED;
      decision.outcome = RunOutcome::Succeeded;
      m_Stage = Stage::Finished;
      break;
    case IST_CODE_FAIL: {
      // The package's line end (CR) is no part of the text it shows.
      const std::wstring failure = TrimReportedText(text);
      InstallFailed(decision, failure, value, failure);
      break;
    }
    case IST_INFO_INST_PATH:
      m_InstallDir = TrimReportedText(text);
      break;
    case IST_INFO_EXE_PATH:
      m_ProductExe = TrimReportedText(text);
      break;
    case IST_INFO_UNINST_EP:
      m_UninstEp = TrimReportedText(text);
      break;
    case IST_INFO_START_URL:
      m_StartUrl = TrimReportedText(text);
      break;
    case IST_INFO_STARTUP_STYLE:
      // Finite values are clamped to long by CodeOf and then cast to int; Finish launches the
      // product only when the style is 1.
      m_StartupStyle = std::isfinite(value) ? static_cast<int>(CodeOf(value)) : 0;
      break;
    case IST_INFO_TOP_SHOW:
      m_TopShowDelay = Milliseconds(value);
      break;
    case IST_INFO_FINISH_CLOSE:
      m_FinishCloseDelay = Milliseconds(value);
      break;
    case IST_INFO_MESSAGE:
      decision.tip = TipRequest{kMessageBox1, TrimReportedText(text), L"消息"};
      break;
    case UNIST_CODE_FAIL:
    case UNIST_CODE_ERROR:
      decision.tip = TipRequest{kMessageBox1, kProductRunningText, kTipCaption};
      // The user goes back to the page that was shown before installing, and the window closes
      // only when an older install exists.
      decision.page = m_PageBeforeInstall;
      decision.closeWindow = m_HasOldInstall;
      decision.outcome = RunOutcome::OldVersionNotRemoved;
      m_Stage = Stage::Idle;
      break;
    default:  // 1005, 3002, 5001 to 5003 and unknown codes
      break;
  }
  return decision;
}

PromptDecision InstallEventRules::DecideAfterDownloadPrompt(int result) const {
  PromptDecision decision;
  decision.page = m_PageBeforeInstall;
  // Any other result leaves both retry and closeWindow at their defaults.
  if (result == TIP_CANCEL) {
    decision.closeWindow = m_HasOldInstall;
  } else if (result == TIP_OK) {
    decision.retry = m_Attempt;
  }
  return decision;
}

FinishActions InstallEventRules::Finish() const {
  FinishActions actions;
  actions.launchProduct = m_StartupStyle == 1;
  actions.topShowDelay = m_TopShowDelay;
  actions.finishCloseDelay = m_FinishCloseDelay;
  return actions;
}

LaunchPlan InstallEventRules::PlanLaunch() const {
  LaunchPlan plan;
  // A start URL of five characters or fewer, such as "http:", is dropped.
  if (m_StartUrl.size() > 5) plan.url = m_StartUrl;
  // The product exe is planned only if it exists at the moment of planning.
  if (!m_ProductExe.empty() && m_FileExists(m_ProductExe)) {
    plan.productExe = m_ProductExe;
    plan.workingFolder = FolderOf(m_ProductExe);
  }
  return plan;
}

std::wstring FormatShortFailureReason(long code, const std::wstring& message) {
  // For example, code 404 and message x give ":1.code=404；2.msg=x", including the leading colon.
  return Cut(L":1.code=" + std::to_wstring(code) + L"；2.msg=" + message);
}

std::wstring FormatDownloadFailureReason(long code, const std::wstring& message,
                                         double freeGigabytes, const std::wstring& access,
                                         int32_t verdict) {
  wchar_t space[64] = {};
  // A non-finite free-space value is printed as 0.00.
  std::swprintf(space, 64, L"%.2f", std::isfinite(freeGigabytes) ? freeGigabytes : 0.0);
  return Cut(L"1.code=" + std::to_wstring(code) + L"；2.msg=" + message + L"；3.缓存磁盘容量=" +
             space + L"G；4.缓存读写权限=" + access + L"；5.服务器连接状态code=" +
             std::to_wstring(verdict));
}

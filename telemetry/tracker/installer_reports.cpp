#include "telemetry/tracker/installer_reports.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <vector>

#include "telemetry/tracker/ab_value.h"
#include "telemetry/tracker/tracker_holder.h"
#include "telemetry/tracker/zr_exception.h"
#include "util/system_probes.h"

using korvel::telemetry::EventTracker;
using korvel::telemetry::ZrContextProperties;
using korvel::telemetry::ZrEventKind;

namespace {

std::string ToUtf8(const std::wstring& text) { return Utils::WideToMultiByte(text, CP_UTF8); }

std::atomic<bool> g_reportsEnabled{true};

// Empty while telemetry is switched off or no tracker is held.
std::shared_ptr<EventTracker> TrackerForReports() {
  if (!g_reportsEnabled.load()) return nullptr;
  return korvel::telemetry::GetTrackerHolder();
}

// An invalid A/B value costs the report its "zrc_ab", never the report itself.
ZrContextProperties ContextFor(const ReportExtra& extra, ZrEventKind kind) {
  ZrContextProperties context;
  try {
    AttachAbValue(extra, {kind}, context);
  } catch (const korvel::telemetry::ZrException&) {
  }
  return context;
}

}  // namespace

void AttachAbValue(const ReportExtra& extra, const std::vector<ZrEventKind>& kinds,
                   ZrContextProperties& context) {
  const auto ab = extra.find(L"AB");
  if (ab == extra.end()) return;
  const std::string value = ToUtf8(ab->second);
  if (ZrContextProperties::isValidABValue(value)) context.setProperty("zrc_ab", value, kinds);
}

void SetReportsEnabled(bool enabled) { g_reportsEnabled.store(enabled); }

// Every report swallows whatever the tracker or a conversion throws: telemetry
// must never end the installer, and the crash report runs inside the
// unhandled-exception filter.

void ReportTask(const std::wstring& name, float elapsedSeconds, const std::wstring& reason,
                ReportExtra extra) {
  try {
    const auto tracker = TrackerForReports();
    if (!tracker) return;
    const ZrContextProperties context = ContextFor(extra, ZrEventKind::Task);
    korvel::telemetry::ZrEventTask task;
    task.name = ToUtf8(name);
    task.reason = ToUtf8(reason);
    task.elapsed = std::make_shared<float>(elapsedSeconds);
    // Failure reports are tasks that succeeded in reporting the failure.
    task.result =
        std::make_shared<korvel::telemetry::ZrResult>(korvel::telemetry::ZrResult::Success);
    tracker->trackTask(task, context);
  } catch (...) {
  }
}

void ReportClick(ReportExtra extra, const std::wstring& label) {
  try {
    const auto tracker = TrackerForReports();
    if (!tracker) return;
    const ZrContextProperties context = ContextFor(extra, ZrEventKind::Click);
    korvel::telemetry::ZrEventClick click;
    click.name = ToUtf8(label);
    click.clickType = korvel::telemetry::ZrClickType::Button;
    tracker->trackClick(click, context);
  } catch (...) {
  }
}

void ReportView(ReportExtra extra) {
  try {
    const auto tracker = TrackerForReports();
    if (!tracker) return;
    const ZrContextProperties context = ContextFor(extra, ZrEventKind::View);
    korvel::telemetry::ZrEventView view;
    view.name = u8"安装中";
    tracker->trackView(view, context);
  } catch (...) {
  }
}

void ReportCrash() {
  try {
    const auto tracker = TrackerForReports();
    if (!tracker) return;
    tracker->trackCrash(u8"崩溃");
  } catch (...) {
  }
}

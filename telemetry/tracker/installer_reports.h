#pragma once
// The installer's way into telemetry. Every report does nothing while
// telemetry is switched off (SetReportsEnabled) or no tracker is held, and
// never throws. May be called from any thread.

#include <map>
#include <string>

using ReportExtra = std::map<std::wstring, std::wstring>;

// The telemetry switch of the reports, set by app/ from the configuration
// record (on until then).
void SetReportsEnabled(bool enabled);

void ReportTask(const std::wstring& name, float elapsedSeconds, const std::wstring& reason,
                ReportExtra extra);
void ReportClick(ReportExtra extra, const std::wstring& label);
void ReportView(ReportExtra extra);
void ReportCrash();

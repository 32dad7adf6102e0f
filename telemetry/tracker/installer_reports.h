#pragma once
// The installer's way into telemetry. Every function does nothing while
// telemetry is switched off or no tracker is held, and never throws.
// May be called from any thread.

#include <map>
#include <string>

using ReportExtra = std::map<std::wstring, std::wstring>;

void ReportTask(const std::wstring& name, float elapsedSeconds, const std::wstring& reason,
                ReportExtra extra);
void ReportClick(ReportExtra extra, const std::wstring& label);
void ReportView(ReportExtra extra);
void ReportCrash();

#include "flow/install_progress.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kInstallStep = 0.15;
constexpr double kInstallCeiling = 0.95;
constexpr size_t kMaxTextChars = 249;

// Each step rounded to a double, as the bar's figures are defined in double
// arithmetic: the i686 build computes in the x87's longer format otherwise
// (0.5 x 0.7 x 100 would give 34 instead of 35).
double D(double value) {
  volatile double stored = value;
  return stored;
}

}  // namespace

const wchar_t kProgressResetText[] = L"正在安装中:0%，请稍候...";

InstallProgress::InstallProgress(double scale)
    : m_Scale(std::isfinite(scale) ? std::clamp(scale, 0.0, 1.0) : 0.0) {}

void InstallProgress::BeginDownload() {
  m_InstallShare = 0.0;
  m_Shown = 0;
}

int InstallProgress::Show(double percent) {
  // Truncated toward zero, as the bar and the text show whole percents.
  const int value = std::clamp(static_cast<int>(percent), 0, 100);
  m_Shown = std::max(m_Shown, value);
  return m_Shown;
}

int InstallProgress::OnDownloadProgress(double fraction) {
  if (!std::isfinite(fraction)) return m_Shown;
  return Show(D(D(std::clamp(fraction, 0.0, 1.0) * m_Scale) * 100));
}

int InstallProgress::OnInstallProgress(double reported) {
  // The ceiling holds the smoothing step back; it never pulls a higher value
  // (from the package) down.
  const double stepped = std::min(D(m_InstallShare + kInstallStep), kInstallCeiling);
  m_InstallShare = std::max(m_InstallShare, stepped);
  if (std::isfinite(reported) && reported > m_InstallShare) {
    m_InstallShare = std::min(reported, 1.0);
  }
  return Show(D(D(D(D(1 - m_Scale) * m_InstallShare) + m_Scale) * 100));
}

int InstallProgress::OnSuccess() { return Show(100); }

bool InstallProgress::OnInstallFailed() {
  if (m_Shown < static_cast<int>(D(m_Scale * 100))) return false;
  m_Shown = 0;
  m_InstallShare = 0.0;
  return true;
}

std::wstring FormatProgressText(const std::wstring& skinFormat, int percent, bool longWait) {
  std::wstring format = skinFormat;
  if (format.empty()) {
    format = longWait ? L"正在安装中:%d%%，请耐心等待..." : L"正在安装中:%d%%，请稍候...";
  }
  std::wstring text;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == L'%' && i + 1 < format.size()) {
      if (format[i + 1] == L'd') {
        text += std::to_wstring(percent);
        ++i;
        continue;
      }
      if (format[i + 1] == L'%') {
        text += L'%';
        ++i;
        continue;
      }
    }
    text += format[i];
  }
  if (text.size() > kMaxTextChars) text.resize(kMaxTextChars);
  return text;
}

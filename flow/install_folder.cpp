#include "flow/install_folder.h"

#include <cwchar>
#include <cwctype>

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Lower case, '/' as '\', without trailing separators.
std::wstring Normalized(const std::wstring& path) {
  std::wstring out;
  out.reserve(path.size());
  for (wchar_t c : path) out += IsSeparator(c) ? L'\\' : static_cast<wchar_t>(std::towlower(c));
  while (!out.empty() && out.back() == L'\\') out.pop_back();
  return out;
}

// Whether the normalized folder is the other folder or lies inside it; never
// for an empty other folder.
bool IsSameOrInside(const std::wstring& normalized, const std::wstring& other) {
  const std::wstring base = Normalized(other);
  if (base.empty() || normalized.compare(0, base.size(), base) != 0) return false;
  return normalized.size() == base.size() || normalized[base.size()] == L'\\';
}

bool IsForbiddenNameChar(wchar_t c) {
  return c < 32 || c == L'<' || c == L'>' || c == L':' || c == L'"' || c == L'|' || c == L'?' ||
         c == L'*';
}

}  // namespace

const wchar_t kInvalidPathText[] = L"无效路径";

bool IsValidInstallFolder(const std::wstring& folder, const std::wstring& windowsDir,
                          const std::wstring& systemDir) {
  if (folder.size() < 4) return false;  // "X:\" and a name at least
  if (!std::iswalpha(folder[0]) || folder[0] > 0x7F || folder[1] != L':' || !IsSeparator(folder[2]))
    return false;
  // Every part between separators: not empty (a trailing separator is
  // allowed), not "." or "..", no forbidden character, no trailing dot or
  // blank (the system would drop them and name another folder).
  size_t start = 3;
  bool anyPart = false;
  while (start < folder.size()) {
    size_t end = start;
    while (end < folder.size() && !IsSeparator(folder[end])) ++end;
    const std::wstring part = folder.substr(start, end - start);
    if (part.empty()) {
      if (end != folder.size() - 1 || !anyPart) return false;
    } else {
      if (part == L"." || part == L"..") return false;
      for (wchar_t c : part)
        if (IsForbiddenNameChar(c)) return false;
      if (part.back() == L'.' || part.back() == L' ') return false;
      anyPart = true;
    }
    start = end + 1;
  }
  if (!anyPart) return false;

  const std::wstring normalized = Normalized(folder);
  if (IsSameOrInside(normalized, windowsDir) || IsSameOrInside(normalized, systemDir)) return false;

  // The folder, a separator and the longest entry must fit.
  return normalized.size() + 1 + kLongestFolderEntry <= kMaxPathChars;
}

std::wstring LowDiskSpaceMessage(const std::wstring& drive, uint64_t availableBytes) {
  // swprintf rather than a wide string stream: a stream would link the C++
  // locale and stream library (about a megabyte) into the installer.
  wchar_t gib[64];
  std::swprintf(gib, 64, L"%.2f", static_cast<double>(availableBytes) / (1ull << 30));
  return L"磁盘空间不足：安装需要至少1.00GB可用空间，" + drive + L" 盘仅剩" + gib +
         L"GB，请清理磁盘或选择其他安装位置";
}

std::wstring TrimReportedText(const std::wstring& text) {
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == L'\r' || text[end - 1] == L'\n' || text[end - 1] == L' ' ||
                     text[end - 1] == L'\t'))
    --end;
  return text.substr(0, end);
}

std::wstring ExpectedProductExe(const std::wstring& reportedExe, const std::wstring& installDir) {
  if (!reportedExe.empty()) return reportedExe;
  if (installDir.empty()) return L"";
  std::wstring exe = installDir;
  if (!IsSeparator(exe.back())) exe += L'\\';
  return exe + L"Tessaro.exe";
}

std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return L"";
  if (slash == 2 && path.size() > 1 && path[1] == L':') return path.substr(0, 3);
  return path.substr(0, slash);
}

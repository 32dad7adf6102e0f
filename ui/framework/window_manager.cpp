#include "ui/framework/window_manager.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwchar>

#include "ui/framework/accessible.h"
#include "ui/framework/archive_7z.h"
#include "ui/framework/archive_preload.h"
#include "ui/framework/container.h"
#include "ui/framework/control.h"
#include "ui/framework/focus_order.h"
#include "ui/framework/image_decode.h"
#include "ui/framework/image_scale.h"
#include "ui/framework/markup.h"

namespace SkinUI {
namespace {

// Loose files and archive entries larger than this are refused.
constexpr uint64_t kMaxResourceFile = 4194304;

bool EqualsNoCase(const std::wstring& a, const wchar_t* b) {
  return ::CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, b, -1) == CSTR_EQUAL;
}

// An image of width x height top-down 32-bit pixels, in the layout of
// DecodedImage::pixels, with *bits at its first pixel; null when the system
// gives no bitmap.
std::unique_ptr<TImageInfo> NewImageBitmap(int width, int height, uint32_t** bits) {
  BITMAPINFO bmi = {};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = width;
  bmi.bmiHeader.biHeight = -height;  // top-down
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  void* memory = nullptr;
  ScopedBitmap bitmap(::CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &memory, nullptr, 0));
  if (!bitmap || memory == nullptr) return nullptr;
  std::unique_ptr<TImageInfo> info(new TImageInfo);
  info->hBitmap = std::move(bitmap);
  info->nX = width;
  info->nY = height;
  *bits = static_cast<uint32_t*>(memory);
  return info;
}

std::unique_ptr<TImageInfo> MakeBitmap(const DecodedImage& decoded) {
  uint32_t* bits = nullptr;
  std::unique_ptr<TImageInfo> info = NewImageBitmap(decoded.width, decoded.height, &bits);
  if (!info) return nullptr;
  std::memcpy(bits, decoded.pixels.data(), decoded.pixels.size() * sizeof(uint32_t));
  info->bAlpha = decoded.hasAlpha;
  return info;
}

// Decodes a skin image straight into the bitmap that keeps it: the pixels
// are written once, to the memory the system draws from.
std::unique_ptr<TImageInfo> DecodeToBitmap(const std::vector<uint8_t>& bytes, bool useMask,
                                           DWORD mask) {
  std::unique_ptr<TImageInfo> info;
  bool hasAlpha = false;
  const bool decoded = DecodeImageTo(
      bytes.data(), bytes.size(), useMask, mask,
      [&info](int width, int height) {
        uint32_t* bits = nullptr;
        info = NewImageBitmap(width, height, &bits);
        return bits;
      },
      &hasAlpha);
  if (!decoded) return nullptr;
  info->bAlpha = hasAlpha;
  return info;
}

// The managers of the UI thread that have a window, for TranslateMessage.
std::vector<CWindowManagerUI*>& Managers() {
  static std::vector<CWindowManagerUI*>* managers = new std::vector<CWindowManagerUI*>;
  return *managers;
}

}  // namespace

struct CWindowManagerUI::SharedState {
  HINSTANCE instance = nullptr;
  HINSTANCE resourceDll = nullptr;
  std::wstring resourcePath;
  std::wstring archiveName;
  bool keepOpen = false;
  bool format7z = false;
  std::unique_ptr<C7zArchive> archive;  // the kept-open archive
  std::map<int, std::wstring> languages;
  std::map<int, std::unique_ptr<TFontInfo>> fonts;
  std::unique_ptr<TFontInfo> defaultFont;
  std::map<std::pair<std::wstring, int>, std::unique_ptr<TImageInfo>> images;
  int dpiOverride = 0;
  std::vector<std::pair<std::wstring, std::wstring>> defaultAttrs;
};

CWindowManagerUI::SharedState& CWindowManagerUI::Shared() {
  static SharedState* state = new SharedState;  // lives until the process ends
  return *state;
}

// ---- Resource settings ----

void CWindowManagerUI::SetInstance(HINSTANCE instance) {
  Shared().instance = instance;
  // Before any window: every window of the process scales itself.
  EnsureProcessDpiAwareness();
}
HINSTANCE CWindowManagerUI::GetInstance() { return Shared().instance; }

std::wstring CWindowManagerUI::GetInstancePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD n =
        ::GetModuleFileNameW(Shared().instance, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::wstring();
    if (n < buffer.size()) break;
    buffer.resize(buffer.size() * 2);
  }
  std::wstring path(buffer.data());
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

void CWindowManagerUI::SetResourceDll(HINSTANCE module) { Shared().resourceDll = module; }
HINSTANCE CWindowManagerUI::GetResourceDll() {
  return Shared().resourceDll != nullptr ? Shared().resourceDll : Shared().instance;
}

void CWindowManagerUI::SetResourcePath(const std::wstring& path) {
  std::wstring p = path;
  if (!p.empty() && p.back() != L'\\' && p.back() != L'/') p += L'\\';
  Shared().resourcePath = p;
}
const std::wstring& CWindowManagerUI::GetResourcePath() { return Shared().resourcePath; }

void CWindowManagerUI::SetResourceArchive(const uint8_t* bytes, size_t size) {
  SharedState& s = Shared();
  if (s.archiveName == L"membuffer") return;
  s.archive.reset();
  s.archiveName = L"membuffer";
  s.keepOpen = true;
  // A corrupt archive leaves no archive open: lookups fail with
  // "Error opening zip file".
  if (s.format7z) s.archive = C7zArchive::OpenFromMemory(bytes, size);
}

void CWindowManagerUI::SetResourceArchive(const std::wstring& name, bool keepOpen) {
  SharedState& s = Shared();
  if (s.archiveName == name && s.keepOpen == keepOpen) return;
  s.archive.reset();
  s.archiveName = name;
  s.keepOpen = keepOpen;
  if (keepOpen && s.format7z) s.archive = C7zArchive::OpenFromFile(s.resourcePath + name);
}

bool CWindowManagerUI::TakePreloadedArchive(const uint8_t* bytes, size_t size) {
  SharedState& s = Shared();
  if (s.archiveName == L"membuffer" || !s.format7z) return false;
  CArchivePreload* preload = CArchivePreload::Of(bytes, size);
  std::unique_ptr<C7zArchive> archive;
  if (preload == nullptr || !preload->Take(archive)) return false;
  s.archive = std::move(archive);
  s.archiveName = L"membuffer";
  s.keepOpen = true;
  return true;
}

const std::wstring& CWindowManagerUI::GetResourceArchive() { return Shared().archiveName; }
bool CWindowManagerUI::IsResourceArchiveKeptOpen() { return Shared().keepOpen; }
void CWindowManagerUI::SetArchiveFormat7z(bool is7z) { Shared().format7z = is7z; }
bool CWindowManagerUI::IsArchiveFormat7z() { return Shared().format7z; }

bool CWindowManagerUI::LoadResourceFile(const std::wstring& name, std::vector<uint8_t>& bytes,
                                        std::wstring& error) {
  SharedState& s = Shared();
  bytes.clear();
  if (s.archiveName.empty()) {
    Utils::ScopedFile file(_wfopen((s.resourcePath + name).c_str(), L"rb"));
    if (!file) {
      error = L"Error opening file";
      return false;
    }
    if (_fseeki64(file.Get(), 0, SEEK_END) != 0) {
      error = L"Could not read file";
      return false;
    }
    long long size = _ftelli64(file.Get());
    _fseeki64(file.Get(), 0, SEEK_SET);
    if (size <= 0) {
      error = L"File is empty";
      return false;
    }
    if (static_cast<uint64_t>(size) > kMaxResourceFile) {
      error = L"File too large";
      return false;
    }
    bytes.resize(static_cast<size_t>(size));
    if (std::fread(bytes.data(), 1, bytes.size(), file.Get()) != bytes.size()) {
      bytes.clear();
      error = L"Could not read file";
      return false;
    }
    return true;
  }
  if (!s.format7z) {
    // The ZIP reader is not part of this installer; treat as unreadable.
    error = L"Error opening zip file";
    return false;
  }
  std::unique_ptr<C7zArchive> once;
  const C7zArchive* archive = s.archive.get();
  if (archive == nullptr && !s.keepOpen) {
    once = C7zArchive::OpenFromFile(s.resourcePath + s.archiveName);
    archive = once.get();
  }
  if (archive == nullptr) {
    error = L"Error opening zip file";
    return false;
  }
  const C7zArchive::Entry* entry = archive->FindEntry(name);
  if (entry == nullptr) {
    error = L"Could not find ziped file";
    return false;
  }
  if (entry->size == 0) {
    error = L"File is empty";
    return false;
  }
  if (entry->size > kMaxResourceFile) {
    error = L"File too large";
    return false;
  }
  bytes.resize(static_cast<size_t>(entry->size));
  if (!archive->ReadEntry(*entry, bytes.data(), bytes.size())) {
    bytes.clear();
    error = L"Could not unzip file";
    return false;
  }
  return true;
}

void CWindowManagerUI::ResetResourceSettings() {
  SharedState& s = Shared();
  s.archive.reset();
  s.archiveName.clear();
  s.keepOpen = false;
  s.format7z = false;
  s.resourcePath.clear();
  s.resourceDll = nullptr;
}

void CWindowManagerUI::AddMultiLanguageString(int id, const std::wstring& text) {
  Shared().languages[id] = text;
}
bool CWindowManagerUI::GetMultiLanguageString(int id, std::wstring& text) {
  auto it = Shared().languages.find(id);
  if (it == Shared().languages.end()) return false;
  text = it->second;
  return true;
}
void CWindowManagerUI::RemoveAllMultiLanguageStrings() { Shared().languages.clear(); }

void CWindowManagerUI::RemoveAllShared() {
  SharedState& s = Shared();
  s.fonts.clear();
  s.defaultFont.reset();
  s.images.clear();
  s.defaultAttrs.clear();
}

// The markup loader reads through the settings above.
bool CXmlMarkup::LoadFromFile(const wchar_t* name, int encoding) {
  Release();
  std::vector<uint8_t> bytes;
  std::wstring error;
  if (!CWindowManagerUI::LoadResourceFile(name ? name : L"", bytes, error)) {
    SetError(error.c_str());
    return false;
  }
  return LoadFromMem(bytes.data(), bytes.size(), encoding);
}

// ---- Window ----

CWindowManagerUI::CWindowManagerUI() {
  // Without a window, a memory DC measures text.
  m_hDcMeasure.Reset(::CreateCompatibleDC(nullptr));
  m_hDcPaint = m_hDcMeasure.Get();
  if (Shared().dpiOverride != 0) m_nDpi = Shared().dpiOverride;
}

CWindowManagerUI::~CWindowManagerUI() {
  DisconnectAccessible();
  auto& managers = Managers();
  managers.erase(std::remove(managers.begin(), managers.end(), this), managers.end());
  {
    // A worker that queues now finds no window to post to.
    std::lock_guard<std::mutex> lock(m_AsyncLock);
    m_AsyncNotify.clear();
    m_bAsyncPosted = true;
  }
  RemoveAllTimers();
  // Controls refer to fonts and images of this manager: free them first.
  if (m_pRoot) {
    m_pFocus = nullptr;
    m_pEventHover = nullptr;
    m_pEventClick = nullptr;
    m_pRoot.reset();
  }
  if (m_hWnd != nullptr && m_hDcPaint != nullptr && m_hDcPaint != m_hDcMeasure.Get())
    ::ReleaseDC(m_hWnd, m_hDcPaint);
}

void CWindowManagerUI::Init(HWND hWnd) {
  if (m_hWnd != nullptr && m_hDcPaint != nullptr && m_hDcPaint != m_hDcMeasure.Get())
    ::ReleaseDC(m_hWnd, m_hDcPaint);
  auto& managers = Managers();
  if (hWnd != nullptr && std::find(managers.begin(), managers.end(), this) == managers.end())
    managers.push_back(this);
  {
    std::lock_guard<std::mutex> lock(m_AsyncLock);
    m_hWnd = hWnd;
    HDC dc = hWnd ? ::GetDC(hWnd) : nullptr;
    m_hDcPaint = dc ? dc : m_hDcMeasure.Get();
  }
  if (Shared().dpiOverride != 0)
    SetDpi(Shared().dpiOverride);
  else if (hWnd != nullptr)
    SetDpi(GetWindowDpi(hWnd));
}

void CWindowManagerUI::SetDpiOverride(int dpi) { Shared().dpiOverride = dpi > 0 ? dpi : 0; }
int CWindowManagerUI::GetDpiOverride() { return Shared().dpiOverride; }

void CWindowManagerUI::SetDpi(int dpi) {
  if (dpi <= 0 || dpi == m_nDpi) return;
  m_nDpi = dpi;
  // Fonts follow on their next use (GetFontInfo); images are cached per DPI.
  m_bUpdateNeeded = true;
  if (m_pRoot) m_pRoot->NeedUpdate();
  if (m_hWnd != nullptr) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CWindowManagerUI::SetInitSize(int cx, int cy) {
  m_szInitWindowSize = Size{cx, cy};
  if (m_pRoot == nullptr && m_hWnd != nullptr)
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, ScaleByDpi(cx, m_nDpi), ScaleByDpi(cy, m_nDpi),
                   SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

void CWindowManagerUI::SetWindowAttribute(const std::wstring& name, const std::wstring& value) {
  const wchar_t* v = value.c_str();
  if (EqualsNoCase(name, L"size")) {
    Size s = ParseSize(v);
    SetInitSize(s.cx, s.cy);
  } else if (EqualsNoCase(name, L"sizebox")) {
    m_rcSizeBox = ParseRect(v);
  } else if (EqualsNoCase(name, L"caption")) {
    m_rcCaption = ParseRect(v);
  } else if (EqualsNoCase(name, L"roundcorner")) {
    m_szRoundCorner = ParseSize(v);
  } else if (EqualsNoCase(name, L"mininfo")) {
    m_szMinWindow = ParseSize(v);
  } else if (EqualsNoCase(name, L"maxinfo")) {
    m_szMaxWindow = ParseSize(v);
  } else if (EqualsNoCase(name, L"showdirty")) {
    m_bShowUpdateRect = EqualsNoCase(value, L"true");
  } else if (EqualsNoCase(name, L"noactivate")) {
    m_bNoActivate = EqualsNoCase(value, L"true");
  } else if (EqualsNoCase(name, L"opacity")) {
    m_nOpacity = std::min(255, std::max(0, ParseInt(v)));
    if (m_hWnd != nullptr) {
      LONG ex = ::GetWindowLongW(m_hWnd, GWL_EXSTYLE);
      ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, ex | WS_EX_LAYERED);
      ::SetLayeredWindowAttributes(m_hWnd, 0, static_cast<BYTE>(m_nOpacity), LWA_ALPHA);
    }
  } else if (EqualsNoCase(name, L"layeredopacity")) {
    m_nLayeredOpacity = std::min(255, std::max(0, ParseInt(v)));
  } else if (EqualsNoCase(name, L"layeredimage")) {
    m_sLayeredImage = value;
  } else if (EqualsNoCase(name, L"disabledfontcolor")) {
    m_dwDefaultDisabledColor = ParseColor(v);
  } else if (EqualsNoCase(name, L"defaultfontcolor")) {
    m_dwDefaultFontColor = ParseColor(v);
  } else if (EqualsNoCase(name, L"linkfontcolor")) {
    m_dwDefaultLinkFontColor = ParseColor(v);
  } else if (EqualsNoCase(name, L"linkhoverfontcolor")) {
    m_dwDefaultLinkHoverFontColor = ParseColor(v);
  } else if (EqualsNoCase(name, L"selectedcolor")) {
    m_dwDefaultSelectedBkColor = ParseColor(v);
  } else {
    m_mWindowCustomAttrs[name] = value;
  }
}

const wchar_t* CWindowManagerUI::GetWindowCustomAttribute(const std::wstring& name) const {
  auto it = m_mWindowCustomAttrs.find(name);
  return it == m_mWindowCustomAttrs.end() ? nullptr : it->second.c_str();
}

// ---- Fonts ----

void CWindowManagerUI::MeasureFont(TFontInfo& info) {
  if (m_hDcPaint == nullptr) return;
  ScopedSelectObject select(m_hDcPaint, info.hFont.Get());
  ::GetTextMetricsW(m_hDcPaint, &info.tm);
}

namespace {

// A LOGFONT of the system's GUI font with the skin's face, height (96-DPI
// pixels, scaled to `dpi`) and style.
LOGFONTW SkinLogFont(const std::wstring& face, int size, bool bold, bool underline, bool italic,
                     int dpi) {
  LOGFONTW lf = {};
  ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(LOGFONTW), &lf);
  lstrcpynW(lf.lfFaceName, face.c_str(), LF_FACESIZE);  // at most 31 characters
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfHeight = -ScaleByDpi(size, dpi);
  lf.lfWidth = 0;
  if (bold) lf.lfWeight += FW_BOLD;
  lf.lfUnderline = underline ? TRUE : FALSE;
  lf.lfItalic = italic ? TRUE : FALSE;
  return lf;
}

std::unique_ptr<TFontInfo> CreateFontInfo(const std::wstring& face, int size, bool bold,
                                          bool underline, bool italic, int dpi) {
  LOGFONTW lf = SkinLogFont(face, size, bold, underline, italic, dpi);
  HFONT font = ::CreateFontIndirectW(&lf);
  if (font == nullptr) return nullptr;
  std::unique_ptr<TFontInfo> info(new TFontInfo);
  info->hFont.Reset(font);
  info->sFontName = face;
  info->iSize = size;
  info->dpi = dpi;
  info->bBold = bold;
  info->bUnderline = underline;
  info->bItalic = italic;
  return info;
}

// True when every character of the text (controls and blanks aside) has a
// glyph in the font selected into dc.
bool FontShowsText(HDC dc, const wchar_t* text, int length) {
  if (length <= 0) return true;
  std::vector<WORD> glyphs(static_cast<size_t>(length));
  if (::GetGlyphIndicesW(dc, text, length, glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS) ==
      GDI_ERROR)
    return true;  // cannot tell: keep the skin's face
  for (int i = 0; i < length; ++i) {
    const wchar_t c = text[i];
    if (c <= L' ' || (c >= 0xD800 && c <= 0xDFFF)) continue;
    if (glyphs[static_cast<size_t>(i)] == 0xFFFF) return false;
  }
  return true;
}

// A sample of the CJK text the installer shows.
constexpr wchar_t kCjkSample[] = L"安装中文路径";

// The first installed face, among faces that ship with Windows for CJK
// scripts and common free ones, that shows the sample; found once per
// process. Empty when none does.
const std::wstring& CjkFallbackFace(HDC dc) {
  static const std::wstring face = [dc] {
    static const wchar_t* const kFaces[] = {
        L"Microsoft YaHei UI", L"Microsoft YaHei", L"微软雅黑", L"SimSun", L"宋体",
        L"NSimSun", L"Microsoft JhengHei", L"PMingLiU", L"MS UI Gothic", L"Meiryo",
        L"Malgun Gothic", L"WenQuanYi Micro Hei", L"WenQuanYi Zen Hei", L"Noto Sans CJK SC",
        L"Droid Sans Fallback", L"AR PL UMing CN"};
    for (const wchar_t* candidate : kFaces) {
      LOGFONTW lf = SkinLogFont(candidate, 14, false, false, false, kBaseDpi);
      ScopedFont font(::CreateFontIndirectW(&lf));
      if (!font) continue;
      ScopedSelectObject select(dc, font.Get());
      if (FontShowsText(dc, kCjkSample, static_cast<int>(std::wcslen(kCjkSample))))
        return std::wstring(candidate);
    }
    return std::wstring();
  }();
  return face;
}

// Makes the fallback of a font once: a CJK face of the same size and style
// when the font's own face lacks the sample's glyphs.
void PrepareFallback(HDC dc, TFontInfo& info) {
  if (info.bFallbackChecked || dc == nullptr) return;
  info.bFallbackChecked = true;
  {
    ScopedSelectObject select(dc, info.hFont.Get());
    info.bCoversCjk = FontShowsText(dc, kCjkSample, static_cast<int>(std::wcslen(kCjkSample)));
  }
  if (info.bCoversCjk) return;
  const std::wstring& face = CjkFallbackFace(dc);
  if (face.empty()) return;
  LOGFONTW lf = SkinLogFont(face, info.iSize, info.bBold, info.bUnderline, info.bItalic, info.dpi);
  info.hFallback.Reset(::CreateFontIndirectW(&lf));
}

}  // namespace

HFONT CWindowManagerUI::AddFont(int id, const std::wstring& face, int size, bool bold,
                                bool underline, bool italic, bool shared) {
  auto& table = shared ? Shared().fonts : m_mFonts;
  // Other windows may draw with a shared font: the first one stays.
  if (shared && table.count(id)) return AtDpi(table[id].get(), id)->hFont.Get();
  std::unique_ptr<TFontInfo> info = CreateFontInfo(face, size, bold, underline, italic, m_nDpi);
  if (!info) return nullptr;
  MeasureFont(*info);
  HFONT font = info->hFont.Get();
  auto old = table.find(id);
  if (old != table.end()) m_RetiredFonts.push_back(std::move(old->second->hFont));
  table[id] = std::move(info);
  return font;
}

TFontInfo* CWindowManagerUI::AtDpi(TFontInfo* info, int key) {
  if (info == nullptr || info->dpi == m_nDpi) return info;
  auto it = m_mScaledFonts.find(key);
  if (it != m_mScaledFonts.end() && it->second->dpi == m_nDpi &&
      it->second->sFontName == info->sFontName && it->second->iSize == info->iSize)
    return it->second.get();
  std::unique_ptr<TFontInfo> scaled = CreateFontInfo(
      info->sFontName, info->iSize, info->bBold, info->bUnderline, info->bItalic, m_nDpi);
  if (!scaled) return info;
  MeasureFont(*scaled);
  if (it != m_mScaledFonts.end()) {
    m_RetiredFonts.push_back(std::move(it->second->hFont));
    m_RetiredFonts.push_back(std::move(it->second->hFallback));
  }
  TFontInfo* result = scaled.get();
  m_mScaledFonts[key] = std::move(scaled);
  return result;
}

const TFontInfo* CWindowManagerUI::GetFontInfo(int id) {
  if (id >= 0) {
    auto it = m_mFonts.find(id);
    if (it != m_mFonts.end()) {
      TFontInfo& info = *it->second;
      if (info.dpi != m_nDpi) {
        // Made again for the new DPI; the old handles stay alive (SetDpi).
        std::unique_ptr<TFontInfo> scaled = CreateFontInfo(
            info.sFontName, info.iSize, info.bBold, info.bUnderline, info.bItalic, m_nDpi);
        if (scaled) {
          MeasureFont(*scaled);
          m_RetiredFonts.push_back(std::move(info.hFont));
          m_RetiredFonts.push_back(std::move(info.hFallback));
          it->second = std::move(scaled);
        }
      }
      return it->second.get();
    }
    auto shared = Shared().fonts.find(id);
    if (shared != Shared().fonts.end()) {
      if (shared->second->tm.tmHeight == 0) MeasureFont(*shared->second);
      return AtDpi(shared->second.get(), id);
    }
  }
  return GetDefaultFontInfo();
}

HFONT CWindowManagerUI::GetFont(int id) { return GetFontInfo(id)->hFont.Get(); }

HFONT CWindowManagerUI::GetFontForText(int id, const std::wstring& text) {
  auto* info = const_cast<TFontInfo*>(GetFontInfo(id));
  PrepareFallback(m_hDcPaint, *info);
  if (info->bCoversCjk || !info->hFallback || m_hDcPaint == nullptr) return info->hFont.Get();
  ScopedSelectObject select(m_hDcPaint, info->hFont.Get());
  return FontShowsText(m_hDcPaint, text.c_str(), static_cast<int>(text.size()))
             ? info->hFont.Get()
             : info->hFallback.Get();
}

HFONT CWindowManagerUI::GetFontForNative(int id) {
  auto* info = const_cast<TFontInfo*>(GetFontInfo(id));
  PrepareFallback(m_hDcPaint, *info);
  return !info->bCoversCjk && info->hFallback ? info->hFallback.Get() : info->hFont.Get();
}

void CWindowManagerUI::SetDefaultFont(const std::wstring& face, int size, bool bold, bool underline,
                                      bool italic, bool shared) {
  std::unique_ptr<TFontInfo> info = CreateFontInfo(face, size, bold, underline, italic, m_nDpi);
  if (!info) return;
  MeasureFont(*info);
  if (shared) {
    if (!Shared().defaultFont) Shared().defaultFont = std::move(info);
  } else {
    if (m_pDefaultFont) m_RetiredFonts.push_back(std::move(m_pDefaultFont->hFont));
    m_pDefaultFont = std::move(info);
  }
}

const TFontInfo* CWindowManagerUI::GetDefaultFontInfo() {
  if (m_pDefaultFont) {
    if (m_pDefaultFont->dpi != m_nDpi) {
      std::unique_ptr<TFontInfo> scaled =
          CreateFontInfo(m_pDefaultFont->sFontName, m_pDefaultFont->iSize, m_pDefaultFont->bBold,
                         m_pDefaultFont->bUnderline, m_pDefaultFont->bItalic, m_nDpi);
      if (scaled) {
        MeasureFont(*scaled);
        m_RetiredFonts.push_back(std::move(m_pDefaultFont->hFont));
        m_RetiredFonts.push_back(std::move(m_pDefaultFont->hFallback));
        m_pDefaultFont = std::move(scaled);
      }
    }
    return m_pDefaultFont.get();
  }
  if (Shared().defaultFont) return AtDpi(Shared().defaultFont.get(), INT_MIN);
  // The system's GUI font at the skin's scale, made once per window.
  LOGFONTW lf = {};
  ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(LOGFONTW), &lf);
  // Its height is for the system DPI: brought to 96-DPI units first.
  const int height = lf.lfHeight < 0 ? -lf.lfHeight : (lf.lfHeight > 0 ? lf.lfHeight : 12);
  const int size = std::max(1, (height * kBaseDpi + GetSystemDpi() / 2) / GetSystemDpi());
  m_pDefaultFont = CreateFontInfo(lf.lfFaceName, size, lf.lfWeight >= FW_BOLD, false, false, m_nDpi);
  if (!m_pDefaultFont) {
    m_pDefaultFont.reset(new TFontInfo);
    m_pDefaultFont->hFont.Reset(::CreateFontIndirectW(&lf));
    m_pDefaultFont->sFontName = lf.lfFaceName;
    m_pDefaultFont->iSize = size;
    m_pDefaultFont->dpi = m_nDpi;
  }
  MeasureFont(*m_pDefaultFont);
  return m_pDefaultFont.get();
}

// ---- Images ----

namespace {

// The bytes of a skin file or of a module resource of `type`.
bool LoadImageBytes(const std::wstring& name, const std::wstring& type,
                    std::vector<uint8_t>& bytes) {
  if (type.empty()) {
    std::wstring error;
    return CWindowManagerUI::LoadResourceFile(name, bytes, error);
  }
  // A module resource: a numeric id or a name, of the given type.
  HINSTANCE module = CWindowManagerUI::GetResourceDll();
  const wchar_t* id = name.c_str();
  unsigned long number = std::wcstoul(name.c_str(), nullptr, 10);
  if (number > 0 && number < 0x10000) id = MAKEINTRESOURCEW(number);
  HRSRC res = ::FindResourceW(module, id, type.c_str());
  if (res == nullptr) return false;
  HGLOBAL global = ::LoadResource(module, res);
  DWORD size = ::SizeofResource(module, res);
  const uint8_t* data = global ? static_cast<const uint8_t*>(::LockResource(global)) : nullptr;
  if (data == nullptr || size == 0) return false;
  bytes.assign(data, data + size);
  return true;
}

}  // namespace

std::unique_ptr<TImageInfo> CWindowManagerUI::LoadImage(const std::wstring& name,
                                                        const std::wstring& type, DWORD mask,
                                                        bool useMask, int dpi) {
  if (type == L"*COLOR*") {
    DecodedImage one;
    one.width = one.height = 1;
    uint32_t c = ParseColor(name.c_str());
    uint32_t a = c >> 24;
    if (a < 255) {
      c = a << 24 | (((c >> 16) & 0xFF) * a / 255) << 16 | (((c >> 8) & 0xFF) * a / 255) << 8 |
          ((c & 0xFF) * a / 255);
    }
    one.pixels.assign(1, c);
    one.hasAlpha = a < 255;
    auto info = MakeBitmap(one);
    if (info) info->sResType = type;
    return info;
  }
  // Skin files come in variants per scale; module resources only at 1x.
  std::vector<int> order = type.empty() ? ImageVariantOrder(dpi) : std::vector<int>{kBaseDpi};
  if (std::find(order.begin(), order.end(), kBaseDpi) == order.end()) order.push_back(kBaseDpi);
  for (int variant : order) {
    std::vector<uint8_t> bytes;
    if (!LoadImageBytes(ImageVariantName(name, variant), type, bytes)) continue;
    std::unique_ptr<TImageInfo> info;
    int pixelsDpi = variant;
    if (variant == dpi) {
      info = DecodeToBitmap(bytes, useMask, mask);
    } else {
      DecodedImage decoded;
      if (DecodeImage(bytes.data(), bytes.size(), useMask, mask, decoded)) {
        DecodedImage resampled;
        if (ResampleImage(decoded, ScaleImageSide(decoded.width, variant, dpi),
                          ScaleImageSide(decoded.height, variant, dpi), resampled)) {
          decoded = std::move(resampled);
          pixelsDpi = dpi;
        }
        info = MakeBitmap(decoded);
      }
    }
    if (!info && variant != kBaseDpi) continue;
    if (info) {
      info->sResType = type;
      info->dwMask = mask;
      info->dpi = pixelsDpi;
    }
    return info;
  }
  return nullptr;
}

const TImageInfo* CWindowManagerUI::GetImage(const std::wstring& name) {
  const ImageKey key{name, m_nDpi};
  auto it = m_mImages.find(key);
  if (it != m_mImages.end()) return it->second.get();
  auto shared = Shared().images.find(key);
  if (shared != Shared().images.end()) return shared->second.get();
  return nullptr;
}

const TImageInfo* CWindowManagerUI::GetImageEx(const std::wstring& name, const std::wstring& type,
                                               DWORD mask, bool useMask) {
  if (const TImageInfo* image = GetImage(name)) return image;
  if (type.empty() && !useMask) {
    // An image the skin registered (Image element) at another DPI keeps its
    // resource type and mask at this one.
    for (const auto* table : {&m_mImages, &Shared().images}) {
      auto it = table->lower_bound(ImageKey{name, INT_MIN});
      if (it != table->end() && it->first.first == name)
        return AddImage(name, it->second->sResType, it->second->dwMask, it->second->dwMask != 0,
                        false);
    }
  }
  return AddImage(name, type, mask, useMask, false);
}

const TImageInfo* CWindowManagerUI::AddImage(const std::wstring& name, const std::wstring& type,
                                             DWORD mask, bool useMask, bool shared) {
  if (name.empty()) return nullptr;
  auto& table = shared ? Shared().images : m_mImages;
  const ImageKey key{name, m_nDpi};
  auto it = table.find(key);
  if (it != table.end()) return it->second.get();
  std::unique_ptr<TImageInfo> info = LoadImage(name, type, mask, useMask, m_nDpi);
  if (!info) return nullptr;
  const TImageInfo* result = info.get();
  table[key] = std::move(info);
  return result;
}

// ---- Default attribute lists ----

void CWindowManagerUI::AddDefaultAttributeList(const std::wstring& controlName,
                                               const std::wstring& list, bool shared) {
  auto& table = shared ? Shared().defaultAttrs : m_DefaultAttrs;
  for (auto& entry : table) {
    if (EqualsNoCase(entry.first, controlName.c_str())) {
      entry.second = list;
      return;
    }
  }
  table.emplace_back(controlName, list);
}

const wchar_t* CWindowManagerUI::GetDefaultAttributeList(const std::wstring& controlName) const {
  for (const auto& entry : m_DefaultAttrs)
    if (EqualsNoCase(entry.first, controlName.c_str())) return entry.second.c_str();
  for (const auto& entry : Shared().defaultAttrs)
    if (EqualsNoCase(entry.first, controlName.c_str())) return entry.second.c_str();
  return nullptr;
}

// ---- The control tree ----

bool CWindowManagerUI::AttachDialog(CControlUI* root) {
  if (m_pFocus != nullptr) {
    CControlUI* old = m_pFocus;
    m_pFocus = nullptr;
    TEventUI event;
    event.Type = UIEVENT_KILLFOCUS;
    event.pSender = old;
    event.dwTimestamp = ::GetTickCount();
    old->SetFocused(false);
    old->Event(event);
    SendNotify(old, L"killfocus");
  }
  m_pEventHover = nullptr;
  m_pEventClick = nullptr;
  if (m_bMouseCapture) {
    ::ReleaseCapture();
    m_bMouseCapture = false;
  }
  {
    std::lock_guard<std::mutex> lock(m_AsyncLock);
    m_AsyncNotify.clear();
  }
  RemoveAllTimers();
  m_mOptionGroups.clear();
  m_pRoot.reset(root);
  m_bUpdateNeeded = true;
  m_bFirstLayout = true;
  return InitControls(root);
}

bool CWindowManagerUI::InitControls(CControlUI* control, CControlUI* parent) {
  if (control == nullptr) return false;
  control->SetManager(this, parent != nullptr ? parent : control->GetParent(), true);
  return true;
}

void CWindowManagerUI::ReapObjects(CControlUI* control) {
  if (control == nullptr) return;
  if (m_pFocus == control) m_pFocus = nullptr;
  if (m_pEventHover == control) m_pEventHover = nullptr;
  if (m_pEventClick == control) m_pEventClick = nullptr;
  KillTimer(control);
  {
    // A queued notification never carries a control that is gone.
    std::lock_guard<std::mutex> lock(m_AsyncLock);
    m_AsyncNotify.erase(
        std::remove_if(m_AsyncNotify.begin(), m_AsyncNotify.end(),
                       [control](const TNotifyUI& n) { return n.pSender == control; }),
        m_AsyncNotify.end());
  }
  for (auto& group : m_mOptionGroups) {
    auto& v = group.second;
    v.erase(std::remove(v.begin(), v.end(), control), v.end());
  }
}

namespace {
bool FindByName(CControlUI* c, void* data) {
  return c->GetName() == *static_cast<const std::wstring*>(data);
}
bool FindByPoint(CControlUI* c, void* data) {
  const POINT& pt = *static_cast<const POINT*>(data);
  const Rect& r = c->GetPos();
  return c->IsMouseEnabled() && pt.x >= r.left && pt.x < r.right && pt.y >= r.top &&
         pt.y < r.bottom;
}
}  // namespace

CControlUI* CWindowManagerUI::FindControl(const std::wstring& name) const {
  if (!m_pRoot || name.empty()) return nullptr;
  std::wstring key = name;
  return m_pRoot->FindControl(FindByName, &key, false);
}

CControlUI* CWindowManagerUI::FindControl(POINT pt) const {
  if (!m_pRoot) return nullptr;
  return m_pRoot->FindControl(FindByPoint, &pt, true);
}

bool CWindowManagerUI::AddOptionGroup(const std::wstring& group, CControlUI* control) {
  auto& v = m_mOptionGroups[group];
  if (std::find(v.begin(), v.end(), control) != v.end()) return false;
  v.push_back(control);
  return true;
}

const std::vector<CControlUI*>* CWindowManagerUI::GetOptionGroup(const std::wstring& group) const {
  auto it = m_mOptionGroups.find(group);
  return it == m_mOptionGroups.end() ? nullptr : &it->second;
}

void CWindowManagerUI::RemoveOptionGroup(const std::wstring& group, CControlUI* control) {
  auto it = m_mOptionGroups.find(group);
  if (it == m_mOptionGroups.end()) return;
  auto& v = it->second;
  v.erase(std::remove(v.begin(), v.end(), control), v.end());
  if (v.empty()) m_mOptionGroups.erase(it);
}

void CWindowManagerUI::SetFocus(CControlUI* control, bool takeNativeFocus) {
  if (takeNativeFocus && m_hWnd != nullptr && !m_bNoActivate && ::IsWindowVisible(m_hWnd) &&
      ::GetFocus() != m_hWnd)
    ::SetFocus(m_hWnd);
  if (control == m_pFocus) return;
  if (m_pFocus != nullptr) {
    CControlUI* old = m_pFocus;
    m_pFocus = nullptr;
    InvalidateFocusRing(old);
    old->SetFocused(false);
    TEventUI event;
    event.Type = UIEVENT_KILLFOCUS;
    event.pSender = control;
    event.dwTimestamp = ::GetTickCount();
    old->Event(event);
    SendNotify(old, L"killfocus");
  }
  if (control == nullptr || control->GetManager() != this || !control->IsVisible() ||
      !control->IsEnabled())
    return;
  m_pFocus = control;
  control->SetFocused(true);
  InvalidateFocusRing(control);
  TEventUI event;
  event.Type = UIEVENT_SETFOCUS;
  event.pSender = control;
  event.dwTimestamp = ::GetTickCount();
  control->Event(event);
  if (m_pFocus == control) NotifyAccessibleEvent(EVENT_OBJECT_FOCUS, control);
  SendNotify(control, L"setfocus");
}

// ---- Keyboard focus cycle ----

CControlUI* CWindowManagerUI::GetKeyboardControl() const {
  HWND focus = ::GetFocus();
  if (focus != nullptr && m_hWnd != nullptr && focus != m_hWnd && ::IsChild(m_hWnd, focus)) {
    for (CControlUI* c : CollectFocusCandidates(m_pRoot.get())) {
      HWND own = c->GetFocusWindow();
      if (own != nullptr && (own == focus || ::IsChild(own, focus))) return c;
    }
  }
  return m_pFocus;
}

bool CWindowManagerUI::MoveFocus(bool forward) {
  const std::vector<CControlUI*> candidates = CollectFocusCandidates(m_pRoot.get());
  CControlUI* current = GetKeyboardControl();
  int index = -1;
  for (size_t i = 0; i < candidates.size(); ++i)
    if (candidates[i] == current) index = static_cast<int>(i);
  const int next = NextFocusIndex(DescribeFocusCandidates(candidates), index, forward);
  if (next < 0) return false;
  CControlUI* target = candidates[static_cast<size_t>(next)];
  if (target == m_pFocus && target != current) {
    // The skin's focus already sits there while a native window of another
    // control has the keyboard: hand the keyboard back.
    SetFocus(nullptr);
  }
  SetFocus(target);
  return true;
}

// ---- Focus ring ----

int CWindowManagerUI::ScaleFromDefaultDpi(int units) const { return GetScale()(units); }

namespace {
// The ring in 96-DPI units: a line of kRingWidth, kRingGap outside the
// control, with corners rounded by kRingRound.
constexpr int kRingWidth = 2;
constexpr int kRingGap = 2;
constexpr int kRingRound = 8;
constexpr DWORD kRingColor = 0xFF0B3A8F;
}  // namespace

Rect CWindowManagerUI::GetFocusRingRect(const CControlUI* control) const {
  if (control == nullptr) return Rect{};
  const int out = ScaleFromDefaultDpi(kRingGap + kRingWidth);
  Rect r = control->GetPos();
  return Rect{r.left - out, r.top - out, r.right + out, r.bottom + out};
}

void CWindowManagerUI::InvalidateFocusRing(const CControlUI* control) {
  if (control == nullptr || m_hWnd == nullptr) return;
  Invalidate(GetFocusRingRect(control));
}

void CWindowManagerUI::PaintFocusRing(HDC dc, const Rect& rcPaint) {
  CControlUI* control = m_pFocus;
  if (control == nullptr || !control->IsVisible() || !control->AcceptsFocus()) return;
  if (control->GetPos().IsEmpty()) return;
  const Rect ring = GetFocusRingRect(control);
  if (ring.right <= rcPaint.left || ring.left >= rcPaint.right || ring.bottom <= rcPaint.top ||
      ring.top >= rcPaint.bottom)
    return;
  DWORD color = kRingColor;
  if (const wchar_t* skin = GetWindowCustomAttribute(L"focusringcolor")) color = ParseColor(skin);
  const int width = std::max(1, ScaleFromDefaultDpi(kRingWidth));
  const int round = ScaleFromDefaultDpi(kRingRound);
  LOGBRUSH lb = {BS_SOLID, ToColorRef(color), 0};
  ScopedPen pen(::ExtCreatePen(PS_GEOMETRIC | PS_INSIDEFRAME | PS_SOLID, static_cast<DWORD>(width),
                               &lb, 0, nullptr));
  if (!pen) return;
  ScopedSaveDc saved(dc);
  ::IntersectClipRect(dc, rcPaint.left, rcPaint.top, rcPaint.right, rcPaint.bottom);
  ScopedSelectObject selectPen(dc, pen.Get());
  ScopedSelectObject selectBrush(dc, ::GetStockObject(NULL_BRUSH));
  ::RoundRect(dc, ring.left, ring.top, ring.right, ring.bottom, round, round);
}

// ---- Assistive technology ----

namespace {
void CollectAccessible(CControlUI* control, std::vector<CControlUI*>& out) {
  if (control == nullptr) return;
  if (control->GetAccessibleRole() != 0) {
    out.push_back(control);
    return;
  }
  auto* container = static_cast<CContainerUI*>(control->GetInterface(L"IContainer"));
  if (container == nullptr) return;
  for (int i = 0; i < container->GetCount(); ++i) CollectAccessible(container->GetItemAt(i), out);
}
}  // namespace

std::vector<CControlUI*> CWindowManagerUI::GetAccessibleControls() const {
  std::vector<CControlUI*> out;
  CollectAccessible(m_pRoot.get(), out);
  return out;
}

long CWindowManagerUI::GetAccessibleId(CControlUI* control) const {
  if (control == nullptr) return 0;
  const std::vector<CControlUI*> all = GetAccessibleControls();
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i] == control) return static_cast<long>(i + 1);
  return 0;
}

CControlUI* CWindowManagerUI::GetAccessibleControl(long id) const {
  const std::vector<CControlUI*> all = GetAccessibleControls();
  if (id < 1 || static_cast<size_t>(id) > all.size()) return nullptr;
  return all[static_cast<size_t>(id - 1)];
}

bool CWindowManagerUI::PostAccessibleAction(long id) {
  if (m_hWnd == nullptr || GetAccessibleControl(id) == nullptr) return false;
  return ::PostMessageW(m_hWnd, WMU_ACCESSIBLE_ACTION, static_cast<WPARAM>(id), 0) != FALSE;
}

void CWindowManagerUI::NotifyAccessibleEvent(DWORD event, CControlUI* control) {
  if (m_hWnd == nullptr || control == nullptr) return;
  const long id = GetAccessibleId(control);
  if (id != 0) ::NotifyWinEvent(event, m_hWnd, OBJID_CLIENT, id);
}

bool CWindowManagerUI::AnswerGetObject(WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (static_cast<LONG>(lParam) != OBJID_CLIENT || m_hWnd == nullptr) return false;
  if (m_pAccessible == nullptr) m_pAccessible = new CWindowAccessible(this);  // one reference
  const LRESULT answer = ::LresultFromObject(__uuidof(IAccessible), wParam, static_cast<IAccessible*>(m_pAccessible));
  // A thread without COM cannot hand the object out: the system's own
  // description of the window answers instead.
  if (FAILED(static_cast<HRESULT>(answer))) return false;
  result = answer;
  return true;
}

void CWindowManagerUI::DisconnectAccessible() {
  if (m_pAccessible == nullptr) return;
  CWindowAccessible* accessible = m_pAccessible;
  m_pAccessible = nullptr;
  accessible->Disconnect();
  accessible->Release();
}

void CWindowManagerUI::Invalidate(const Rect& rc) {
  if (m_hWnd == nullptr || rc.IsEmpty()) return;
  RECT r = ToRECT(rc);
  ::InvalidateRect(m_hWnd, &r, FALSE);
}

// ---- Notifications ----

void CWindowManagerUI::AddNotifier(INotifyUI* notifier) {
  if (std::find(m_Notifiers.begin(), m_Notifiers.end(), notifier) == m_Notifiers.end())
    m_Notifiers.push_back(notifier);
}

void CWindowManagerUI::RemoveNotifier(INotifyUI* notifier) {
  m_Notifiers.erase(std::remove(m_Notifiers.begin(), m_Notifiers.end(), notifier),
                    m_Notifiers.end());
}

void CWindowManagerUI::SendNotify(CControlUI* sender, const wchar_t* type, WPARAM wParam,
                                  LPARAM lParam, bool async, bool enableRepeat) {
  TNotifyUI msg;
  msg.sType = type ? type : L"";
  msg.pSender = sender;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.ptMouse = m_ptLastMousePos;
  msg.dwTimestamp = ::GetTickCount();
  if (sender != nullptr) msg.sVirtualWnd = sender->GetVirtualWnd();
  if (!async) {
    // A listener may remove itself while being notified: iterate over a copy.
    std::vector<INotifyUI*> listeners = m_Notifiers;
    for (INotifyUI* n : listeners) n->Notify(msg);
    return;
  }
  // The lock covers the queue, the pending flag and the post, so that the
  // window handle cannot be cleared between the check and the post.
  {
    std::lock_guard<std::mutex> lock(m_AsyncLock);
    if (!enableRepeat) {
      for (TNotifyUI& queued : m_AsyncNotify) {
        if (queued.pSender == sender && queued.sType == msg.sType) {
          queued.wParam = wParam;
          queued.lParam = lParam;
          queued.ptMouse = msg.ptMouse;
          queued.dwTimestamp = msg.dwTimestamp;
          return;
        }
      }
    }
    m_AsyncNotify.push_back(msg);
    if (!m_bAsyncPosted && m_hWnd != nullptr) {
      if (::PostMessageW(m_hWnd, WMU_ASYNC_NOTIFY, 0, 0)) m_bAsyncPosted = true;
    }
  }
}

void CWindowManagerUI::DeliverQueuedNotifications() {
  std::vector<TNotifyUI> queue;
  {
    std::lock_guard<std::mutex> lock(m_AsyncLock);
    m_bAsyncPosted = false;
    queue.swap(m_AsyncNotify);
  }
  for (TNotifyUI& msg : queue) {
    std::vector<INotifyUI*> listeners = m_Notifiers;
    for (INotifyUI* n : listeners) n->Notify(msg);
  }
}

// ---- Layout and painting ----

void CWindowManagerUI::LayoutRoot(const Rect& client) {
  if (!m_pRoot) return;
  m_rcLayout = client;
  m_pRoot->SetPos(client, false);
  m_bUpdateNeeded = false;
  if (m_bFirstLayout) {
    m_bFirstLayout = false;
    SendNotify(m_pRoot.get(), L"windowinit");
  }
}

void CWindowManagerUI::PaintRoot(HDC dc, const Rect& client, const Rect& rcPaint) {
  if (!m_pRoot) return;
  if (m_bUpdateNeeded || m_pRoot->IsUpdateNeeded() || !(m_rcLayout == client)) LayoutRoot(client);
  m_pRoot->DoPaint(dc, rcPaint);
  PaintFocusRing(dc, rcPaint);
}

// ---- Message routing ----

void CWindowManagerUI::AddPreMessageFilter(IMessageFilterUI* filter) {
  if (std::find(m_PreMessageFilters.begin(), m_PreMessageFilters.end(), filter) ==
      m_PreMessageFilters.end())
    m_PreMessageFilters.push_back(filter);
}

void CWindowManagerUI::RemovePreMessageFilter(IMessageFilterUI* filter) {
  m_PreMessageFilters.erase(
      std::remove(m_PreMessageFilters.begin(), m_PreMessageFilters.end(), filter),
      m_PreMessageFilters.end());
}

bool CWindowManagerUI::PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  std::vector<IMessageFilterUI*> filters = m_PreMessageFilters;
  for (IMessageFilterUI* filter : filters) {
    bool handled = false;
    LRESULT r = filter->MessageHandler(uMsg, wParam, lParam, handled);
    if (handled) {
      result = r;
      return true;
    }
  }
  return false;
}

bool CWindowManagerUI::TranslateMessage(const MSG* msg) {
  if (msg == nullptr || msg->hwnd == nullptr) return false;
  // Copy: a filter may close a window and so destroy its manager.
  std::vector<CWindowManagerUI*> managers = Managers();
  for (HWND wnd = msg->hwnd; wnd != nullptr;) {
    for (CWindowManagerUI* manager : managers) {
      if (manager->m_hWnd != wnd) continue;
      auto& live = Managers();
      if (std::find(live.begin(), live.end(), manager) == live.end()) continue;
      LRESULT result = 0;
      if (manager->PreMessageHandler(msg->message, msg->wParam, msg->lParam, result)) return true;
      if (msg->message == WM_KEYDOWN && msg->wParam == VK_TAB && ::GetKeyState(VK_CONTROL) >= 0 &&
          ::GetKeyState(VK_MENU) >= 0) {
        // A native child that wants Tab (a multi-line box) keeps it.
        if (msg->hwnd != wnd) {
          MSG copy = *msg;
          const LRESULT code = ::SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam,
                                              reinterpret_cast<LPARAM>(&copy));
          if (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS)) return false;
        }
        manager->MoveFocus(::GetKeyState(VK_SHIFT) >= 0);
        return true;
      }
    }
    if ((::GetWindowLongW(wnd, GWL_STYLE) & WS_CHILD) == 0) break;
    wnd = ::GetParent(wnd);
  }
  return false;
}

namespace {
TEventUI MakeEvent(int type, CControlUI* sender, POINT pt, WPARAM wParam, LPARAM lParam) {
  TEventUI event;
  event.Type = type;
  event.pSender = sender;
  event.ptMouse = pt;
  event.wParam = wParam;
  event.lParam = lParam;
  event.dwTimestamp = ::GetTickCount();
  WORD keys = 0;
  if (::GetKeyState(VK_CONTROL) < 0) keys |= MK_CONTROL;
  if (::GetKeyState(VK_SHIFT) < 0) keys |= MK_SHIFT;
  event.wKeyState = keys;
  return event;
}
POINT PointFromLParam(LPARAM lParam) {
  return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}
}  // namespace

bool CWindowManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (m_hWnd == nullptr) return false;
  switch (uMsg) {
    case WMU_ASYNC_NOTIFY:
      DeliverQueuedNotifications();
      result = 0;
      return true;
    case WM_GETOBJECT:
      return AnswerGetObject(wParam, lParam, result);
    case WMU_ACCESSIBLE_ACTION:
      if (CControlUI* control = GetAccessibleControl(static_cast<long>(wParam)))
        control->DoAccessibleAction();
      result = 0;
      return true;
    case WM_DESTROY:
      // Screen readers may hold the object longer than the controls live.
      DisconnectAccessible();
      return false;
    case WM_ERASEBKGND:
      result = 1;
      return true;
    case WM_PAINT: {
      PAINTSTRUCT ps = {};
      HDC dc = ::BeginPaint(m_hWnd, &ps);
      if (dc != nullptr) {
        RECT client;
        ::GetClientRect(m_hWnd, &client);
        Rect rcPaint = FromRECT(ps.rcPaint);
        // Painted off-screen first, so that the window never shows a half
        // drawn tree.
        ScopedMemoryDc mem(::CreateCompatibleDC(dc));
        ScopedBitmap bmp(::CreateCompatibleBitmap(dc, std::max<LONG>(client.right, 1),
                                                  std::max<LONG>(client.bottom, 1)));
        if (mem && bmp) {
          ScopedSelectObject select(mem.Get(), bmp.Get());
          PaintRoot(mem.Get(), FromRECT(client), rcPaint);
          ::BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
                   ps.rcPaint.bottom - ps.rcPaint.top, mem.Get(), ps.rcPaint.left, ps.rcPaint.top,
                   SRCCOPY);
        } else {
          PaintRoot(dc, FromRECT(client), rcPaint);
        }
        ::EndPaint(m_hWnd, &ps);
      }
      result = 0;
      return true;
    }
    case WM_SIZE:
      if (m_pRoot) {
        m_pRoot->NeedUpdate();
        m_bUpdateNeeded = true;
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
      }
      return false;
    case WM_TIMER: {
      for (const TimerInfo& timer : m_Timers) {
        if (timer.windowId == wParam && !timer.stopped) {
          TEventUI event =
              MakeEvent(UIEVENT_TIMER, timer.control, m_ptLastMousePos, timer.number, lParam);
          timer.control->Event(event);  // may change m_Timers: stop here
          break;
        }
      }
      result = 0;
      return true;
    }
    case WM_MOUSEMOVE: {
      if (!m_bMouseTracking) {
        TRACKMOUSEEVENT tme = {sizeof(tme), TME_LEAVE, m_hWnd, HOVER_DEFAULT};
        m_bMouseTracking = ::TrackMouseEvent(&tme) != FALSE;
      }
      POINT pt = PointFromLParam(lParam);
      m_ptLastMousePos = pt;
      CControlUI* hover = FindControl(pt);
      if (hover != nullptr && hover->GetManager() != this) break;
      if (hover != m_pEventHover && m_pEventHover != nullptr) {
        CControlUI* old = m_pEventHover;
        m_pEventHover = nullptr;
        TEventUI event = MakeEvent(UIEVENT_MOUSELEAVE, old, pt, wParam, lParam);
        old->Event(event);
      }
      if (hover != m_pEventHover && hover != nullptr) {
        m_pEventHover = hover;
        TEventUI event = MakeEvent(UIEVENT_MOUSEENTER, hover, pt, wParam, lParam);
        hover->Event(event);
      }
      CControlUI* target = m_pEventClick != nullptr ? m_pEventClick : m_pEventHover;
      if (target != nullptr) {
        TEventUI event = MakeEvent(UIEVENT_MOUSEMOVE, target, pt, wParam, lParam);
        target->Event(event);
      }
      break;
    }
    case WM_MOUSELEAVE:
      m_bMouseTracking = false;
      if (m_pEventHover != nullptr && m_pEventClick == nullptr) {
        CControlUI* old = m_pEventHover;
        m_pEventHover = nullptr;
        TEventUI event = MakeEvent(UIEVENT_MOUSELEAVE, old, m_ptLastMousePos, wParam, lParam);
        old->Event(event);
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      POINT pt = PointFromLParam(lParam);
      m_ptLastMousePos = pt;
      CControlUI* control = FindControl(pt);
      if (control == nullptr || control->GetManager() != this) break;
      m_pEventClick = control;
      // As in a dialog, a place that takes no focus (the background, a
      // picture, a text) leaves the focus where it was; a part of a control
      // that takes it gives it to that control.
      CControlUI* focusTarget = control;
      while (focusTarget != nullptr && !focusTarget->AcceptsFocus())
        focusTarget = focusTarget->GetParent();
      if (focusTarget != nullptr) focusTarget->SetFocus();
      ::SetCapture(m_hWnd);
      m_bMouseCapture = true;
      if (m_pEventClick == nullptr) break;  // the focus change removed it
      TEventUI event = MakeEvent(uMsg == WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK,
                                 control, pt, wParam, lParam);
      control->Event(event);
      break;
    }
    case WM_LBUTTONUP: {
      POINT pt = PointFromLParam(lParam);
      m_ptLastMousePos = pt;
      if (m_bMouseCapture) {
        m_bMouseCapture = false;
        ::ReleaseCapture();
      }
      CControlUI* control = m_pEventClick;
      m_pEventClick = nullptr;
      if (control == nullptr) break;
      TEventUI event = MakeEvent(UIEVENT_BUTTONUP, control, pt, wParam, lParam);
      control->Event(event);
      break;
    }
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(lParam) != m_hWnd) m_bMouseCapture = false;
      break;
    case WM_CONTEXTMENU: {
      POINT pt = PointFromLParam(lParam);
      ::ScreenToClient(m_hWnd, &pt);
      CControlUI* control = FindControl(pt);
      if (control == nullptr || control->GetManager() != this) break;
      TEventUI event = MakeEvent(UIEVENT_CONTEXTMENU, control, pt, wParam, lParam);
      control->Event(event);
      break;
    }
    case WM_MOUSEWHEEL: {
      POINT pt = PointFromLParam(lParam);
      ::ScreenToClient(m_hWnd, &pt);
      CControlUI* control = FindControl(pt);
      if (control == nullptr || control->GetManager() != this) break;
      int delta = static_cast<short>(HIWORD(wParam));
      TEventUI event = MakeEvent(UIEVENT_SCROLLWHEEL, control, pt,
                                 MAKEWPARAM(delta < 0 ? SB_LINEDOWN : SB_LINEUP, 0), lParam);
      control->Event(event);
      break;
    }
    case WM_SETCURSOR: {
      if (LOWORD(lParam) != HTCLIENT) break;
      ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
      POINT pt;
      ::GetCursorPos(&pt);
      ::ScreenToClient(m_hWnd, &pt);
      CControlUI* control = FindControl(pt);
      if (control == nullptr || control->GetManager() != this) break;
      TEventUI event = MakeEvent(UIEVENT_SETCURSOR, control, pt, wParam, lParam);
      control->Event(event);
      result = TRUE;
      return true;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR: {
      if (m_pFocus == nullptr) break;
      int type =
          uMsg == WM_KEYDOWN ? UIEVENT_KEYDOWN : (uMsg == WM_KEYUP ? UIEVENT_KEYUP : UIEVENT_CHAR);
      TEventUI event = MakeEvent(type, m_pFocus, m_ptLastMousePos, wParam, lParam);
      event.chKey = static_cast<wchar_t>(wParam);
      m_pFocus->Event(event);
      break;
    }
    default:
      break;
  }
  return false;
}

// ---- Control timers ----

bool CWindowManagerUI::SetTimer(CControlUI* control, UINT number, UINT elapse) {
  if (control == nullptr || m_hWnd == nullptr) return false;
  for (TimerInfo& timer : m_Timers) {
    if (timer.control == control && timer.number == number) {
      if (!timer.stopped) return false;
      if (::SetTimer(m_hWnd, timer.windowId, elapse, nullptr) == 0) return false;
      timer.stopped = false;
      return true;
    }
  }
  // Identifiers repeat every 255 starts. They run 1 to 255 rather than 0 to
  // 254: SetTimer reports failure as 0, so a timer 0 could not be told from
  // one that did not start. One that a running timer holds is skipped, so
  // that two running timers never share a window timer.
  UINT id = m_uTimerId;
  for (int tries = 0; tries < 256; ++tries) {
    id = id % 255 + 1;
    bool used = id == LAYEREDUPDATE_TIMERID;
    for (const TimerInfo& timer : m_Timers)
      if (!timer.stopped && timer.windowId == id) used = true;
    if (!used) break;
  }
  if (::SetTimer(m_hWnd, id, elapse, nullptr) == 0) return false;
  m_uTimerId = id;
  m_Timers.push_back(TimerInfo{control, number, id, false});
  return true;
}

bool CWindowManagerUI::KillTimer(CControlUI* control, UINT number) {
  for (TimerInfo& timer : m_Timers) {
    if (timer.control == control && timer.number == number) {
      if (!timer.stopped && m_hWnd != nullptr) ::KillTimer(m_hWnd, timer.windowId);
      timer.stopped = true;
      return true;
    }
  }
  return false;
}

void CWindowManagerUI::KillTimer(CControlUI* control) {
  for (auto it = m_Timers.begin(); it != m_Timers.end();) {
    if (it->control == control) {
      if (!it->stopped && m_hWnd != nullptr) ::KillTimer(m_hWnd, it->windowId);
      it = m_Timers.erase(it);
    } else {
      ++it;
    }
  }
}

void CWindowManagerUI::RemoveAllTimers() {
  for (const TimerInfo& timer : m_Timers)
    if (!timer.stopped && m_hWnd != nullptr) ::KillTimer(m_hWnd, timer.windowId);
  m_Timers.clear();
}

UINT CWindowManagerUI::GetTimerWindowId(CControlUI* control, UINT number) const {
  for (const TimerInfo& timer : m_Timers)
    if (timer.control == control && timer.number == number) return timer.windowId;
  return 0;
}

}  // namespace SkinUI

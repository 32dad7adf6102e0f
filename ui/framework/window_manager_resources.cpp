// CWindowManagerUI, its resource cache: the process-wide resource settings
// through which every skin file is read (folder, archive, resource DLL),
// the language strings, fonts (with their CJK fallback) and images, each
// made once per display scale, and the default attribute lists.
#include "ui/framework/window_manager.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "ui/framework/archive_preload.h"
#include "ui/framework/image_decode.h"
#include "ui/framework/image_scale.h"
#include "ui/framework/markup.h"
#include "ui/framework/window_manager_shared.h"

namespace SkinUI {

namespace {

// Loose files and archive entries larger than this are refused.
constexpr uint64_t kMaxResourceFile = 4194304;

// An image of width x height top-down 32-bit pixels, in the layout of
// DecodedImage::pixels, with *bits at its first pixel; null when the system
// gives no bitmap.
std::unique_ptr<TImageInfo> NewImageBitmap(int width, int height, uint32_t** bits) {
  // *bits is written only on success. On failure the caller's own initial null stays, and null is
  // returned.
  void* memory = nullptr;
  ScopedBitmap bitmap = CreateDib32(nullptr, width, height, DibRows::kTopDown, &memory);
  if (!bitmap) return nullptr;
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
  // The bitmap is sized from width and height, so the copy relies on pixels holding width * height
  // values.
  std::memcpy(bits, decoded.pixels.data(), decoded.pixels.size() * sizeof(uint32_t));
  info->bAlpha = decoded.hasAlpha;
  return info;
}

// Decodes a skin image straight into the bitmap that keeps it: the pixels
// are written once, to the memory the system draws from.
std::unique_ptr<TImageInfo> DecodeToBitmap(const std::vector<uint8_t>& bytes, bool useMask,
                                           DWORD mask) {
  std::unique_ptr<TImageInfo> info;
  // The decoder calls back with the image's size. The callback creates the bitmap then and returns
  // its pixel memory, so pixels are never held in a second buffer.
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

}  // namespace

CWindowManagerUI::SharedState& CWindowManagerUI::Shared() {
  // The state is allocated on first call and never deleted. It stays usable during static
  // destruction at process exit.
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
  // When the returned length fills the buffer, the path may be truncated, so the buffer doubles
  // and the call repeats (260, then 520, and so on). The result keeps its trailing separator, and
  // it is empty on failure or when no separator is found.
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
  // Without a resource DLL, module resources come from the instance.
  return Shared().resourceDll != nullptr ? Shared().resourceDll : Shared().instance;
}

void CWindowManagerUI::SetResourcePath(const std::wstring& path) {
  std::wstring p = path;
  // A separator is appended so names join by plain concatenation: "skin" becomes "skin\\", while
  // "skin/" is kept. An empty path stays empty, so names open relative to the current directory.
  if (!p.empty() && p.back() != L'\\' && p.back() != L'/') p += L'\\';
  Shared().resourcePath = p;
}
const std::wstring& CWindowManagerUI::GetResourcePath() { return Shared().resourcePath; }

void CWindowManagerUI::SetResourceArchive(const uint8_t* bytes, size_t size) {
  SharedState& s = Shared();
  // Once a memory archive is set, later buffers are ignored. The name "membuffer" marks this mode.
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
  // The same name and mode reopen nothing. With keepOpen false, nothing opens now, and each read
  // opens the file by itself.
  if (s.archiveName == name && s.keepOpen == keepOpen) return;
  s.archive.reset();
  s.archiveName = name;
  s.keepOpen = keepOpen;
  if (keepOpen && s.format7z) s.archive = C7zArchive::OpenFromFile(s.resourcePath + name);
}

bool CWindowManagerUI::TakePreloadedArchive(const uint8_t* bytes, size_t size) {
  SharedState& s = Shared();
  // The preload is refused when a memory archive is already set or the format is not 7z. It also
  // fails when no preload exists for this buffer or Take fails, and settings then stay unchanged.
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
  // bytes is cleared first, so every failure leaves it empty, with error holding the reason. An
  // empty archive name reads loose files under the resource path, and any other name reads from
  // the archive.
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
    // A zero or negative size, which includes an _ftelli64 failure, is refused.
    if (size <= 0) {
      error = L"File is empty";
      return false;
    }
    // The size limit is checked before any allocation.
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
  // An archive not kept open is opened for this read only and closed when once goes out of scope.
  // A kept-open archive that failed to open is not retried here.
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

// Only the resource settings are reset. Language strings, fonts, images, default attributes and
// the instance are left as they are.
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
  // Adding an existing id replaces its text.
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
  // Resource settings and language strings are not touched here.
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
  // A null name is read as an empty one.
  if (!CWindowManagerUI::LoadResourceFile(name ? name : L"", bytes, error)) {
    SetError(error.c_str());
    return false;
  }
  return LoadFromMem(bytes.data(), bytes.size(), encoding);
}

// ---- Fonts ----

void CWindowManagerUI::MeasureFont(TFontInfo& info) {
  // Without a paint DC, tm stays as it is. GetFontInfo later measures shared fonts whose tmHeight
  // is still 0.
  if (m_hDcPaint == nullptr) return;
  ScopedSelectObject select(m_hDcPaint, info.hFont.Get());
  ::GetTextMetricsW(m_hDcPaint, &info.tm);
}

namespace {

// A LOGFONT of the system's GUI font with the skin's face, height (96-DPI
// pixels, scaled to `dpi`) and style.
LOGFONTW SkinLogFont(const std::wstring& face, int size, bool bold, bool underline, bool italic,
                     int dpi) {
  // Starting from the stock GUI font keeps its other fields, such as quality and pitch, for every
  // skin font.
  LOGFONTW lf = {};
  ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(LOGFONTW), &lf);
  lstrcpynW(lf.lfFaceName, face.c_str(), LF_FACESIZE);  // at most 31 characters
  lf.lfCharSet = DEFAULT_CHARSET;
  // A negative height asks GDI for the character height rather than the cell height.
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
  // Empty text counts as shown.
  if (length <= 0) return true;
  std::vector<WORD> glyphs(static_cast<size_t>(length));
  if (::GetGlyphIndicesW(dc, text, length, glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS) ==
      GDI_ERROR)
    return true;  // cannot tell: keep the skin's face
  for (int i = 0; i < length; ++i) {
    const wchar_t c = text[i];
    // Control characters, the space and surrogate halves are skipped, since GetGlyphIndicesW
    // judges each UTF-16 unit alone.
    if (c <= L' ' || (c >= 0xD800 && c <= 0xDFFF)) continue;
    // With GGI_MARK_NONEXISTING_GLYPHS, 0xFFFF marks a character the font has no glyph for.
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
  // The function-local static runs its lambda once per process, with the first dc passed. Later
  // calls return that result whatever dc they pass.
  static const std::wstring face = [dc] {
    static const wchar_t* const kFaces[] = {
        L"Microsoft YaHei UI", L"Microsoft YaHei", L"微软雅黑", L"SimSun", L"宋体",
        L"NSimSun", L"Microsoft JhengHei", L"PMingLiU", L"MS UI Gothic", L"Meiryo",
        L"Malgun Gothic", L"WenQuanYi Micro Hei", L"WenQuanYi Zen Hei", L"Noto Sans CJK SC",
        L"Droid Sans Fallback", L"AR PL UMing CN"};
    for (const wchar_t* candidate : kFaces) {
      // Each candidate is tried at one fixed size at base DPI, since only glyph coverage is being
      // tested.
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
  // The check runs once per font. A null dc leaves it unchecked, so a later call with a DC still
  // performs it.
  if (info.bFallbackChecked || dc == nullptr) return;
  info.bFallbackChecked = true;
  {
    ScopedSelectObject select(dc, info.hFont.Get());
    info.bCoversCjk = FontShowsText(dc, kCjkSample, static_cast<int>(std::wcslen(kCjkSample)));
  }
  // A face that shows the sample gets no fallback, and hFallback stays empty.
  if (info.bCoversCjk) return;
  const std::wstring& face = CjkFallbackFace(dc);
  if (face.empty()) return;
  // The fallback copies size, style and DPI so it can stand in for the font on the same text.
  LOGFONTW lf = SkinLogFont(face, info.iSize, info.bBold, info.bUnderline, info.bItalic, info.dpi);
  info.hFallback.Reset(::CreateFontIndirectW(&lf));
}

}  // namespace

HFONT CWindowManagerUI::AddFont(int id, const std::wstring& face, int size, bool bold,
                                bool underline, bool italic, bool shared) {
  // A shared font goes into the process-wide table, and any other font into this window's table.
  auto& table = shared ? Shared().fonts : m_mFonts;
  // Other windows may draw with a shared font: the first one stays.
  if (shared && table.count(id)) return AtDpi(table[id].get(), id)->hFont.Get();
  std::unique_ptr<TFontInfo> info = CreateFontInfo(face, size, bold, underline, italic, m_nDpi);
  if (!info) return nullptr;
  MeasureFont(*info);
  HFONT font = info->hFont.Get();
  auto old = table.find(id);
  // A replaced window font's handle moves to m_RetiredFonts instead of being freed. The HFONT
  // returned earlier for that id stays valid.
  if (old != table.end()) m_RetiredFonts.push_back(std::move(old->second->hFont));
  table[id] = std::move(info);
  return font;
}

TFontInfo* CWindowManagerUI::AtDpi(TFontInfo* info, int key) {
  // A font already at this DPI is returned as is. Otherwise a per-window copy is kept in
  // m_mScaledFonts under key and reused while its DPI, face and size still match, so the shared
  // original is never changed.
  if (info == nullptr || info->dpi == m_nDpi) return info;
  auto it = m_mScaledFonts.find(key);
  if (it != m_mScaledFonts.end() && it->second->dpi == m_nDpi &&
      it->second->sFontName == info->sFontName && it->second->iSize == info->iSize)
    return it->second.get();
  std::unique_ptr<TFontInfo> scaled = CreateFontInfo(
      info->sFontName, info->iSize, info->bBold, info->bUnderline, info->bItalic, m_nDpi);
  if (!scaled) return info;
  MeasureFont(*scaled);
  // A stale scaled copy hands its font and fallback handles to m_RetiredFonts before it is
  // replaced.
  if (it != m_mScaledFonts.end()) {
    m_RetiredFonts.push_back(std::move(it->second->hFont));
    m_RetiredFonts.push_back(std::move(it->second->hFallback));
  }
  TFontInfo* result = scaled.get();
  m_mScaledFonts[key] = std::move(scaled);
  return result;
}

const TFontInfo* CWindowManagerUI::GetFontInfo(int id) {
  // Negative ids go straight to the default font.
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
      // A shared font added while no paint DC existed has tmHeight 0. It is measured on its first
      // lookup here.
      if (shared->second->tm.tmHeight == 0) MeasureFont(*shared->second);
      return AtDpi(shared->second.get(), id);
    }
  }
  // An unknown id falls back to the default font.
  return GetDefaultFontInfo();
}

HFONT CWindowManagerUI::GetFont(int id) { return GetFontInfo(id)->hFont.Get(); }

HFONT CWindowManagerUI::GetFontForText(int id, const std::wstring& text) {
  auto* info = const_cast<TFontInfo*>(GetFontInfo(id));
  PrepareFallback(m_hDcPaint, *info);
  // The fallback is chosen only when the font lacks the CJK sample, a fallback exists and this
  // text has a character missing from the font.
  if (info->bCoversCjk || !info->hFallback || m_hDcPaint == nullptr) return info->hFont.Get();
  ScopedSelectObject select(m_hDcPaint, info->hFont.Get());
  return FontShowsText(m_hDcPaint, text.c_str(), static_cast<int>(text.size()))
             ? info->hFont.Get()
             : info->hFallback.Get();
}

HFONT CWindowManagerUI::GetFontForNative(int id) {
  auto* info = const_cast<TFontInfo*>(GetFontInfo(id));
  PrepareFallback(m_hDcPaint, *info);
  // A native control receives one font for all its text. The fallback is chosen whenever the font
  // lacks the sample and a fallback exists.
  return !info->bCoversCjk && info->hFallback ? info->hFallback.Get() : info->hFont.Get();
}

void CWindowManagerUI::SetDefaultFont(const std::wstring& face, int size, bool bold, bool underline,
                                      bool italic, bool shared) {
  std::unique_ptr<TFontInfo> info = CreateFontInfo(face, size, bold, underline, italic, m_nDpi);
  if (!info) return;
  MeasureFont(*info);
  if (shared) {
    // The first shared default font is kept, and later ones are discarded.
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
  // INT_MIN is the m_mScaledFonts key for the scaled copy of the shared default font.
  if (Shared().defaultFont) return AtDpi(Shared().defaultFont.get(), INT_MIN);
  // The system's GUI font at the skin's scale, made once per window.
  LOGFONTW lf = {};
  ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof(LOGFONTW), &lf);
  // Its height is for the system DPI: brought to 96-DPI units first.
  const int height = lf.lfHeight < 0 ? -lf.lfHeight : (lf.lfHeight > 0 ? lf.lfHeight : 12);
  // Rounds to the nearest unit. With kBaseDpi at 96, height 16 at system DPI 120 gives (16*96 +
  // 60) / 120 = 1596 / 120 = 13.
  const int size = std::max(1, (height * kBaseDpi + GetSystemDpi() / 2) / GetSystemDpi());
  m_pDefaultFont = CreateFontInfo(lf.lfFaceName, size, lf.lfWeight >= FW_BOLD, false, false, m_nDpi);
  // If creation fails, the stock LOGFONT is used unchanged, still recorded with the computed size
  // and the current DPI.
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
  // An empty type reads a skin file through the resource settings, and the error text is
  // discarded.
  if (type.empty()) {
    std::wstring error;
    return CWindowManagerUI::LoadResourceFile(name, bytes, error);
  }
  // A module resource: a numeric id or a name, of the given type.
  HINSTANCE module = CWindowManagerUI::GetResourceDll();
  const wchar_t* id = name.c_str();
  unsigned long number = std::wcstoul(name.c_str(), nullptr, 10);
  // Names that parse to 1..65535 become integer resource ids: "101" becomes MAKEINTRESOURCEW(101),
  // while "abc" parses to 0 and is looked up by name.
  if (number > 0 && number < 0x10000) id = MAKEINTRESOURCEW(number);
  HRSRC res = ::FindResourceW(module, id, type.c_str());
  if (res == nullptr) return false;
  HGLOBAL global = ::LoadResource(module, res);
  DWORD size = ::SizeofResource(module, res);
  const uint8_t* data = global ? static_cast<const uint8_t*>(::LockResource(global)) : nullptr;
  if (data == nullptr || size == 0) return false;
  // The locked resource memory belongs to the module, so it is copied into bytes.
  bytes.assign(data, data + size);
  return true;
}

}  // namespace

std::unique_ptr<TImageInfo> CWindowManagerUI::LoadImage(const std::wstring& name,
                                                        const std::wstring& type, DWORD mask,
                                                        bool useMask, int dpi) {
  // For "*COLOR*" the name is a color, and the image is one pixel of it.
  if (type == L"*COLOR*") {
    DecodedImage one;
    one.width = one.height = 1;
    uint32_t c = ParseColor(name.c_str());
    uint32_t a = c >> 24;
    if (a < 255) {
      // Color channels are premultiplied by alpha: with alpha 128, a red of 255 becomes 255 * 128
      // / 255 = 128. An opaque color is kept as it is.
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
  // The base-DPI variant is always among the choices, added last if the order lacks it.
  if (std::find(order.begin(), order.end(), kBaseDpi) == order.end()) order.push_back(kBaseDpi);
  for (int variant : order) {
    std::vector<uint8_t> bytes;
    if (!LoadImageBytes(ImageVariantName(name, variant), type, bytes)) continue;
    std::unique_ptr<TImageInfo> info;
    int pixelsDpi = variant;
    // A variant at the exact DPI decodes straight into its bitmap. Any other variant is decoded,
    // resampled to this DPI, then copied into a bitmap.
    if (variant == dpi) {
      info = DecodeToBitmap(bytes, useMask, mask);
    } else {
      DecodedImage decoded;
      if (DecodeImage(bytes.data(), bytes.size(), useMask, mask, decoded)) {
        DecodedImage resampled;
        if (ResampleImage(decoded, ScaleImageSide(decoded.width, variant, dpi),
                          ScaleImageSide(decoded.height, variant, dpi), resampled)) {
          decoded = std::move(resampled);
          // If resampling fails, the pixels keep the variant's scale, and dpi records that scale.
          pixelsDpi = dpi;
        }
        info = MakeBitmap(decoded);
      }
    }
    // A variant that is missing or fails to decode is skipped, except the base variant. A failed
    // decode there ends the search with null.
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
  // Lookups use the current DPI only, checking this window's table before the shared one.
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
      // Keys order by name and then DPI, so lower_bound with INT_MIN finds the first entry of this
      // name at any DPI.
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
  // An image already present at this DPI is reused. Failed loads are not stored, so they are
  // retried on every call.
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
  // Names match case-insensitively. An existing entry is replaced in place, and a new one goes to
  // the end.
  for (auto& entry : table) {
    if (EqualsNoCase(entry.first, controlName.c_str())) {
      entry.second = list;
      return;
    }
  }
  table.emplace_back(controlName, list);
}

const wchar_t* CWindowManagerUI::GetDefaultAttributeList(const std::wstring& controlName) const {
  // This window's list is searched before the shared one, so a window's entry hides a shared entry
  // with the same name.
  for (const auto& entry : m_DefaultAttrs)
    if (EqualsNoCase(entry.first, controlName.c_str())) return entry.second.c_str();
  for (const auto& entry : Shared().defaultAttrs)
    if (EqualsNoCase(entry.first, controlName.c_str())) return entry.second.c_str();
  return nullptr;
}

}  // namespace SkinUI

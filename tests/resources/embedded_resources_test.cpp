// The resources that quillon_add_installer_resources embeds, read back from
// this program's own image the way the installer reads them.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

extern "C" {
#include <7z.h>
#include <7zCrc.h>
}

#include "resource_ids.h"

namespace {

// A view of a resource as it lies in this module's image; data stays null and size zero when the
// lookup or load fails.
struct ResourceBytes {
  const unsigned char* data = nullptr;
  size_t size = 0;
};

// Searches the running executable itself (null module handle) and returns a pointer into its
// mapped image, not a copy; callers test data against null before using size.
ResourceBytes FindOwnResource(const wchar_t* name, const wchar_t* type) {
  ResourceBytes bytes;
  HRSRC info = ::FindResourceW(nullptr, name, type);
  if (info == nullptr) return bytes;
  HGLOBAL loaded = ::LoadResource(nullptr, info);
  if (loaded == nullptr) return bytes;
  bytes.data = static_cast<const unsigned char*>(::LockResource(loaded));
  // The size comes from the resource info handle, since the locked pointer carries no length.
  bytes.size = ::SizeofResource(nullptr, info);
  return bytes;
}

// Reads the whole file in 64 KiB chunks; a file that cannot be opened gives an empty vector, just
// like an empty file, so callers assert non-empty.
std::vector<unsigned char> ReadFileBytes(const wchar_t* path) {
  std::vector<unsigned char> bytes;
  FILE* f = _wfopen(path, L"rb");
  if (f == nullptr) return bytes;
  unsigned char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(f);
  return bytes;
}

// The 7z archive in memory, read with the LZMA SDK as the skin loader does.
class SevenZipInMemory {
 public:
  // Chains the SDK's look-ahead reader onto m_stream, whose Read and Seek callbacks walk m_data
  // through m_pos, then opens the archive database at once; the outcome is only visible through
  // IsOpen. Because m_stream.owner holds this, the object must stay at one address while the
  // archive is in use.
  SevenZipInMemory(const unsigned char* data, size_t size) : m_data(data), m_size(size) {
    // The SDK's CRC table is process-wide and needed before any open; the function-local static
    // runs CrcGenerateTable once, however many archives are built.
    static bool crcReady = [] {
      CrcGenerateTable();
      return true;
    }();
    (void)crcReady;
    m_stream.vt.Read = &SevenZipInMemory::Read;
    m_stream.vt.Seek = &SevenZipInMemory::Seek;
    m_stream.owner = this;
    m_look.buf = static_cast<Byte*>(std::malloc(kLookSize));
    m_look.bufSize = kLookSize;
    m_look.realStream = &m_stream.vt;
    LookToRead2_CreateVTable(&m_look, False);
    // Resets the look-ahead buffer to empty so the first read goes to m_stream.
    LookToRead2_INIT(&m_look);
    SzArEx_Init(&m_db);
    m_open = SzArEx_Open(&m_db, &m_look.vt, &kAlloc, &kAlloc) == SZ_OK;
  }
  ~SevenZipInMemory() {
    // m_cache is allocated by SzArEx_Extract and reused across entries, so it is released here
    // with the same allocator before the database.
    if (m_cache != nullptr) ISzAlloc_Free(&kAlloc, m_cache);
    SzArEx_Free(&m_db, &kAlloc);
    std::free(m_look.buf);
  }

  bool IsOpen() const { return m_open; }

  // Name -> content of every file entry, names exactly as stored.
  std::map<std::wstring, std::string> ExtractAll() {
    std::map<std::wstring, std::string> files;
    for (UInt32 i = 0; i < m_db.NumFiles; ++i) {
      if (SzArEx_IsDir(&m_db, i)) continue;
      // The first call, with a null buffer, returns the length in UTF-16 units including the
      // terminating zero; the second fills the buffer.
      std::vector<UInt16> name(SzArEx_GetFileNameUtf16(&m_db, i, nullptr));
      SzArEx_GetFileNameUtf16(&m_db, i, name.data());
      // Drops the terminating zero; each UInt16 unit becomes one wchar_t, which is 16 bits on
      // Windows.
      std::wstring wideName(name.begin(), name.end() - 1);
      size_t offset = 0, processed = 0;
      // m_blockIndex, m_cache and m_cacheSize carry over between entries, so entries of one solid
      // block are decompressed once; offset and processed locate this entry inside m_cache.
      if (SzArEx_Extract(&m_db, &m_look.vt, i, &m_blockIndex, &m_cache, &m_cacheSize, &offset,
                         &processed, &kAlloc, &kAlloc) != SZ_OK) {
        // A failed entry is a non-fatal failure and is left out of the map, so later lookups of it
        // also report it missing.
        ADD_FAILURE() << "cannot extract entry " << i;
        continue;
      }
      files[wideName] = std::string(reinterpret_cast<const char*>(m_cache) + offset, processed);
    }
    return files;
  }

 private:
  // Size of the look-ahead buffer, 16 KiB.
  static constexpr size_t kLookSize = 1 << 14;
  // vt is the first member, so the stream pointer the SDK hands to Read and Seek can be cast back
  // to MemoryStream to reach owner.
  struct MemoryStream {
    ISeekInStream vt;
    SevenZipInMemory* owner;
  };

  static SRes Read(ISeekInStreamPtr p, void* buf, size_t* size) {
    SevenZipInMemory* self = reinterpret_cast<const MemoryStream*>(p)->owner;
    // Reads are clamped to the bytes left; at the end n is 0, which the SDK takes as end of
    // stream.
    const size_t n = std::min(*size, self->m_size - self->m_pos);
    std::memcpy(buf, self->m_data + self->m_pos, n);
    self->m_pos += n;
    *size = n;
    return SZ_OK;
  }
  static SRes Seek(ISeekInStreamPtr p, Int64* pos, ESzSeek origin) {
    SevenZipInMemory* self = reinterpret_cast<const MemoryStream*>(p)->owner;
    // Example: with 1000 bytes, SZ_SEEK_END and *pos of -32 give base 1000 and target 968.
    Int64 base = origin == SZ_SEEK_SET   ? 0
                 : origin == SZ_SEEK_CUR ? Int64(self->m_pos)
                                         : Int64(self->m_size);
    const Int64 target = base + *pos;
    // A target before the start or past the end fails; exactly at the end is allowed.
    if (target < 0 || target > Int64(self->m_size)) return SZ_ERROR_READ;
    self->m_pos = size_t(target);
    *pos = target;
    return SZ_OK;
  }
  // Zero-byte requests get null.
  static void* Alloc(ISzAllocPtr, size_t size) { return size == 0 ? nullptr : std::malloc(size); }
  static void Free(ISzAllocPtr, void* address) { std::free(address); }
  static const ISzAlloc kAlloc;

  const unsigned char* m_data;
  size_t m_size;
  size_t m_pos = 0;
  MemoryStream m_stream{};
  CLookToRead2 m_look{};
  CSzArEx m_db{};
  bool m_open = false;
  // 0xFFFFFFFF tells SzArEx_Extract that no block is cached yet.
  UInt32 m_blockIndex = 0xFFFFFFFF;
  Byte* m_cache = nullptr;
  size_t m_cacheSize = 0;
};

const ISzAlloc SevenZipInMemory::kAlloc = {&SevenZipInMemory::Alloc, &SevenZipInMemory::Free};

// Lower-cases each character with towlower, so archive names can be matched regardless of case.
std::wstring Lower(std::wstring text) {
  for (auto& c : text) c = wchar_t(std::towlower(c));
  return text;
}

// Copies byte by byte into wide characters, which is only correct for ASCII; the image regex
// admits only ASCII characters.
std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Every file of the skin archive embedded in this test program.
void ExtractEmbeddedSkin(std::map<std::wstring, std::string>* files) {
  const ResourceBytes skin =
      FindOwnResource(MAKEINTRESOURCEW(IDR_SKIN_ARCHIVE), QUILLON_SKIN_RESOURCE_TYPE);
  // An ASSERT here returns from this helper only, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // stop their test.
  ASSERT_NE(skin.data, nullptr);
  SevenZipInMemory archive(skin.data, skin.size);
  ASSERT_TRUE(archive.IsOpen());
  *files = archive.ExtractAll();
}

// Checks that the resource begins with the 7z signature and equals, byte for byte, the archive the
// build wrote at QUILLON_SKIN_ARCHIVE_PATH.
TEST(EmbeddedResources, SkinArchiveIsTheBuiltSevenZipArchive) {
  const ResourceBytes skin =
      FindOwnResource(MAKEINTRESOURCEW(IDR_SKIN_ARCHIVE), QUILLON_SKIN_RESOURCE_TYPE);
  ASSERT_NE(skin.data, nullptr);
  // More than 32 bytes covers the fixed 7z start header, so the signature comparison stays in
  // bounds.
  ASSERT_GT(skin.size, 32u);
  const unsigned char signature[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
  EXPECT_EQ(std::memcmp(skin.data, signature, sizeof(signature)), 0);

  const std::vector<unsigned char> built = ReadFileBytes(QUILLON_SKIN_ARCHIVE_PATH);
  ASSERT_FALSE(built.empty());
  // Sizes are compared first so memcmp never reads past either buffer.
  ASSERT_EQ(skin.size, built.size());
  EXPECT_EQ(std::memcmp(skin.data, built.data(), built.size()), 0);
}

TEST(EmbeddedResources, SkinArchiveHoldsEveryWindowAndEveryImageItNames) {
  std::map<std::wstring, std::string> files;
  ASSERT_NO_FATAL_FAILURE(ExtractEmbeddedSkin(&files));

  std::map<std::wstring, const std::string*> byName;  // lower case, "\" separators
  for (const auto& f : files) {
    // Archive names must use backslashes; byName keys are lower-cased so skin references can
    // differ in case from the stored names.
    EXPECT_EQ(f.first.find(L'/'), std::wstring::npos) << "stored with /";
    byName[Lower(f.first)] = &f.second;
  }
  const wchar_t* windows[] = {
      L"MainWnd.xml",       L"MessageBox1Wnd.xml",      L"MessageBox2Wnd.xml",
      L"NetworkTipWnd.xml", L"InstalledPathTipWnd.xml", L"exitTipWnd.xml"};
  // The window files themselves are looked up with their exact stored case.
  for (const wchar_t* name : windows) EXPECT_EQ(files.count(name), 1u) << name;

  const std::string& main = files.at(L"MainWnd.xml");
  EXPECT_NE(main.find("<Window size=\"600,400\""), std::string::npos);

  // Every image file a skin names (the frames of a sequence pattern included)
  // is in the archive and decodes as the framework's PNG decoder sees it.
  const std::regex image(R"(res[\\/][A-Za-z0-9_\\/%.]+\.png)");
  // Only the first sequencecount in each window is read, and it applies to every pattern in that
  // window.
  const std::regex count(R"re(sequencecount="(\d+)")re");
  std::set<std::wstring> named;
  for (const wchar_t* window : windows) {
    const std::string& xml = files.at(window);
    std::smatch m;
    // With no sequencecount, frames is 0, so any pattern in that window fails the assertion below.
    const int frames = std::regex_search(xml, m, count) ? std::atoi(m[1].str().c_str()) : 0;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), image);
         it != std::sregex_iterator(); ++it) {
      std::wstring path = Widen(it->str());
      // Forward slashes matched by the regex become backslashes to agree with the stored names.
      for (auto& c : path) c = c == L'/' ? L'\\' : c;
      // "%.3d" marks a three-digit frame number. Example: res\mainWnd\installBtnAnimate\%.3d.png
      // with 25 frames expands to ...\000.png through ...\024.png; pattern + 4 skips the four
      // characters of the marker.
      const size_t pattern = path.find(L"%.3d");
      if (pattern == std::wstring::npos) {
        named.insert(path);
        continue;
      }
      // A fatal assertion, so a wrong count ends the whole test rather than just this path.
      ASSERT_EQ(frames, 25) << "frame count of " << it->str();
      for (int i = 0; i < frames; ++i) {
        wchar_t number[8];
        swprintf(number, 8, L"%03d", i);
        named.insert(path.substr(0, pattern) + number + path.substr(pattern + 4));
      }
    }
  }
  // Guards against the regex silently matching nothing, which would let the loop below pass
  // vacuously.
  EXPECT_GT(named.size(), 50u);
  for (const std::wstring& path : named) {
    const auto found = byName.find(Lower(path));
    if (found == byName.end()) {
      ADD_FAILURE() << "missing image " << std::string(path.begin(), path.end());
      continue;
    }
    int w = 0, h = 0, channels = 0;
    // Decodes the full image into four channels rather than just the header, so a corrupt PNG body
    // also fails.
    unsigned char* pixels =
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(found->second->data()),
                              int(found->second->size()), &w, &h, &channels, 4);
    EXPECT_NE(pixels, nullptr) << std::string(path.begin(), path.end());
    stbi_image_free(pixels);
  }
}

// Reads only the PNG header through stbi_info_from_memory, with names in exact stored case, so
// this also checks the case of each name.
TEST(EmbeddedResources, ImageSizesFitTheLayout) {
  std::map<std::wstring, std::string> files;
  ASSERT_NO_FATAL_FAILURE(ExtractEmbeddedSkin(&files));
  struct Case {
    const wchar_t* name;
    int width, height;
  };
  const Case cases[] = {
      {L"res\\mainWnd\\bg1.png", 600, 400},
      {L"res\\mainWnd\\bg4.png", 600, 400},
      {L"res\\mainWnd\\installBtn1.png", 200, 46},
      {L"res\\mainWnd\\installBtn3.png", 200, 46},
      {L"res\\mainWnd\\experienceBtn2.png", 200, 46},
      {L"res\\mainWnd\\installPrg1.png", 520, 8},
      {L"res\\mainWnd\\installPrg2.png", 520, 8},
      {L"res\\mainWnd\\finished.png", 80, 80},
      {L"res\\mainWnd\\chDirBtn1.png", 81, 32},
      {L"res\\common\\minbtn1.png", 24, 24},
      {L"res\\common\\closebtn3.png", 24, 24},
      {L"res\\mainWnd\\installBtnAnimate\\000.png", 200, 200},
      {L"res\\mainWnd\\installBtnAnimate\\024.png", 200, 200},
  };
  for (const auto& c : cases) {
    const auto found = files.find(c.name);
    ASSERT_NE(found, files.end()) << std::string(c.name, c.name + wcslen(c.name));
    int w = 0, h = 0, channels = 0;
    ASSERT_TRUE(stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(found->second.data()),
                                      int(found->second.size()), &w, &h, &channels));
    EXPECT_EQ(w, c.width) << std::string(c.name, c.name + wcslen(c.name));
    EXPECT_EQ(h, c.height) << std::string(c.name, c.name + wcslen(c.name));
  }
}

// The controls and texts that the installer's windows look up or show, per
// skin file; and the optional controls whose presence would change the
// installer's behaviour, which this skin leaves out.
TEST(EmbeddedResources, SkinFilesCarryTheControlsTheWindowsLookUp) {
  std::map<std::wstring, std::string> files;
  ASSERT_NO_FATAL_FAILURE(ExtractEmbeddedSkin(&files));
  struct Case {
    const wchar_t* file;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // Shadow and corner attributes every skin file must carry, checked in addition to each file's
  // own snippets.
  const std::vector<std::string> kShadow = {"showshadow=\"true\"",       "shadowsize=\"6\"",
                                            "shadowsharpness=\"10\"",    "shadowposition=\"1,1\"",
                                            "shadowcolor=\"#26003B76\"", "roundcorner=\"1,0\""};
  const Case cases[] = {
      {L"MainWnd.xml",
       {"<Window size=\"600,400\" caption=\"0,0,0,35\"",
        "shadowdarkness=\"20\"",
        "name=\"winCtn\" bkimage=\"res\\mainWnd\\bg1.png\"",
        "name=\"titleTabLt\" width=\"200\"",
        "name=\"mainTabLt\"",
        "name=\"defaultInstallBtn\" accname=\"立即安装\" width=\"200\" height=\"46\"",
        "name=\"customeBtn\"",
        "text=\"自定义安装\"",
        "name=\"treatyCb\"",
        "text=\"《用户许可协议》\"",
        "name=\"tipLbl\" height=\"20\" visible=\"false\"",
        "name=\"backBtn\"",
        "name=\"installDirEdit\" accname=\"安装路径\" width=\"340\"",
        "name=\"chDirBtn\" accname=\"浏览\" width=\"81\"",
        "name=\"createDSCb\" width=\"138\" selected=\"true\" "
        "text=\"创建桌面快捷方式\"",
        "name=\"createQSCb\" width=\"138\" selected=\"true\" text=\"添加到快速启动栏\"",
        "name=\"customeInstallBtn\" accname=\"立即安装\" width=\"200\" height=\"46\"",
        "text=\"安装路径：\"",
        "text=\"其他选项：\"",
        "<SequenceLabel name=\"progressAnLb\" width=\"200\" height=\"200\" "
        "sequencebkimage=\"res\\mainWnd\\installBtnAnimate\\%.3d.png\" sequencecount=\"25\" "
        "sequenceround=\"false\" sequencespan=\"30\" autostart=\"true\"",
        "name=\"progressLb\" width=\"360\" text=\"正在安装中:0%，请稍候...\" font=\"1\" "
        "align=\"center\"",
        "name=\"installPrg\" accname=\"安装进度\" width=\"520\" height=\"8\"",
        "bkimage=\"res\\mainWnd\\installPrg1.png\"",
        "file='res\\mainWnd\\installPrg2.png'",
        "bkimage=\"res\\mainWnd\\finished.png\"",
        "text=\"安装完成\" font=\"5\"",
        "name=\"openProduceBtn\" accname=\"立即体验\" width=\"200\" height=\"46\" "
        "normalimage=\"res\\mainWnd\\experienceBtn1.png\"",
        "name=\"titleGrpCtn\"",
        "name=\"minbtn\" accname=\"最小化\" width=\"24\" height=\"24\"",
        "name=\"closebtn\" accname=\"关闭\" width=\"24\" height=\"24\"",
        "<Font id=\"0\" name=\"微软雅黑\" size=\"14\" default=\"true\" />",
        "<Font id=\"1\" name=\"微软雅黑\" size=\"18\" />",
        "<Font id=\"2\" name=\"微软雅黑\" size=\"14\" />",
        "<Font id=\"3\" name=\"微软雅黑\" size=\"12\" />",
        "<Font id=\"4\" name=\"微软雅黑\" size=\"24\" />",
        "<Font id=\"5\" name=\"微软雅黑\" size=\"32\" />",
        "<Font id=\"6\" name=\"微软雅黑\" size=\"16\" />",
        "<MultiLanguage id=\"104\""},
       {"\"serviceCb\"", "\"softNameLbl\"", "\"installLogo\"", "\"finishedLbl\"",
        "\"languageCombo\"", "\"bTitleLbl1\"", "\"bTitleLbl2\"", "\"bTitleLbl3\""}},
      {L"MessageBox1Wnd.xml",
       {"<Window size=\"360,180\"", "name=\"captionLbl\" text=\"CAPTION\" font=\"1\"",
        "name=\"textLbl\" text=\"TEXT\" font=\"1\" align=\"center\" multiline=\"true\"",
        "<Font id=\"1\" name=\"微软雅黑\" size=\"16\" />", "name=\"closebtn\""},
       {"\"okBtn\"", "\"cancelBtn\""}},
      {L"MessageBox2Wnd.xml",
       {"<Window size=\"360,180\"", "name=\"captionLbl\" text=\"CAPTION\" font=\"1\"",
        "name=\"textLbl\" text=\"TEXT\" font=\"1\" align=\"center\" multiline=\"true\"",
        "<Font id=\"1\" name=\"微软雅黑\" size=\"14\" />", "name=\"closebtn\""},
       {"\"okBtn\"", "\"cancelBtn\""}},
      {L"NetworkTipWnd.xml",
       {"<Window size=\"360,180\"", "text=\"温馨提示\"",
        "text=\"当前网络环境较差，请在网络通畅时进行重试\"",
        "name=\"cancelBtn\" width=\"100\" height=\"32\" text=\"稍后再试\"",
        "name=\"okBtn\" width=\"100\" height=\"32\" text=\"重新安装\"", "name=\"closebtn\""},
       {}},
      {L"InstalledPathTipWnd.xml",
       {"<Window size=\"400,180\"", "text=\"温馨提示\"",
        "bkimage=\"res\\MessageBoxWnd\\icoWarn.png\"",
        "text=\"检测到计算机中已存在此软件，是否为您更新为最新版本？\"",
        "name=\"cancelBtn\" width=\"100\" height=\"32\" text=\"打开软件\"",
        "name=\"okBtn\" width=\"120\" height=\"32\" text=\"安装最新版本\"", "name=\"closebtn\""},
       {}},
      {L"exitTipWnd.xml",
       {"<Window size=\"360,180\"", "text=\"温馨提示\"", "text=\"您确定要退出安装吗？\"",
        "name=\"okBtn\" width=\"100\" height=\"32\" text=\"是\"",
        "name=\"cancelBtn\" width=\"100\" height=\"32\" text=\"否\"", "name=\"closebtn\""},
       {}},
  };
  // Each snippet is an exact substring, so attribute order, spacing and quoting in the XML all
  // matter.
  for (const auto& c : cases) {
    const std::string file(c.file, c.file + wcslen(c.file));
    const auto found = files.find(c.file);
    ASSERT_NE(found, files.end()) << file;
    const std::string& xml = found->second;
    for (const std::string& text : kShadow)
      EXPECT_NE(xml.find(text), std::string::npos) << file << ": " << text;
    for (const std::string& text : c.present)
      EXPECT_NE(xml.find(text), std::string::npos) << file << ": " << text;
    // Absent names are written with their quotes, so they match only a whole attribute value and
    // not part of a longer name.
    for (const std::string& text : c.absent)
      EXPECT_EQ(xml.find(text), std::string::npos) << file << ": " << text;
  }
}

TEST(EmbeddedResources, ManifestAsksForAdministratorRights) {
  // Resource ID 1 is the manifest Windows reads when creating the process for an executable.
  const ResourceBytes manifest = FindOwnResource(MAKEINTRESOURCEW(1), RT_MANIFEST);
  ASSERT_NE(manifest.data, nullptr);
  // The manifest is searched as raw bytes, so it matches only if it is stored in a single-byte
  // encoding such as UTF-8.
  const std::string text(reinterpret_cast<const char*>(manifest.data), manifest.size);
  EXPECT_NE(
      text.find("<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>"),
      std::string::npos);
  EXPECT_NE(text.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
            std::string::npos);
  // Windows 7 and Windows 10/11, the GUIDs Microsoft documents for them.
  EXPECT_NE(text.find("{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"), std::string::npos);
  EXPECT_NE(text.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);
}

TEST(EmbeddedResources, IconGroupHasEverySize) {
  const ResourceBytes group = FindOwnResource(MAKEINTRESOURCEW(IDI_QUILLON), RT_GROUP_ICON);
  ASSERT_NE(group.data, nullptr);
  ASSERT_GE(group.size, 6u);
  // GRPICONDIR: reserved, type 1, count; then 14-byte entries starting with
  // width and height (0 meaning 256).
  const unsigned count = group.data[4] | (group.data[5] << 8);
  // The size must equal the header plus exactly count entries, which also keeps the loop below
  // inside the data.
  ASSERT_EQ(group.size, 6u + 14u * count);
  std::set<int> sizes;
  for (unsigned i = 0; i < count; ++i) {
    const unsigned char* entry = group.data + 6 + 14 * i;
    // Width must equal height for every entry.
    EXPECT_EQ(entry[0], entry[1]);
    sizes.insert(entry[0] == 0 ? 256 : entry[0]);
  }
  EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 256}));
  // Asks the system to build an HICON from the group at 16 and 32 pixels, the sizes small and
  // normal icons use.
  for (int size : {16, 32}) {
    HICON icon =
        static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_QUILLON),
                                        IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    EXPECT_NE(icon, nullptr) << size;
    if (icon != nullptr) ::DestroyIcon(icon);
  }
}

}  // namespace

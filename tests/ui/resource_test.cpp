// Resource settings, the 7z reader and the loader's limits and error texts.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/temp_dir.h"
#include "tests/ui/ui_test_support.h"
#include "ui/framework/archive_7z.h"
#include "ui/framework/archive_preload.h"
#include "ui/framework/markup.h"
#include "ui/framework/window_manager.h"

using SkinUI::C7zArchive;
using SkinUI::CArchivePreload;
using SkinUI::CWindowManagerUI;
using SkinUI::CXmlMarkup;

namespace {

// The resource settings are reached through static calls on CWindowManagerUI, so they are shared
// by every test. They are reset before and after each test, and SetUp turns the 7z format on again
// after the reset.
struct ResourceTest : ::testing::Test {
  void SetUp() override {
    CWindowManagerUI::ResetResourceSettings();
    CWindowManagerUI::SetArchiveFormat7z(true);
  }
  void TearDown() override { CWindowManagerUI::ResetResourceSettings(); }
  // LoadError expects the load to fail with an empty error location, then returns only the message
  // text that the tests compare.
  std::wstring LoadError(const wchar_t* name) {
    CXmlMarkup xml;
    EXPECT_FALSE(xml.LoadFromFile(name));
    EXPECT_STREQ(L"", xml.GetLastErrorLocation());
    return xml.GetLastErrorMessage();
  }
};

// Slash or backslash and any letter case must lead to the same Entry pointer. The entry keeps its
// stored name, with backslashes and mixed case, and nameLength is one more than that name's
// length. Its bytes must equal the loose file on disk.
TEST_F(ResourceTest, ArchiveLookupIgnoresCaseAndSeparator) {
  std::vector<uint8_t> bytes = uitest::ReadBytes(uitest::SkinRoot() + L"skin.7z");
  ASSERT_FALSE(bytes.empty());
  auto archive = C7zArchive::OpenFromMemory(bytes.data(), bytes.size());
  ASSERT_TRUE(archive);
  const C7zArchive::Entry* a = archive->FindEntry(L"res/mainWnd/x.png");
  const C7zArchive::Entry* b = archive->FindEntry(L"RES\\MAINWND\\X.PNG");
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(L"res\\mainWnd\\x.png", a->name);
  EXPECT_EQ(a->name.size() + 1, a->nameLength);
  std::vector<uint8_t> loose = uitest::ReadBytes(uitest::SkinDir() + L"res\\mainWnd\\x.png");
  EXPECT_EQ(loose, a->bytes);
  // Folder names, truncated names and a leading separator all miss.
  EXPECT_EQ(nullptr, archive->FindEntry(L"res"));  // folders are not entries
  EXPECT_EQ(nullptr, archive->FindEntry(L"res/mainWnd/x.pn"));
  EXPECT_EQ(nullptr, archive->FindEntry(L"/res/mainWnd/x.png"));
}

TEST_F(ResourceTest, FirstInMemoryArchiveWins) {
  // static keeps these buffers alive for the rest of the process, beyond this test body.
  static std::vector<uint8_t> skin = uitest::ReadBytes(uitest::SkinRoot() + L"skin.7z");
  static std::vector<uint8_t> limits = uitest::ReadBytes(uitest::SkinRoot() + L"limits.7z");
  CWindowManagerUI::SetResourceArchive(skin.data(), skin.size());
  CWindowManagerUI::SetResourceArchive(limits.data(), limits.size());
  // Only skin.7z is in effect: MainWnd.xml is found in it, while exact.xml, which the test loads
  // from limits.7z elsewhere, is not found.
  EXPECT_EQ(L"membuffer", CWindowManagerUI::GetResourceArchive());
  std::vector<uint8_t> bytes;
  std::wstring error;
  EXPECT_TRUE(CWindowManagerUI::LoadResourceFile(L"MainWnd.xml", bytes, error));
  EXPECT_FALSE(CWindowManagerUI::LoadResourceFile(L"exact.xml", bytes, error));
  EXPECT_EQ(L"Could not find ziped file", error);
}

// EXACT.xml loads even though it is written in a different case, so the size limit lets a file of
// exactly the limit through. Files over the limit, empty files and missing files each get their
// own message.
TEST_F(ResourceTest, ArchiveEntryLimits) {
  static std::vector<uint8_t> limits = uitest::ReadBytes(uitest::SkinRoot() + L"limits.7z");
  CWindowManagerUI::SetResourceArchive(limits.data(), limits.size());
  CXmlMarkup xml;
  EXPECT_TRUE(xml.LoadFromFile(L"EXACT.xml")) << quillon_test::Utf8(xml.GetLastErrorMessage());
  EXPECT_EQ(L"File too large", LoadError(L"over.xml"));
  EXPECT_EQ(L"File is empty", LoadError(L"empty.xml"));
  EXPECT_EQ(L"Could not find ziped file", LoadError(L"missing.xml"));
}

// The loose files are written into an empty temporary folder that is set as the resource path.
// exact.xml is 4194304 bytes, and over.xml is one byte more.
TEST_F(ResourceTest, LooseFileLimits) {
  quillon_test::TempDir dir;
  CWindowManagerUI::SetResourcePath(dir.Path());
  std::vector<uint8_t> exact = uitest::ReadBytes(uitest::SkinRoot() + L"limits\\exact.xml");
  ASSERT_EQ(4194304u, exact.size());
  // write copies at most the reference file's bytes, and adds one space when size is larger than
  // that. This gives 4194304 + 1 bytes for over.xml and 0 bytes for empty.xml.
  auto write = [&](const wchar_t* name, size_t size) {
    FILE* f = _wfopen((dir.Path() + name).c_str(), L"wb");
    std::fwrite(exact.data(), 1, std::min(size, exact.size()), f);
    if (size > exact.size()) std::fputc(' ', f);
    std::fclose(f);
  };
  write(L"exact.xml", exact.size());
  write(L"over.xml", exact.size() + 1);
  write(L"empty.xml", 0);
  CXmlMarkup xml;
  EXPECT_TRUE(xml.LoadFromFile(L"exact.xml"));
  EXPECT_EQ(L"File too large", LoadError(L"over.xml"));
  EXPECT_EQ(L"File is empty", LoadError(L"empty.xml"));
  // For a missing loose file the message is "Error opening file", not the archive message.
  EXPECT_EQ(L"Error opening file", LoadError(L"missing.xml"));
}

// The archive name is resolved against the resource path. It is opened once in each mode, kept
// open or opened for each lookup, under a differently cased name each time, and both times must
// give a root element named "Window".
TEST_F(ResourceTest, ArchiveFileOpenedPerLookupOrKeptOpen) {
  CWindowManagerUI::SetResourcePath(uitest::SkinRoot());
  for (bool keepOpen : {false, true}) {
    CWindowManagerUI::SetResourceArchive(keepOpen ? L"skin.7z" : L"SKIN.7z", keepOpen);
    CXmlMarkup xml;
    EXPECT_TRUE(xml.LoadFromFile(L"mainwnd.xml")) << keepOpen;
    EXPECT_STREQ(L"Window", xml.GetRoot().GetName());
  }
  // An archive file that cannot be opened reports "Error opening zip file".
  CWindowManagerUI::SetResourceArchive(L"absent.7z", false);
  EXPECT_EQ(L"Error opening zip file", LoadError(L"MainWnd.xml"));
  // A file that is not an archive opens with no entries.
  CWindowManagerUI::SetResourceArchive(L"skin\\MainWnd.xml", true);
  EXPECT_EQ(L"Could not find ziped file", LoadError(L"MainWnd.xml"));
}

TEST_F(ResourceTest, CorruptArchivesFailCleanly) {
  std::vector<uint8_t> good = uitest::ReadBytes(uitest::SkinRoot() + L"skin.7z");
  ASSERT_GT(good.size(), 64u);
  // A damaged signature header: the database cannot be read.
  static std::vector<uint8_t> header = good;
  // Flipping byte 12 makes OpenFromMemory return null, and the loader then reports the open error
  // rather than a missing entry.
  header[12] ^= 0xFF;
  EXPECT_FALSE(C7zArchive::OpenFromMemory(header.data(), header.size()));
  CWindowManagerUI::SetResourceArchive(header.data(), header.size());
  EXPECT_EQ(L"Error opening zip file", LoadError(L"MainWnd.xml"));
  // Damaged packed data: entries up to the failure stay, the rest is absent.
  std::vector<uint8_t> body = good;
  // Bytes 40..199 are XORed, stopping early if the file is shorter. Opening may then succeed or
  // fail, but it must never return MainWnd.xml.
  for (size_t i = 40; i < 200 && i < body.size(); ++i) body[i] ^= 0x5A;
  auto archive = C7zArchive::OpenFromMemory(body.data(), body.size());
  if (archive) EXPECT_EQ(nullptr, archive->FindEntry(L"MainWnd.xml"));
  // Truncations of every length: no crash, and never a wrong entry.
  for (size_t n = 0; n < good.size(); n += 7) {
    auto cut = C7zArchive::OpenFromMemory(good.data(), n);
    if (cut) EXPECT_TRUE(cut->Entries().empty());
  }
}

// damaged.7z holds a.xml in front of a damaged block. Only a.xml survives, and the loader finds it
// as "A.XML" with its root value intact, while b.xml reports the missing-entry message.
TEST_F(ResourceTest, EntriesBeforeADamagedBlockStayUsable) {
  static std::vector<uint8_t> damaged = uitest::ReadBytes(uitest::SkinRoot() + L"damaged.7z");
  auto archive = C7zArchive::OpenFromMemory(damaged.data(), damaged.size());
  ASSERT_TRUE(archive);
  ASSERT_EQ(1u, archive->Entries().size());
  EXPECT_NE(nullptr, archive->FindEntry(L"a.xml"));
  EXPECT_EQ(nullptr, archive->FindEntry(L"b.xml"));
  CWindowManagerUI::SetResourceArchive(damaged.data(), damaged.size());
  CXmlMarkup xml;
  EXPECT_TRUE(xml.LoadFromFile(L"A.XML"));
  EXPECT_STREQ(L"first entry", xml.GetRoot().GetValue());
  EXPECT_EQ(L"Could not find ziped file", LoadError(L"b.xml"));
}

// An archive decoded on a worker leaves the same settings and lookups as
// the same bytes set directly, whatever the archive's state.
TEST_F(ResourceTest, PreloadedArchiveActsAsTheSameBytesSetDirectly) {
  std::vector<uint8_t> good = uitest::ReadBytes(uitest::SkinRoot() + L"skin.7z");
  ASSERT_GT(good.size(), 64u);
  std::vector<uint8_t> header = good;
  header[12] ^= 0xFF;
  std::vector<uint8_t> damaged = uitest::ReadBytes(uitest::SkinRoot() + L"damaged.7z");
  const std::vector<const wchar_t*> names = {L"MainWnd.xml", L"res/mainWnd/x.png", L"a.xml",
                                             L"b.xml", L"absent.xml"};
  // For each name, lookups records whether the file was found, with the byte count on success or
  // the error text on failure. Comparing two runs therefore covers both the hits and the exact
  // messages.
  auto lookups = [&names] {
    std::vector<std::pair<bool, std::wstring>> results;
    for (const wchar_t* name : names) {
      std::vector<uint8_t> bytes;
      std::wstring error;
      const bool found = CWindowManagerUI::LoadResourceFile(name, bytes, error);
      results.emplace_back(found, found ? std::to_wstring(bytes.size()) : error);
    }
    return results;
  };
  // The same checks run for a good archive, one with a damaged header and one with a damaged
  // block.
  for (std::vector<uint8_t>* archive : {&good, &header, &damaged}) {
    CWindowManagerUI::SetResourceArchive(archive->data(), archive->size());
    const auto direct = lookups();
    CWindowManagerUI::ResetResourceSettings();
    CWindowManagerUI::SetArchiveFormat7z(true);
    // preload is built once per pass and destroyed at the end of the pass.
    CArchivePreload preload(archive->data(), archive->size());
    // Only exactly the preloaded bytes are taken.
    EXPECT_EQ(nullptr, CArchivePreload::Of(archive->data(), archive->size() - 1));
    // The take must succeed for all three archives, including the one whose header cannot be read.
    // The lookups then have to equal those made with the bytes set directly.
    ASSERT_TRUE(CWindowManagerUI::TakePreloadedArchive(archive->data(), archive->size()));
    EXPECT_EQ(L"membuffer", CWindowManagerUI::GetResourceArchive());
    EXPECT_TRUE(CWindowManagerUI::IsResourceArchiveKeptOpen());
    EXPECT_EQ(direct, lookups()) << archive->size();
    // Taken once; the first in-memory archive wins as with SetResourceArchive.
    EXPECT_FALSE(CWindowManagerUI::TakePreloadedArchive(archive->data(), archive->size()));
    CWindowManagerUI::ResetResourceSettings();
    CWindowManagerUI::SetArchiveFormat7z(true);
  }
}

// A stopped decode hands nothing over: the window decodes the bytes itself.
// A preload that nobody takes ends with its owner.
TEST_F(ResourceTest, StoppedOrUntakenPreloadLeavesTheDecodeToTheWindow) {
  static std::vector<uint8_t> skin = uitest::ReadBytes(uitest::SkinRoot() + L"skin.7z");
  {
    // Take is asked right after Stop. It either hands over a whole archive or leaves archive
    // empty.
    CArchivePreload preload(skin.data(), skin.size());
    preload.Stop();
    std::unique_ptr<C7zArchive> archive;
    const bool taken = preload.Take(archive);
    // The decode may have ended before the stop: then it is whole.
    if (taken) {
      ASSERT_TRUE(archive);
      EXPECT_NE(nullptr, archive->FindEntry(L"MainWnd.xml"));
    } else {
      EXPECT_FALSE(archive);
    }
  }
  { CArchivePreload untaken(skin.data(), skin.size()); }
  EXPECT_EQ(nullptr, CArchivePreload::Of(skin.data(), skin.size()));
  EXPECT_FALSE(CWindowManagerUI::TakePreloadedArchive(skin.data(), skin.size()));
  CWindowManagerUI::SetResourceArchive(skin.data(), skin.size());
  CXmlMarkup xml;
  EXPECT_TRUE(xml.LoadFromFile(L"MainWnd.xml"));
}

// Stopped between reads of the packed data, a decode gives no archive at all
// rather than the entries it had so far.
TEST_F(ResourceTest, StoppedDecodeGivesNoArchive) {
  std::vector<uint8_t> skin = uitest::ReadBytes(uitest::SkinRoot() + L"skin.7z");
  int asked = 0;
  // The callback counts each time the decoder asks whether to stop, and always answers no. The
  // whole archive must open, and the decoder must ask at least twice.
  auto whole = C7zArchive::OpenFromMemory(skin.data(), skin.size(), [&asked] {
    ++asked;
    return false;
  });
  ASSERT_TRUE(whole);
  EXPECT_NE(nullptr, whole->FindEntry(L"MainWnd.xml"));
  ASSERT_GE(asked, 2);
  // From the k-th question on, the answer is "stop".
  for (int k = 0; k < asked; ++k) {
    int n = 0;
    // n counts the questions from 0, and n++ >= k answers stop from the k-th one on. For k = 0 the
    // very first answer is stop, for k = 1 the second is, and so on. Every k must give a null
    // archive.
    EXPECT_FALSE(C7zArchive::OpenFromMemory(skin.data(), skin.size(), [&n, k] { return n++ >= k; }))
        << k;
  }
}

// bomb.7z is smaller than 1 MiB. Its database opens, but its solid block is not inflated, so no
// entry, including big.bin, is listed.
TEST_F(ResourceTest, OversizedSolidBlockIsNotInflated) {
  std::vector<uint8_t> bomb = uitest::ReadBytes(uitest::SkinRoot() + L"bomb.7z");
  ASSERT_FALSE(bomb.empty());
  ASSERT_LT(bomb.size(), 1u << 20);
  auto archive = C7zArchive::OpenFromMemory(bomb.data(), bomb.size());
  ASSERT_TRUE(archive);  // the database is fine
  EXPECT_TRUE(archive->Entries().empty());
  EXPECT_EQ(nullptr, archive->FindEntry(L"big.bin"));
}

}  // namespace

// The record beside a stopped download: its text form (a table of valid and
// broken records), the rule that decides whether kept bytes may be continued,
// the If-Range value, and the files a run keeps or discards.

#include "download/resume_record.h"

#include <gtest/gtest.h>

#include "tests/download/download_test_support.h"

namespace {

using namespace dltest;
using download::KeptLayout;
using download::ResumeRecord;

// The one valid record used throughout: a header line, then each key once, with every line ending
// in a newline. Every broken case below is this text with a single edit.
const char kValid[] =
    "QuillonResume 1\n"
    "RequestUrl=https://dl.example/q/setup.exe\n"
    "Url=https://cdn.example/0123456789abcdef0123456789abcdef/setup.exe\n"
    "Length=314572800\n"
    "ETag=\"5f3a-9c1\"\n"
    "LastModified=Tue, 01 Dec 2026 08:00:00 GMT\n"
    "Layout=parts\n";

TEST(ResumeRecordTest, ParsesOnlyWhatItWrites) {
  ResumeRecord record;
  ASSERT_TRUE(download::ParseResumeRecord(kValid, record));
  EXPECT_EQ("https://dl.example/q/setup.exe", record.requestUrl);
  EXPECT_EQ("https://cdn.example/0123456789abcdef0123456789abcdef/setup.exe", record.finalUrl);
  EXPECT_EQ(314572800, record.length);
  EXPECT_EQ("\"5f3a-9c1\"", record.etag);
  EXPECT_EQ("Tue, 01 Dec 2026 08:00:00 GMT", record.lastModified);
  EXPECT_EQ(KeptLayout::kPartFiles, record.layout);
  // Formatting the parsed record gives back exactly the input text, so parsing and formatting
  // round-trip byte for byte.
  EXPECT_EQ(kValid, download::FormatResumeRecord(record));

  const std::string valid = kValid;
  // Replaces the first occurrence of from. Every from used below must occur in the valid text,
  // since find would return npos and replace would then throw std::out_of_range.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = valid;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
  };
  // Each entry breaks one rule, so a failure points at that rule alone. "cut short" drops only the
  // final newline. "cut in a line" keeps the text up to "Length=" (7 characters) plus 2 digits,
  // "31", so it ends inside a line with no newline. The leading-zero and sign cases show that only
  // plain decimal digits with no leading zero are accepted.
  const Case broken[] = {
      {"empty", ""},
      {"other header", replaced("QuillonResume 1", "QuillonResume 2")},
      {"cut short", valid.substr(0, valid.size() - 1)},
      {"cut in a line", valid.substr(0, valid.find("Length=") + 9)},
      {"key missing", replaced("Layout=parts\n", "")},
      {"key twice", valid + "ETag=\"x\"\n"},
      {"unknown key", replaced("Layout=parts", "Parts=2")},
      {"line without =", replaced("Layout=parts", "Layout")},
      {"empty URL",
       replaced("Url=https://cdn.example/0123456789abcdef0123456789abcdef/setup.exe", "Url=")},
      {"zero length", replaced("Length=314572800", "Length=0")},
      {"negative length", replaced("Length=314572800", "Length=-5")},
      {"length with a sign", replaced("Length=314572800", "Length=+5")},
      {"length with a leading zero", replaced("Length=314572800", "Length=0314572800")},
      {"length with text", replaced("Length=314572800", "Length=314572800 bytes")},
      {"length too large", replaced("Length=314572800", "Length=99999999999999999")},
      {"carriage return", replaced("Layout=parts\n", "Layout=parts\r\n")},
      {"control character", replaced("ETag=\"5f3a-9c1\"", "ETag=\"5f3a\x01-9c1\"")},
      {"unknown layout", replaced("Layout=parts", "Layout=three")},
  };
  for (const Case& c : broken) {
    SCOPED_TRACE(c.name);
    // The output record starts with length 7. After each rejected parse it must still hold 7, so a
    // failed parse leaves the output untouched instead of partly filled.
    ResumeRecord untouched;
    untouched.length = 7;
    EXPECT_FALSE(download::ParseResumeRecord(c.text, untouched));
    EXPECT_EQ(7, untouched.length);
  }
}

TEST(ResumeRecordTest, KeptBytesContinueOnlyUnderTheSameValidators) {
  ResumeRecord kept;
  ASSERT_TRUE(download::ParseResumeRecord(kValid, kept));
  struct Case {
    const char* name;
    void (*change)(ResumeRecord&);
    bool same;
  };
  // Only the first case is the same resource. Any change to the final URL, length, ETag or
  // Last-Modified counts as a different one, and so does losing the ETag while the date stays.
  const Case cases[] = {
      {"unchanged", [](ResumeRecord&) {}, true},
      {"other final URL", [](ResumeRecord& r) { r.finalUrl += "?v=2"; }, false},
      {"other length", [](ResumeRecord& r) { r.length += 1; }, false},
      {"other ETag", [](ResumeRecord& r) { r.etag = "\"5f3a-9c2\""; }, false},
      {"ETag gone", [](ResumeRecord& r) { r.etag.clear(); }, false},
      {"other date", [](ResumeRecord& r) { r.lastModified = "Wed, 02 Dec 2026 08:00:00 GMT"; },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case compares the kept record with a copy that has one field changed.
    ResumeRecord now = kept;
    c.change(now);
    EXPECT_EQ(c.same, download::SameResource(kept, now));
  }
  // Without any validator nothing tells the kept bytes are still current.
  ResumeRecord bare = kept;
  bare.etag.clear();
  bare.lastModified.clear();
  EXPECT_FALSE(download::SameResource(bare, bare));
}

TEST(ResumeRecordTest, IfRangeTakesAStrongETagElseTheDate) {
  struct Case {
    const char* etag;
    const char* lastModified;
    const char* ifRange;
  };
  // A strong ETag is used as it is. A weak one (the W/ prefix) or an empty one falls back to
  // Last-Modified, and with no date either the result is empty.
  const Case cases[] = {
      {"\"abc\"", "Tue, 01 Dec 2026 08:00:00 GMT", "\"abc\""},
      {"W/\"abc\"", "Tue, 01 Dec 2026 08:00:00 GMT", "Tue, 01 Dec 2026 08:00:00 GMT"},
      {"", "Tue, 01 Dec 2026 08:00:00 GMT", "Tue, 01 Dec 2026 08:00:00 GMT"},
      {"W/\"abc\"", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    ResumeRecord record;
    record.etag = c.etag;
    record.lastModified = c.lastModified;
    EXPECT_EQ(c.ifRange, download::IfRangeValue(record)) << c.etag << " / " << c.lastModified;
  }
  // Surrounding spaces, tabs and the trailing CR LF are trimmed, while the inner space is kept.
  EXPECT_EQ("\"a b\"", download::CleanHeaderValue(" \t\"a b\"\r\n"));
  // A carriage return inside the value makes the whole result empty rather than trimmed.
  EXPECT_EQ("", download::CleanHeaderValue("\"a\rb\""));
}

// A record written for one URL and layout keeps the files of that run only.
TEST(ResumeRecordTest, ARunKeepsOnlyFilesOfItsOwnUrlAndLayout) {
  TempDir dir;
  // Beside a package in a folder outside the ANSI code page.
  const std::wstring folder = dir.File(L"下载 Zoë\\");
  ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring target = folder + L"__Package_Quillon.exe";
  ResumeRecord written;
  ASSERT_TRUE(download::ParseResumeRecord(kValid, written));
  // Kept files are matched against the URL that was asked for, not the final URL the record also
  // holds.
  const std::string url = written.requestUrl;

  // Plants the side file and both part files with dummy bytes, then a record. A null argument
  // writes the valid record through WriteResumeRecord, and any other text is written raw at the
  // record path.
  auto plant = [&](const char* recordText) {
    for (const wchar_t* suffix : {L".part", L"_0", L"_1"}) {
      ASSERT_TRUE(WriteFileBytes(target + suffix, "kept"));
    }
    if (recordText) {
      ASSERT_TRUE(WriteFileBytes(download::ResumeRecordPath(target), recordText));
    } else {
      ASSERT_TRUE(download::WriteResumeRecord(target, written));
    }
  };
  // True while any of the three data files or the record still exists.
  auto anyLeft = [&] {
    return Exists(target + L".part") || Exists(target + L"_0") || Exists(target + L"_1") ||
           Exists(download::ResumeRecordPath(target));
  };

  plant(nullptr);
  ResumeRecord read;
  ASSERT_TRUE(download::ReadResumeRecord(target, read));
  EXPECT_EQ(kValid, download::FormatResumeRecord(read));
  // Writing the record leaves no .tmp file beside it.
  EXPECT_FALSE(Exists(download::ResumeRecordPath(target) + L".tmp"));
  ResumeRecord kept;
  // The same request URL and layout accept the kept files. The record read from disk comes back,
  // and the part files stay in place for the resumed run.
  EXPECT_TRUE(download::TakeKeptDownload(target, url, KeptLayout::kPartFiles, kept));
  EXPECT_EQ(written.etag, kept.etag);
  EXPECT_TRUE(Exists(target + L"_0"));

  struct Case {
    const char* name;
    const char* recordText;  // null: the valid record
    std::string url;
    KeptLayout layout;
  };
  // Each case plants every file again. A different request URL, the side-file layout, or a record
  // that does not parse makes TakeKeptDownload return false. The run must then delete all four
  // files, the record included.
  const Case discarded[] = {
      {"a new version", nullptr, url + "?v=2", KeptLayout::kPartFiles},
      {"the other download type", nullptr, url, KeptLayout::kSideFile},
      {"a broken record", "QuillonResume 1\nUrl=", url, KeptLayout::kPartFiles},
  };
  for (const Case& c : discarded) {
    SCOPED_TRACE(c.name);
    plant(c.recordText);
    EXPECT_FALSE(download::TakeKeptDownload(target, c.url, c.layout, kept));
    EXPECT_FALSE(anyLeft());
  }
  // Files without a record (an earlier version of the installer) go too.
  for (const wchar_t* suffix : {L".part", L"_0"}) ASSERT_TRUE(WriteFileBytes(target + suffix, "x"));
  // With no record to match, false is returned and the planted files are deleted, whatever the
  // layout asked for.
  EXPECT_FALSE(download::TakeKeptDownload(target, url, KeptLayout::kSideFile, kept));
  EXPECT_FALSE(anyLeft());
}

}  // namespace

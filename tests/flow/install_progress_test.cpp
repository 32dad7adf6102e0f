#include "flow/install_progress.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The sequence the product's owner gives for DownloadScale 0.7: half the
// download, seven installation reports of 0, then the package's 1.0.
TEST(InstallProgress, SequenceForScaleSevenTenths) {
  InstallProgress progress(0.7);
  progress.BeginDownload();
  std::vector<int> shown{progress.OnDownloadProgress(0.5)};
  for (int i = 0; i < 8; ++i) shown.push_back(progress.OnInstallProgress(0.0));
  shown.push_back(progress.OnInstallProgress(1.0));
  EXPECT_EQ(shown, (std::vector<int>{35, 74, 78, 83, 88, 92, 97, 98, 98, 100}));
}

TEST(InstallProgress, NeverGoesBackWithinAnAttempt) {
  InstallProgress progress(0.7);
  progress.BeginDownload();
  EXPECT_EQ(progress.OnDownloadProgress(0.9), 63);
  EXPECT_EQ(progress.OnDownloadProgress(0.2), 63);  // a resumed transfer counting again
  // The package reports 0.99 (share 0.99 -> 99): a later step of the
  // smoothing, capped at 0.95, must not pull it down to 98.
  EXPECT_EQ(progress.OnInstallProgress(0.99), 99);
  EXPECT_EQ(progress.OnInstallProgress(0.0), 99);
  EXPECT_EQ(progress.OnInstallProgress(0.5), 99);
  // Values above 1 and not-a-number do not run past the bar.
  EXPECT_EQ(progress.OnInstallProgress(7.0), 100);
  EXPECT_EQ(progress.OnDownloadProgress(std::numeric_limits<double>::quiet_NaN()), 100);
}

TEST(InstallProgress, EachNewDownloadStartsAgainFromZero) {
  InstallProgress progress(0.7);
  progress.BeginDownload();
  progress.OnDownloadProgress(0.8);
  progress.BeginDownload();  // 1001 of a whole retry
  EXPECT_EQ(progress.Percent(), 0);
  EXPECT_EQ(progress.OnDownloadProgress(0.5), 35);
  // The installation share starts over too.
  progress.OnDownloadProgress(1.0);
  EXPECT_EQ(progress.OnInstallProgress(0.0), 74);
}

TEST(InstallProgress, FailureResetsTheBarOnlyOnceTheDownloadShareIsFull) {
  struct Case {
    double scale;
    double downloaded;
    bool reset;
  };
  const Case cases[] = {
      {0.7, 0.57, false},  // 39 (40 % of the bar is not reached)
      {0.7, 1.0, true},    // 70: the download share is full
      {0.5, 1.0, true},    // 50 with a download share of one half
      {0.5, 0.9, false},   // 45
  };
  for (const Case& c : cases) {
    InstallProgress progress(c.scale);
    progress.BeginDownload();
    progress.OnDownloadProgress(c.downloaded);
    const int before = progress.Percent();
    EXPECT_EQ(progress.OnInstallFailed(), c.reset) << c.scale << " " << c.downloaded;
    EXPECT_EQ(progress.Percent(), c.reset ? 0 : before);
  }
  InstallProgress installing(0.7);
  installing.OnDownloadProgress(1.0);
  installing.OnInstallProgress(0.5);  // 85
  EXPECT_EQ(installing.Percent(), 85);
  EXPECT_TRUE(installing.OnInstallFailed());
}

TEST(InstallProgress, ScaleOutsideTheRangeIsClamped) {
  InstallProgress whole(1.5);
  EXPECT_EQ(whole.OnDownloadProgress(0.5), 50);
  InstallProgress none(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(none.OnDownloadProgress(1.0), 0);
  EXPECT_EQ(none.OnInstallProgress(0.0), 15);
}

TEST(ProgressText, BuiltInWordingAndSkinFormat) {
  struct Case {
    const wchar_t* format;
    int percent;
    bool longWait;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"", 35, false, L"正在安装中:35%，请稍候..."},
      {L"", 98, true, L"正在安装中:98%，请耐心等待..."},
      {L"Installing %d%%", 7, false, L"Installing 7%"},
      // A skin's format is text, not a printf format: nothing but %d and %%.
      {L"%s%n %d %x", 5, false, L"%s%n 5 %x"},
      {L"100%", 1, false, L"100%"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatProgressText(c.format, c.percent, c.longWait), c.expected) << c.format;
  }
  EXPECT_EQ(FormatProgressText(std::wstring(300, L'x'), 1, false).size(), 249u);
  EXPECT_STREQ(kProgressResetText, L"正在安装中:0%，请稍候...");
}

}  // namespace

#pragma once
// The progress bar of one installation attempt: the download fills the first
// DownloadScale share, the package's installation the rest. Free of Windows
// calls; the window calls it on its UI thread.

#include <string>

class InstallProgress {
 public:
  // scale: the download's share, a finite number in [0, 1].
  explicit InstallProgress(double scale);

  double Scale() const { return m_Scale; }
  // The percentage shown, 0..100; it never goes back within an attempt.
  int Percent() const { return m_Shown; }

  // A download starts (1001, a retry's too): the bar starts again from 0.
  void BeginDownload();
  // 1002: fraction of the package downloaded. Returns the percentage to show.
  int OnDownloadProgress(double fraction);
  // 2002: each report moves the installation share on by at least 0.15 up to
  // 0.95 of it, or to the package's own value when that is higher (at most 1).
  // Returns the percentage to show.
  int OnInstallProgress(double reported);
  // 2003.
  int OnSuccess();
  // A failed installation: the bar goes back to 0 only once the download's
  // share is full (the installation had begun); otherwise it keeps its place.
  // True when the bar and its text must be reset.
  bool OnInstallFailed();

 private:
  int Show(double percent);

  double m_Scale;
  double m_InstallShare = 0.0;  // 0..1 of the installation's part
  int m_Shown = 0;
};

// The text of "progressLb": the skin's format (the label's user data) when it
// has one, else the built-in wording, which asks for patience once the
// download has run more than 60 seconds. Only "%d" (the percentage) and "%%"
// are expanded in a skin's format; anything else stays as written. At most
// 249 characters.
std::wstring FormatProgressText(const std::wstring& skinFormat, int percent, bool longWait);

// The text the bar starts with and returns to.
extern const wchar_t kProgressResetText[];

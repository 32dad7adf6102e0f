#pragma once
// How work on other threads reaches the main window: each event of the
// orchestrator and the network check's verdict travel as posted window
// messages (never a thread message, which a modal loop would lose) and are
// handled on the UI thread.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "util/stop_token.h"
#include "util/thread.h"

// lParam: an InstallerEventRecord the receiver owns.
constexpr UINT WM_INSTALLER_EVENT = WM_USER + 1000;  // 2024
// wParam: the network verdict (util/system_probes.h CheckNetwork).
constexpr UINT WM_NETWORK_VERDICT = WM_USER + 1001;
// Posted by the main window to itself after its first paint: the start-up
// work the paint did not wait for runs then, before any input that is queued.
constexpr UINT WM_FINISH_STARTUP = WM_USER + 1002;
// The first arrival makes the report "下载器启动"; nothing in the installer
// sends it.
constexpr UINT WM_LAUNCHER_START = WM_USER + 200;  // 1224

struct InstallerEventRecord {
  int code = 0;
  double value = 0.0;
  std::wstring text;
  // With a download failure: the network verdict (util/system_probes.h
  // CheckNetwork), taken by the sender so the UI thread never waits on it.
  int32_t networkVerdict = 0;
};

// Any thread; never blocks, touches no control. Copies the event into a
// record and posts it; false (the record freed) when the window is gone.
bool PostInstallerEvent(HWND window, int code, double value, const wchar_t* text,
                        int32_t networkVerdict = 0);
// UI thread: the record of a WM_INSTALLER_EVENT, owned; null for lParam 0.
std::unique_ptr<InstallerEventRecord> TakeInstallerEvent(LPARAM lParam);

// The network probe on a worker thread of its own ("ABDEF"), with COM for
// that thread; its verdict is posted to the window as WM_NETWORK_VERDICT
// unless the check was stopped first. The destructor requests the stop and
// joins the worker (the probe itself is short and cannot be cut off).
class NetworkCheck {
 public:
  explicit NetworkCheck(HWND window);
  ~NetworkCheck();
  NetworkCheck(const NetworkCheck&) = delete;
  NetworkCheck& operator=(const NetworkCheck&) = delete;

  // False when no thread could be started (the caller goes on as without
  // the check).
  bool IsRunning() const { return m_Started; }
  // Any thread: no verdict is posted from now on; returns at once (the
  // destructor joins).
  void Stop() { m_Stop.RequestStop(); }
  // The worker's id (tests).
  unsigned ThreadId() const { return m_Thread ? m_Thread->Id() : 0; }

 private:
  void Work();

  HWND m_Window;
  Utils::StopToken m_Stop;
  std::unique_ptr<Utils::Thread> m_Thread;
  bool m_Started = false;
};

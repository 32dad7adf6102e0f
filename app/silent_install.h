#pragma once
// The installation of a silent run (-silent=true, /S, /quiet): the same
// orchestrator, checks, rules, records and telemetry task reports as the
// window, driven from the main thread without any window, prompt, message
// box, product start or browser. The result is the exit code
// (app/exit_codes.h); every step and percentage goes to the support log, and
// to the parent's console when there is one (app/console_output.h).

#include <windows.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "app/process_entry.h"
#include "flow/install_event_rules.h"
#include "flow/installer_messages.h"
#include "install/download_installer.h"
#include "install/install_records.h"
#include "util/installer_config.h"
#include "util/scoped_resource.h"

// The hand-over of the orchestrator's events from its workers to the
// driving thread: a queue under a lock and an event that is set on each push.
class SilentEventQueue {
 public:
  SilentEventQueue();
  SilentEventQueue(const SilentEventQueue&) = delete;
  SilentEventQueue& operator=(const SilentEventQueue&) = delete;

  // Any thread; never blocks on the driving thread.
  void Push(int code, double value, const wchar_t* text);
  // The driving thread: the oldest event, waiting for one as long as it
  // takes.
  InstallerEventRecord Pop();

 private:
  std::mutex m_Lock;
  std::deque<InstallerEventRecord> m_Events;
  Utils::ScopedHandle m_Ready;  // auto-reset
};

class SilentInstall : public InstallerUi {
 public:
  explicit SilentInstall(const InstallerConfig& config);
  ~SilentInstall() override;

  // Nothing to prepare: no window library, no skin, no window class.
  void Prepare() override {}
  void Run() override;
  void StopWorkers() override;
  int ExitCode() const override { return m_ExitCode; }

 private:
  // The installation up to its exit code.
  int Install();
  // Handles events until the attempt ends; the exit code.
  int FollowEvents();
  void Step(const std::wstring& text);
  void ShowPercent(int percent);

  InstallerConfig m_Config;
  CInstallRecords m_Records;
  InstallEventRules m_Rules;
  // Declared before the orchestrator, whose workers push into it until the
  // orchestrator is stopped.
  SilentEventQueue m_Events;
  std::unique_ptr<CDownloadInstaller> m_Orchestrator;
  int m_ExitCode = kExitFatal;
  int m_LoggedPercent = -1;
  int m_ConsolePercent = -1;  // the last multiple of 10 printed
};

/*
 * Carries events from other threads to the window as heap records whose pointer travels in lParam.
 * Ownership passes to the window only when the post succeeds, and TakeInstallerEvent reclaims it.
 * NetworkCheck runs the network probe on its own thread and posts the verdict in wParam unless it
 * was stopped first.
 */
#include "flow/installer_messages.h"

#include "util/log.h"
#include "util/scoped_resource.h"
#include "util/system_probes.h"

bool PostInstallerEvent(HWND window, int code, double value, const wchar_t* text,
                        int32_t networkVerdict) {
  auto record = std::make_unique<InstallerEventRecord>();
  record->code = code;
  record->value = value;
  record->text = text ? text : L"";
  record->networkVerdict = networkVerdict;
  if (!::PostMessageW(window, WM_INSTALLER_EVENT, 0, reinterpret_cast<LPARAM>(record.get()))) {
    DEBUG_LOG_LINE(L"event %d not delivered: %lu", code, ::GetLastError());
    return false;
  }
  // Released only after a successful post; on failure the unique_ptr frees the record.
  record.release();  // the window's now
  return true;
}

// Each delivered WM_INSTALLER_EVENT's lParam must pass through here once so its record is freed.
std::unique_ptr<InstallerEventRecord> TakeInstallerEvent(LPARAM lParam) {
  return std::unique_ptr<InstallerEventRecord>(reinterpret_cast<InstallerEventRecord*>(lParam));
}

NetworkCheck::NetworkCheck(HWND window)
    : m_Window(window),
      m_Thread(std::make_unique<Utils::Thread>(nullptr, L"ABDEF", [this](void*) { Work(); })) {
  // Resumed only when the thread was created; otherwise m_Started keeps its initial value.
  if (m_Thread->Handle()) m_Started = m_Thread->Resume();
}

NetworkCheck::~NetworkCheck() {
  // Stop comes before Join so that a probe still running posts nothing to a window whose check is
  // gone.
  Stop();
  m_Thread->Join();
}

void NetworkCheck::Work() {
  int32_t verdict = 0;
  {
    Utils::ScopedComInit com;
    verdict = Utils::CheckNetwork();
  }
  // A stopped check's owner no longer wants the verdict (a newer check, or
  // the window's end).
  if (m_Stop.StopRequested()) return;
  ::PostMessageW(m_Window, WM_NETWORK_VERDICT, static_cast<WPARAM>(verdict), 0);
}

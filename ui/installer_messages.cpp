/*
 * Carries installer events and the network verdict from worker threads to the window as posted
 * messages, each event record passing in lParam.
 */
#include "ui/installer_messages.h"

#include "util/log.h"
#include "util/scoped_resource.h"
#include "util/system_probes.h"

bool PostInstallerEvent(HWND window, int code, double value, const wchar_t* text) {
  auto record = std::make_unique<InstallerEventRecord>();
  record->code = code;
  record->value = value;
  record->text = text ? text : L"";
  // If the post fails, record still owns the event and frees it on return.
  if (!::PostMessageW(window, WM_INSTALLER_EVENT, 0, reinterpret_cast<LPARAM>(record.get()))) {
    DEBUG_LOG_LINE(L"event %d not delivered: %lu", code, ::GetLastError());
    return false;
  }
  record.release();  // the window's now
  return true;
}

// The handler takes ownership back, and the record is freed with the returned pointer.
std::unique_ptr<InstallerEventRecord> TakeInstallerEvent(LPARAM lParam) {
  return std::unique_ptr<InstallerEventRecord>(reinterpret_cast<InstallerEventRecord*>(lParam));
}

NetworkCheck::NetworkCheck(HWND window)
    : m_Thread(
          std::make_unique<Utils::Thread>(window, L"ABDEF", &NetworkCheck::CheckNetworkWorker)) {
  // Resumed only when the thread was created; otherwise m_Started keeps its initial value.
  if (m_Thread->Handle()) m_Started = m_Thread->Resume();
}

NetworkCheck::~NetworkCheck() { m_Thread->Join(); }

void NetworkCheck::CheckNetworkWorker(void* window) {
  int32_t verdict = 0;
  {
    Utils::ScopedComInit com;
    verdict = Utils::CheckNetwork();
  }
  ::PostMessageW(static_cast<HWND>(window), WM_NETWORK_VERDICT, static_cast<WPARAM>(verdict), 0);
}

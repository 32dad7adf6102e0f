/*
 * Decodes one 7z skin archive on a worker thread and lets the UI thread claim the result. Start
 * registers the object as the single live preload in g_Preload and starts a worker that decodes
 * with a stop check. Of finds that preload by exact address and size. Take joins the worker and
 * moves the archive out once, and the destructor stops, joins and unregisters.
 */
#include "ui/framework/archive_preload.h"

#include <functional>

#include "ui/framework/archive_7z.h"

namespace SkinUI {
namespace {

// The live preload; UI thread only.
CArchivePreload* g_Preload = nullptr;

}  // namespace

CArchivePreload::CArchivePreload(const uint8_t* bytes, size_t size) : m_Bytes(bytes), m_Size(size) {
  Start();
}

CArchivePreload::CArchivePreload(HINSTANCE module, UINT resourceId) {
  HRSRC info = ::FindResourceW(module, MAKEINTRESOURCEW(resourceId), L"ZIPRES");
  HGLOBAL loaded = info ? ::LoadResource(module, info) : nullptr;
  const void* data = loaded ? ::LockResource(loaded) : nullptr;
  const DWORD size = info ? ::SizeofResource(module, info) : 0;
  if (data == nullptr || size == 0) return;
  m_Bytes = static_cast<const uint8_t*>(data);
  m_Size = size;
  Start();
}

void CArchivePreload::Start() {
  // While another preload is live, this one starts nothing, so its Take gives false.
  if (m_Bytes == nullptr || g_Preload != nullptr) return;
  g_Preload = this;
  m_Thread = std::make_unique<Utils::Thread>(nullptr, L"skin archive", [this](void*) {
    const std::function<bool()> stopped = [this] { return m_Stop.StopRequested(); };
    m_Archive = C7zArchive::OpenFromMemory(m_Bytes, m_Size, stopped);
    // Set only when no stop came during the decode, so a stopped decode's null is never handed
    // over as a result.
    m_Finished = !m_Stop.StopRequested();
  });
  // A thread that cannot be created or resumed is dropped, so Take gives false and the caller
  // decodes the bytes itself.
  if (m_Thread->Handle() == nullptr || !m_Thread->Resume()) m_Thread.reset();
}

CArchivePreload::~CArchivePreload() {
  m_Stop.RequestStop();
  if (m_Thread) m_Thread->Join();
  if (g_Preload == this) g_Preload = nullptr;
}

CArchivePreload* CArchivePreload::Of(const uint8_t* bytes, size_t size) {
  if (g_Preload == nullptr || g_Preload->m_Bytes != bytes || g_Preload->m_Size != size) return nullptr;
  return g_Preload;
}

bool CArchivePreload::Take(std::unique_ptr<C7zArchive>& archive) {
  if (!m_Thread) return false;
  m_Thread->Join();
  m_Thread.reset();
  if (!m_Finished) return false;
  m_Finished = false;
  archive = std::move(m_Archive);
  return true;
}

}  // namespace SkinUI

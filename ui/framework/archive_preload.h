#pragma once
// CArchivePreload: decodes a 7z skin archive on a worker while the start-up
// goes on, so that the first window does not decode it on the UI thread.
// The window base takes the decoded archive when it opens the same bytes
// (CWindowManagerUI::TakePreloadedArchive); the resource settings are then
// exactly those SetResourceArchive(bytes, size) would have made.
//
// Create, take and destroy on the UI thread, one preload at a time. The
// destructor stops a decode still running and joins the worker; an archive
// nobody took is dropped with it.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "util/stop_token.h"
#include "util/thread.h"

namespace SkinUI {

class C7zArchive;

class CArchivePreload {
 public:
  // Starts decoding the bytes, which must outlive this object.
  CArchivePreload(const uint8_t* bytes, size_t size);
  // The archive of the "ZIPRES" resource resourceId of module (mapped for
  // as long as the module is loaded); nothing starts when it is missing.
  CArchivePreload(HINSTANCE module, UINT resourceId);
  ~CArchivePreload();
  CArchivePreload(const CArchivePreload&) = delete;
  CArchivePreload& operator=(const CArchivePreload&) = delete;

  // The live preload of exactly these bytes (same address and size), or null.
  static CArchivePreload* Of(const uint8_t* bytes, size_t size);

  // Waits for the decode and hands over its archive (null for an archive
  // whose database cannot be read, as OpenFromMemory gives). False when no
  // decode ran to its end (stopped, no thread, taken already): the caller
  // then decodes the bytes itself.
  bool Take(std::unique_ptr<C7zArchive>& archive);

  // Asks a running decode to end soon (any thread); Take then gives false.
  void Stop() { m_Stop.RequestStop(); }

 private:
  void Start();

  const uint8_t* m_Bytes = nullptr;
  size_t m_Size = 0;
  Utils::StopToken m_Stop;
  // Written by the worker, read after the join.
  std::unique_ptr<C7zArchive> m_Archive;
  bool m_Finished = false;
  std::unique_ptr<Utils::Thread> m_Thread;
};

}  // namespace SkinUI

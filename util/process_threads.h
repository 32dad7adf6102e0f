#pragma once
// The threads of this process, as support reads them at the end of a run:
// every worker must be joined by then, so any thread the program or a
// library started is a fault. The system's thread-pool threads are told
// apart: no program can end them, and they stay idle for seconds after
// their last work (the program queues no work of its own to that pool).

#include <windows.h>

#include <string>
#include <vector>

namespace Utils {

struct ProcessThread {
  DWORD id = 0;
  // Began inside ntdll.dll: a worker, timer or wait thread of the system's
  // thread pool. Under Wine every call of a single-threaded apartment into
  // another process (the desktop shell's objects) is sent from such a
  // worker, which then idles for 5 s; Windows keeps idle pool workers too.
  bool systemPool = false;
  // "module+0xoffset" of the thread's start address; "?" when the system
  // does not tell it.
  std::wstring start;
};

// The threads of this process other than the calling one that are still
// running (one that ends while the list is made is left out); false when the
// system could not list them. Any thread may call it.
bool ListOtherThreads(std::vector<ProcessThread>& threads);

}  // namespace Utils

#pragma once
// The installer's worker thread: created suspended, named for debuggers, its
// run bracketed by "THREAD BEGIN" / "THREAD END" log lines.
//
// Owner sequence: join and delete an earlier thread, create a new one, store
// it, then Resume(). Join and destruction wait without limit for the callable
// to return, so the callable must end on its own (each owner has its stop
// signal) and neither may be called on the thread itself.
//
// An empty callable is refused: no thread is created, as after a failed
// creation. The name reaches debuggers through SetThreadDescription (where the
// system has it) and the 0x406D1388 exception, which the constructor raises on
// the creating thread and ends itself when no debugger takes it.

#include <windows.h>

#include <functional>
#include <string>

namespace Utils {

class Thread {
 public:
  using Callable = std::function<void(void*)>;

  Thread(void* argument, const std::wstring& name, Callable callable);
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Null when creation failed (or after Join): then nothing runs.
  HANDLE Handle() const { return m_Handle; }
  unsigned Id() const { return m_Id; }
  // Starts the suspended thread; false without a thread.
  bool Resume();
  // True when called on this object's own thread.
  bool IsCurrent() const;
  // Waits for the thread, closes the handle; a second call returns at once.
  // A thread that was never resumed ends without running the callable.
  void Join();

 private:
  static unsigned __stdcall CallBack(void* self);

  unsigned m_Id = 0;
  HANDLE m_Handle = nullptr;
  Callable m_Callable;
  void* m_Argument;
  std::wstring m_Name;
  bool m_Started = false;  // Resume was called
  bool m_Skip = false;     // end without running the callable
};

// The narrow debugger name: the name in the ANSI code page, or "t<id>" when empty.
std::string ThreadDebuggerName(const std::wstring& name, unsigned threadId);

}  // namespace Utils

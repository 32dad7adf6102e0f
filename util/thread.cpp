#include "util/thread.h"

#include <process.h>

#include "util/log.h"
#include "util/system_probes.h"

namespace Utils {
namespace {

constexpr DWORD kSetThreadNameException = 0x406D1388;

// Ends the naming exception where no debugger took it (none attached, or one
// that passed it on as not handled). The handler is registered only around
// the raise and lets every other exception pass.
LONG CALLBACK ContinueAfterThreadName(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode == kSetThreadNameException) {
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

struct ThreadNameInfo {
  ULONG_PTR type;  // 0x1000
  ULONG_PTR name;  // narrow text
  ULONG_PTR threadId;
  ULONG_PTR flags;  // 0
};

void NameThreadForDebuggers(HANDLE handle, unsigned threadId, const std::wstring& name) {
  const std::string narrow = ThreadDebuggerName(name, threadId);

  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  auto setDescription = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (setDescription) {
    const std::wstring wide = name.empty() ? MultiByteToWide(narrow, 0) : name;
    setDescription(handle, wide.c_str());
  }

  ThreadNameInfo info{0x1000, reinterpret_cast<ULONG_PTR>(narrow.c_str()), threadId, 0};
  PVOID handler = ::AddVectoredExceptionHandler(1, ContinueAfterThreadName);
  if (!handler) return;  // nothing would catch the exception without a debugger
  ::RaiseException(kSetThreadNameException, 0, sizeof(info) / sizeof(ULONG_PTR),
                   reinterpret_cast<const ULONG_PTR*>(&info));
  ::RemoveVectoredExceptionHandler(handler);
}

}  // namespace

std::string ThreadDebuggerName(const std::wstring& name, unsigned threadId) {
  if (name.empty()) return "t" + std::to_string(threadId);
  return WideToMultiByte(name, 0);
}

Thread::Thread(void* argument, const std::wstring& name, Callable callable)
    : m_Callable(std::move(callable)), m_Argument(argument), m_Name(name) {
  // An empty callable is refused: no thread, as after a failed creation.
  if (!m_Callable) return;
  const uintptr_t handle =
      ::_beginthreadex(nullptr, 0, &Thread::CallBack, this, CREATE_SUSPENDED, &m_Id);
  if (handle == 0) {
    m_Id = 0;
    return;
  }
  m_Handle = reinterpret_cast<HANDLE>(handle);
  NameThreadForDebuggers(m_Handle, m_Id, m_Name);
}

Thread::~Thread() {
  Join();
  m_Name.clear();
  m_Callable = nullptr;
}

bool Thread::Resume() {
  if (!m_Handle) return false;
  m_Started = true;
  return ::ResumeThread(m_Handle) != static_cast<DWORD>(-1);
}

bool Thread::IsCurrent() const { return m_Handle && ::GetCurrentThreadId() == m_Id; }

void Thread::Join() {
  if (!m_Handle) return;
  if (!m_Started) {
    // Never resumed: let it run to its end without the callable, so that the
    // wait below cannot block forever.
    m_Skip = true;
    Resume();
  }
  ::WaitForSingleObject(m_Handle, INFINITE);
  ::CloseHandle(m_Handle);
  m_Handle = nullptr;
  m_Id = 0xFFFFFFFF;
}

unsigned __stdcall Thread::CallBack(void* self) {
  Thread* thread = static_cast<Thread*>(self);
  DebugLogLine(L"Utils::Thread::CallBack", __LINE__, L"THREAD BEGIN");
  if (!thread->m_Skip) thread->m_Callable(thread->m_Argument);
  DebugLogLine(L"Utils::Thread::CallBack", __LINE__, L"THREAD END");
  // Returning ends the thread through _endthreadex with this exit code.
  return 0;
}

}  // namespace Utils

#pragma once
// RAII owners for kernel handles, registry keys and C file streams.

#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <utility>

namespace Utils {

template <typename T, typename Traits>
class ScopedResource {
 public:
  ScopedResource() = default;
  explicit ScopedResource(T value) : m_Value(value) {}
  ~ScopedResource() { Reset(); }
  ScopedResource(const ScopedResource&) = delete;
  ScopedResource& operator=(const ScopedResource&) = delete;
  ScopedResource(ScopedResource&& other) noexcept : m_Value(other.Release()) {}
  ScopedResource& operator=(ScopedResource&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }

  T Get() const { return m_Value; }
  bool IsValid() const { return Traits::IsValid(m_Value); }
  explicit operator bool() const { return IsValid(); }
  // For out-parameters of creating calls: releases the old value first.
  T* Put() {
    Reset();
    return &m_Value;
  }
  T Release() { return std::exchange(m_Value, Traits::Invalid()); }
  void Reset(T value = Traits::Invalid()) {
    if (Traits::IsValid(m_Value)) Traits::Close(m_Value);
    m_Value = value;
  }

 private:
  T m_Value = Traits::Invalid();
};

struct HandleTraits {
  static HANDLE Invalid() { return nullptr; }
  static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { ::CloseHandle(h); }
};
struct RegKeyTraits {
  static HKEY Invalid() { return nullptr; }
  static bool IsValid(HKEY k) { return k != nullptr; }
  static void Close(HKEY k) { ::RegCloseKey(k); }
};
struct FileTraits {
  static FILE* Invalid() { return nullptr; }
  static bool IsValid(FILE* f) { return f != nullptr; }
  static void Close(FILE* f) { std::fclose(f); }
};

// COM initialised (single-threaded apartment) on this thread for the scope.
class ScopedComInit {
 public:
  ScopedComInit() : m_Result(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ScopedComInit() {
    if (SUCCEEDED(m_Result)) ::CoUninitialize();
  }
  ScopedComInit(const ScopedComInit&) = delete;
  ScopedComInit& operator=(const ScopedComInit&) = delete;

 private:
  HRESULT m_Result;
};

using ScopedHandle = ScopedResource<HANDLE, HandleTraits>;
using ScopedRegKey = ScopedResource<HKEY, RegKeyTraits>;
using ScopedFile = ScopedResource<FILE*, FileTraits>;

}  // namespace Utils

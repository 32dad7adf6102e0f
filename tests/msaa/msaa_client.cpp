// MsaaClient.exe: what a screen reader gets from a top-level window through
// MSAA (AccessibleObjectFromWindow on its client area). Names and titles on
// the command line may carry \uXXXX escapes (Chinese text through any
// locale); output is UTF-8.
//   MsaaClient.exe list TITLE
//       one line per child: id, role, name, value, state flags, location
//       (left,top,width,height) and default action, separated by tabs;
//       the first line describes the window's client object itself
//   MsaaClient.exe do TITLE NAME
//       accDoDefaultAction on the shown child of that name
//   MsaaClient.exe values TITLE NAME SECONDS
//       polls the value of the child of that name every 50 ms and prints
//       each new one, until the window goes or SECONDS have passed
// Exit code 0 on success, 1 when the window or the child is not found or a
// call fails, 2 for a usage error.
#include <windows.h>
// After windows.h.
#include <oleacc.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

void Print(const std::wstring& text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], size,
                        nullptr, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

std::wstring Unescape(const std::wstring& in) {
  std::wstring out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == L'\\' && i + 5 < in.size() && in[i + 1] == L'u') {
      out.push_back(static_cast<wchar_t>(std::wcstoul(in.substr(i + 2, 4).c_str(), nullptr, 16)));
      i += 5;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

const wchar_t* RoleName(long role) {
  switch (role) {
    case ROLE_SYSTEM_CLIENT: return L"client";
    case ROLE_SYSTEM_PUSHBUTTON: return L"push button";
    case ROLE_SYSTEM_CHECKBUTTON: return L"check button";
    case ROLE_SYSTEM_RADIOBUTTON: return L"radio button";
    case ROLE_SYSTEM_STATICTEXT: return L"static text";
    case ROLE_SYSTEM_TEXT: return L"editable text";
    case ROLE_SYSTEM_COMBOBOX: return L"combo box";
    case ROLE_SYSTEM_PROGRESSBAR: return L"progress bar";
    default: return L"other";
  }
}

std::wstring StateNames(long state) {
  const std::pair<long, const wchar_t*> names[] = {
      {STATE_SYSTEM_FOCUSED, L"focused"},       {STATE_SYSTEM_FOCUSABLE, L"focusable"},
      {STATE_SYSTEM_UNAVAILABLE, L"unavailable"}, {STATE_SYSTEM_CHECKED, L"checked"},
      {STATE_SYSTEM_INVISIBLE, L"invisible"},   {STATE_SYSTEM_READONLY, L"readonly"}};
  std::wstring out;
  for (const auto& n : names) {
    if ((state & n.first) == 0) continue;
    if (!out.empty()) out += L",";
    out += n.second;
  }
  return out.empty() ? L"-" : out;
}

// Owns a BSTR.
struct Text {
  BSTR value = nullptr;
  ~Text() { ::SysFreeString(value); }
  std::wstring Get() const { return value ? std::wstring(value, ::SysStringLen(value)) : L""; }
};

// Owns an interface.
template <typename T>
struct Ref {
  T* p = nullptr;
  ~Ref() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
};

VARIANT Child(long id) {
  VARIANT v;
  ::VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = id;
  return v;
}

std::wstring Describe(IAccessible* acc, long id) {
  VARIANT child = Child(id);
  Text name, value, action;
  acc->get_accName(child, &name.value);
  acc->get_accValue(child, &value.value);
  acc->get_accDefaultAction(child, &action.value);
  VARIANT role, state;
  ::VariantInit(&role);
  ::VariantInit(&state);
  acc->get_accRole(child, &role);
  acc->get_accState(child, &state);
  long l = 0, t = 0, w = 0, h = 0;
  acc->accLocation(&l, &t, &w, &h, child);
  wchar_t location[64];
  std::swprintf(location, 64, L"%ld,%ld,%ld,%ld", l, t, w, h);
  return std::to_wstring(id) + L"\t" + RoleName(role.vt == VT_I4 ? role.lVal : -1) + L"\t" +
         name.Get() + L"\t" + value.Get() + L"\t" +
         StateNames(state.vt == VT_I4 ? state.lVal : 0) + L"\t" + location + L"\t" +
         action.Get() + L"\n";
}

// The ids of the children the window's client object enumerates.
std::vector<long> Children(IAccessible* acc) {
  long count = 0;
  std::vector<long> ids;
  if (FAILED(acc->get_accChildCount(&count)) || count <= 0) return ids;
  std::vector<VARIANT> items(static_cast<size_t>(count));
  long got = 0;
  if (FAILED(::AccessibleChildren(acc, 0, count, items.data(), &got))) return ids;
  for (long i = 0; i < got; ++i) {
    if (items[static_cast<size_t>(i)].vt == VT_I4) ids.push_back(items[static_cast<size_t>(i)].lVal);
    ::VariantClear(&items[static_cast<size_t>(i)]);
  }
  return ids;
}

long FindByName(IAccessible* acc, const std::wstring& wanted) {
  for (long id : Children(acc)) {
    Text name;
    acc->get_accName(Child(id), &name.value);
    if (name.Get() == wanted) return id;
  }
  return 0;
}

HWND FindTopLevel(const std::wstring& title, DWORD waitMs) {
  for (DWORD waited = 0;; waited += 100) {
    HWND found = nullptr;
    for (HWND w = ::FindWindowExW(nullptr, nullptr, nullptr, title.c_str()); w != nullptr;
         w = ::FindWindowExW(nullptr, w, nullptr, title.c_str())) {
      if (::IsWindowVisible(w)) found = w;
    }
    if (found != nullptr || waited >= waitMs) return found;
    ::Sleep(100);
  }
}

int Fail(const std::wstring& message) {
  Print(L"error: " + message + L"\n");
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    Print(L"usage: MsaaClient.exe list TITLE | do TITLE NAME | values TITLE NAME SECONDS\n");
    return 2;
  }
  const std::wstring command = argv[1];
  const std::wstring title = Unescape(argv[2]);
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return Fail(L"COM");
  struct ComUninit {
    ~ComUninit() { ::CoUninitialize(); }
  } uninit;

  HWND window = FindTopLevel(title, 10000);
  if (window == nullptr) return Fail(L"no window " + title);
  Ref<IAccessible> acc;
  HRESULT hr = ::AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT),
                                            __uuidof(IAccessible), reinterpret_cast<void**>(&acc.p));
  if (FAILED(hr) || acc.p == nullptr) return Fail(L"AccessibleObjectFromWindow " + std::to_wstring(hr));

  if (command == L"list") {
    Print(Describe(acc.p, CHILDID_SELF));
    for (long id : Children(acc.p)) Print(Describe(acc.p, id));
    return 0;
  }
  if (argc < 4) return 2;
  const std::wstring name = Unescape(argv[3]);
  if (command == L"do") {
    // A window just shown may still be building its page.
    long id = 0;
    for (int tries = 0; tries < 50 && (id = FindByName(acc.p, name)) == 0; ++tries) ::Sleep(100);
    if (id == 0) return Fail(L"no child " + name);
    hr = acc->accDoDefaultAction(Child(id));
    if (FAILED(hr)) return Fail(L"accDoDefaultAction " + std::to_wstring(hr));
    Print(L"done\n");
    return 0;
  }
  if (command == L"values" && argc >= 5) {
    const DWORD limit = static_cast<DWORD>(_wtoi(argv[4])) * 1000;
    long id = 0;
    std::wstring last;
    for (DWORD start = ::GetTickCount(); ::GetTickCount() - start < limit; ::Sleep(50)) {
      if (!::IsWindow(window)) break;
      if (id == 0) id = FindByName(acc.p, name);  // shown once its page is
      if (id == 0) continue;
      Text value;
      if (FAILED(acc->get_accValue(Child(id), &value.value))) break;  // the window went
      if (value.Get() != last) {
        last = value.Get();
        Print(last + L"\n");
      }
    }
    return id != 0 ? 0 : Fail(L"no child " + name);
  }
  Print(L"unknown command\n");
  return 2;
}

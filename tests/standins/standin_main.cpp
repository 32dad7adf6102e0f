// QuillonStandin.exe: stand-ins for the three programs outside the installer,
// chosen by how the program is started:
// - named "Tessaro.exe": the product; runs until its window is closed
//   (WM_CLOSE to the window of class "TessaroStandin") or it is ended;
// - a command line with "_?=": the uninstaller; the folder is everything
//   after "_?=";
// - otherwise the package; the folder is everything after the last " /D=",
//   else the value of -instdir.
//
// The package and the uninstaller run a scenario: steps separated by "|",
// from the environment variable QUILLON_STANDIN_PACKAGE or
// QUILLON_STANDIN_UNINSTALL (a realistic successful run when unset):
//   out:TEXT     one write of TEXT to standard output, in the current encoding;
//                escapes \r \n \\ \| and \xHH (one raw byte); {dir} is the folder,
//                {pid} this process's id
//   enc:E        encoding of later out steps: utf8, acp, or a code page number
//   sleep:MS     pause
//   wait:FILE    pause until FILE exists (60 s at most)
//   load:NAME    LoadLibraryW(NAME) by bare name, then FreeLibrary
//   err:N        N bytes to standard error (in one go: more than a pipe holds)
//   junk:N       N bytes of lines that are no protocol key to standard output
//   progress:N   N lines Progress=k/N, 20 ms apart
//   cr:N         N bytes of "Progress=0.5\r" repeated, without a line feed
//   files        package: create the folder with Tessaro.exe and uninst.ep (copies
//                of this program); uninstaller: delete them and the folder, or
//                write Error= and end with exit code 1 when one cannot go
//   hang         write a line every 100 ms until writing fails (60 s at most)
//   spawn        start a helper (this program with -standin-child, sharing no
//                handle) that runs 60 s, and write its process id in decimal to
//                the file named by QUILLON_STANDIN_CHILD_PID
//   exit:N       exit code when the scenario ends (default 0; 0x for hexadecimal)
// When QUILLON_STANDIN_LOG names a file, each start appends "ROLE<TAB>program
// path<TAB>command line" to it as UTF-8.

#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

const wchar_t kDefaultPackage[] =
    L"files|enc:utf8|out:Encode=UTF8\\r\\n|progress:5|out:InstPath={dir}\\r\\n"
    L"|out:ExePath={dir}\\\\Tessaro.exe\\r\\n|out:UninstEp={dir}\\\\uninst.ep\\r\\n"
    L"|out:StartupStyle=UserStartup\\r\\n|out:State=Success\\r\\n";
const wchar_t kDefaultUninstall[] =
    L"out:Progress=0.5\\r\\n|files|out:Progress=1\\r\\n|out:State=Success\\r\\n";

std::wstring Env(const wchar_t* name) {
  wchar_t buffer[32768];
  const DWORD length = ::GetEnvironmentVariableW(name, buffer, 32768);
  return length > 0 && length < 32768 ? std::wstring(buffer, length) : std::wstring();
}

std::string Encode(const std::wstring& text, UINT codePage) {
  if (text.empty()) return std::string();
  const int size = ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &bytes[0], size,
                          nullptr, nullptr);
  }
  return bytes;
}

bool Write(HANDLE handle, const std::string& bytes) {
  DWORD written = 0;
  return ::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

std::wstring ReplaceAll(std::wstring text, const std::wstring& what, const std::wstring& with) {
  for (size_t at = 0; (at = text.find(what, at)) != std::wstring::npos; at += with.size()) {
    text.replace(at, what.size(), with);
  }
  return text;
}

std::wstring Trim(std::wstring text) {
  while (!text.empty() && (text.back() == L' ' || text.back() == L'"')) text.pop_back();
  size_t first = 0;
  while (first < text.size() && (text[first] == L' ' || text[first] == L'"')) ++first;
  return text.substr(first);
}

// Splits at "|" that is not escaped; escapes stay for the out step.
std::vector<std::wstring> Steps(const std::wstring& scenario) {
  std::vector<std::wstring> steps(1);
  for (size_t i = 0; i < scenario.size(); ++i) {
    if (scenario[i] == L'\\' && i + 1 < scenario.size()) {
      steps.back() += scenario.substr(i, 2);
      ++i;
    } else if (scenario[i] == L'|') {
      steps.emplace_back();
    } else {
      steps.back() += scenario[i];
    }
  }
  return steps;
}

class Scenario {
 public:
  Scenario(bool package, std::wstring folder) : m_Package(package), m_Folder(std::move(folder)) {}

  int Run(const std::wstring& scenario) {
    for (const std::wstring& step : Steps(scenario)) {
      const size_t colon = step.find(L':');
      const std::wstring name = step.substr(0, colon);
      const std::wstring arg = colon == std::wstring::npos ? L"" : step.substr(colon + 1);
      const long number = std::wcstol(arg.c_str(), nullptr, 10);
      if (name == L"out") {
        Write(m_Out, Bytes(arg));
      } else if (name == L"enc") {
        m_CodePage = arg == L"utf8" ? CP_UTF8 : arg == L"acp" ? CP_ACP : static_cast<UINT>(number);
      } else if (name == L"sleep") {
        ::Sleep(static_cast<DWORD>(number));
      } else if (name == L"wait") {
        for (int i = 0; i < 600 && ::GetFileAttributesW(arg.c_str()) == INVALID_FILE_ATTRIBUTES;
             ++i)
          ::Sleep(100);
      } else if (name == L"load") {
        // A bare name, as a package's own code or a library it uses would
        // ask: the system's search order decides where it comes from.
        if (HMODULE module = ::LoadLibraryW(arg.c_str())) ::FreeLibrary(module);
      } else if (name == L"err") {
        Write(::GetStdHandle(STD_ERROR_HANDLE), std::string(static_cast<size_t>(number), 'e'));
      } else if (name == L"junk") {
        std::string junk;
        while (junk.size() < static_cast<size_t>(number)) junk += "junk output line\r\n";
        junk.resize(static_cast<size_t>(number));
        Write(m_Out, junk);
      } else if (name == L"progress") {
        for (long k = 1; k <= number; ++k) {
          Write(m_Out, "Progress=" + std::to_string(static_cast<double>(k) / number) + "\r\n");
          ::Sleep(20);
        }
      } else if (name == L"files") {
        if (!Files()) return 1;
      } else if (name == L"hang") {
        for (int i = 0; i < 600 && Write(m_Out, "still running\r\n"); ++i) ::Sleep(100);
      } else if (name == L"spawn") {
        if (!Spawn()) return 1;
      } else if (name == L"cr") {
        // Progress that only ever returns the carriage: one line that grows.
        std::string line;
        while (line.size() < static_cast<size_t>(number)) line += "Progress=0.5\r";
        line.resize(static_cast<size_t>(number));
        Write(m_Out, line);
      } else if (name == L"exit") {
        // Decimal, or hexadecimal with 0x (an exception code).
        m_ExitCode = static_cast<int>(std::wcstoul(arg.c_str(), nullptr, 0));
      }
    }
    return m_ExitCode;
  }

 private:
  // TEXT of an out step: escapes decoded, text encoded in the current code page.
  std::string Bytes(const std::wstring& text) {
    std::string bytes;
    std::wstring pending;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != L'\\' || i + 1 >= text.size()) {
        pending += text[i];
        continue;
      }
      const wchar_t next = text[++i];
      if (next == L'x' && i + 2 < text.size()) {
        bytes += Text(pending);
        pending.clear();
        bytes += static_cast<char>(std::wcstol(text.substr(i + 1, 2).c_str(), nullptr, 16));
        i += 2;
      } else {
        pending += next == L'r' ? L'\r' : next == L'n' ? L'\n' : next;
      }
    }
    return bytes + Text(pending);
  }

  std::string Text(const std::wstring& text) const {
    const std::wstring pid = std::to_wstring(::GetCurrentProcessId());
    return Encode(ReplaceAll(ReplaceAll(text, L"{dir}", m_Folder), L"{pid}", pid), m_CodePage);
  }

  bool Spawn() {
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" -standin-child";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(self, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &info)) {
      return false;
    }
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    const std::wstring path = Env(L"QUILLON_STANDIN_CHILD_PID");
    if (path.empty()) return true;
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool written = Write(file, std::to_string(info.dwProcessId));
    ::CloseHandle(file);
    return written;
  }

  bool Files() {
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring product = m_Folder + L"\\Tessaro.exe";
    const std::wstring uninstaller = m_Folder + L"\\uninst.ep";
    if (m_Package) {
      for (size_t at = m_Folder.find(L'\\'); at != std::wstring::npos;
           at = m_Folder.find(L'\\', at + 1)) {
        ::CreateDirectoryW(m_Folder.substr(0, at).c_str(), nullptr);
      }
      ::CreateDirectoryW(m_Folder.c_str(), nullptr);
      return ::CopyFileW(self, product.c_str(), FALSE) &&
             ::CopyFileW(self, uninstaller.c_str(), FALSE);
    }
    for (const std::wstring& file : {product, uninstaller}) {
      if (!::DeleteFileW(file.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
        Write(m_Out, Encode(L"Error=cannot remove " + file + L"\r\n", CP_ACP));
        return false;
      }
    }
    ::RemoveDirectoryW(m_Folder.c_str());
    return true;
  }

  bool m_Package;
  std::wstring m_Folder;
  HANDLE m_Out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  UINT m_CodePage = CP_ACP;
  int m_ExitCode = 0;
};

LRESULT CALLBACK ProductWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

int RunProduct(HINSTANCE instance) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = ProductWindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = L"TessaroStandin";
  ::RegisterClassW(&windowClass);
  HWND window = ::CreateWindowW(L"TessaroStandin", L"Tessaro", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                nullptr, nullptr, instance, nullptr);
  if (!window) {
    for (;;) ::Sleep(1000);  // no display: runs until it is ended
  }
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return 0;
}

void AppendLog(const wchar_t* role, const std::wstring& commandLine) {
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring path = Env(L"QUILLON_STANDIN_LOG");
  if (path.empty()) return;
  HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  Write(file, Encode(std::wstring(role) + L"\t" + self + L"\t" + commandLine + L"\n", CP_UTF8));
  ::CloseHandle(file);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  const std::wstring commandLine = ::GetCommandLineW();
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  const wchar_t* name = std::wcsrchr(self, L'\\');
  name = name ? name + 1 : self;

  if (commandLine.find(L" -standin-child") != std::wstring::npos) {
    ::Sleep(60000);
    return 0;
  }
  if (::lstrcmpiW(name, L"Tessaro.exe") == 0) {
    AppendLog(L"product", commandLine);
    return RunProduct(instance);
  }
  const size_t uninstallAt = commandLine.find(L" _?=");
  if (uninstallAt != std::wstring::npos) {
    AppendLog(L"uninstaller", commandLine);
    const std::wstring scenario = Env(L"QUILLON_STANDIN_UNINSTALL");
    return Scenario(false, commandLine.substr(uninstallAt + 4))
        .Run(scenario.empty() ? kDefaultUninstall : scenario);
  }

  AppendLog(L"package", commandLine);
  std::wstring folder;
  const size_t d = commandLine.rfind(L" /D=");
  if (d != std::wstring::npos) {
    folder = commandLine.substr(d + 4);
  } else {
    int count = 0;
    LPWSTR* args = ::CommandLineToArgvW(commandLine.c_str(), &count);
    for (int i = 1; args && i < count; ++i) {
      if (std::wcsncmp(args[i], L"-instdir=", 9) == 0) folder = Trim(args[i] + 9);
    }
    if (args) ::LocalFree(args);
  }
  const std::wstring scenario = Env(L"QUILLON_STANDIN_PACKAGE");
  return Scenario(true, folder).Run(scenario.empty() ? kDefaultPackage : scenario);
}

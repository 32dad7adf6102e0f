/*
 * Runs an earlier installation's uninstaller as a console child through a ConsoleRunner and
 * forwards what its output says as events. Run hands Start two callbacks: one that builds
 * m_CommandLine, and the worker body, which takes over the held file, calls Work and then releases
 * the hold. Work checks that the file exists, sends the opening progress event, resets the
 * protocol, runs the child (or reports NotStarted when the command line is empty), and lets the
 * runner send the one final event from the child's end and the protocol's state. The protocol's
 * callback sends through m_Runner, which is declared and built before it.
 */
#include "install/uninstaller.h"

#include <windows.h>

#include <memory>

#include "util/system_probes.h"

namespace {

const wchar_t* BoolText(bool value) { return value ? L"true" : L"false"; }

bool FileExists(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  // A directory at the path does not count, and neither does a path whose attributes cannot be
  // read (missing or not accessible).
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

CUnInstaller::CUnInstaller(InstallerEvent callback, const std::wstring& uninstallerPath,
                           const std::wstring& oldInstallFolder)
    : m_Runner(std::move(callback), L"UnInstaller"),
      m_UninstallerPath(uninstallerPath),
      m_OldInstallFolder(oldInstallFolder),
      m_Protocol(
          install::ConsoleProtocol::Speaker::Uninstaller,
          [this](int code, double value, const std::wstring& text) {
            m_Runner.Send(code, value, text);
          },
          &install::DecodeConsoleBytes) {}

CUnInstaller::~CUnInstaller() { Stop(); }

std::wstring CUnInstaller::BuildCommandLine() const {
  if (m_UninstallerPath.empty() || m_UninstallerPath.find(L'"') != std::wstring::npos) {
    return std::wstring();
  }
  std::wstring user;
  // adminact is true only when the active console user's name could be read and that account is an
  // administrator; authorizationact is about this process's own user instead.
  const bool adminact = Utils::GetActiveConsoleUserName(user) && Utils::IsAccountAdmin(user);
  const bool authorizationact = Utils::IsUserInAdminGroup();
  // Quoted: unquoted, a blank in the path (C:\Temp Files\...) would make the
  // system try C:\Temp.exe first.
  return L"\"" + m_UninstallerPath + L"\" /S -adminact=" + BoolText(adminact) +
         L" -authorizationact=" + BoolText(authorizationact) + L" -console=show _?=" +
         m_OldInstallFolder;
}

void CUnInstaller::Run(Utils::HeldFile uninstaller) {
  // The lambda holds a shared pointer, not the file itself; the worker moves the file out into
  // m_Held.
  auto held = std::make_shared<Utils::HeldFile>(std::move(uninstaller));
  m_Runner.Start([this] { m_CommandLine = BuildCommandLine(); },
                 [this, held] {
                   m_Held = std::move(*held);
                   Work();
                   // The hold lasts through Work, so RunChild, which gets &m_Held, can keep the
                   // file held while the child is started.
                   m_Held.Release();
                 });
}

void CUnInstaller::Stop(DWORD childGraceMs) { m_Runner.Stop(childGraceMs); }

void CUnInstaller::Work() {
  if (m_UninstallerPath.empty() || !FileExists(m_UninstallerPath)) {
    m_Runner.Send(UNIST_CODE_FAIL, 1.0, L"可执行卸载文件不存在");
    return;
  }
  m_Runner.Send(UNIST_CODE_PROGRESS, 0.0, L"");
  // Without the reset, a final line seen by an earlier run could decide this run's final event.
  m_Protocol.Reset();
  const install::ConsoleRunner::ChildEnd end =
      m_CommandLine.empty() ? install::ConsoleRunner::ChildEnd::NotStarted
                            : m_Runner.RunChild(m_CommandLine, m_Protocol, &m_Held).end;
  m_Runner.SendChildEnd(end, m_Protocol, UNIST_CODE_FAIL, UNIST_CODE_SUCCESS);
}

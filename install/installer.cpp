#include "install/installer.h"

#include <cstdint>
#include <cwchar>
#include <memory>

#include "util/log.h"

namespace {

const wchar_t* BoolText(bool value) { return value ? L"true" : L"false"; }

// The exit code as the failure event's value: read as a signed 32-bit
// number, as the failure report prints it (0xC0000005 gives -1073741819).
double PackageExitCodeValue(unsigned long exitCode) {
  return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(exitCode)));
}

// The failure text the prompt shows: exception codes in hexadecimal, as
// Windows writes them, other codes in decimal.
std::wstring PackageExitCodeText(unsigned long exitCode) {
  wchar_t code[16];
  std::swprintf(code, 16, exitCode >= 0x80000000ul ? L"0x%08lX" : L"%lu", exitCode);
  return std::wstring(L"安装包异常退出（退出码 ") + code + L"）";
}

}  // namespace

CInstaller::CInstaller(InstallerEvent callback, const std::wstring& package,
                       const std::wstring& installFolder, bool ssc, bool dsc, bool adminact)
    : m_Runner(std::move(callback), L"ABDEF"),
      m_Package(package),
      m_InstallFolder(installFolder),
      m_Ssc(ssc),
      m_Dsc(dsc),
      m_AdminAct(adminact),
      m_Protocol(
          install::ConsoleProtocol::Speaker::Package,
          [this](int code, double value, const std::wstring& text) {
            m_Runner.Send(code, value, text);
          },
          &install::DecodeConsoleBytes) {}

CInstaller::~CInstaller() { Stop(); }

std::wstring CInstaller::BuildCommandLine() const {
  std::wstring line = m_Package;
  line += L" /S -console=show -version=1.0.0";
  line += L" -adminact=";
  line += BoolText(m_AdminAct);
  line += L" -authorizationact=";
  line += BoolText(m_AuthorizationAct);
  line += L" -dsc=";
  line += BoolText(m_Dsc);
  line += L" -ssc=";
  line += BoolText(m_Ssc);
  if (!m_InstallLanguage.empty()) line += L" -inslang=\"" + m_InstallLanguage + L"\"";
  if (!m_ExtraSwitches.empty()) line += L" " + m_ExtraSwitches;
  // The package reads "/D=" up to the end of the line: always last, never quoted.
  if (!m_InstallFolder.empty()) {
    line += L" -instdir=\"" + m_InstallFolder + L"\" /D=" + m_InstallFolder;
  }
  return line;
}

void CInstaller::Run(Utils::HeldFile package) {
  // The shared pointer lets the body own the file; a Run that does nothing
  // (after Stop) releases it here.
  auto held = std::make_shared<Utils::HeldFile>(std::move(package));
  m_Runner.Start([this] { m_CommandLine = BuildCommandLine(); },
                 [this, held] {
                   m_HeldPackage = std::move(*held);
                   Work();
                 });
}

void CInstaller::Stop(DWORD childGraceMs) { m_Runner.Stop(childGraceMs); }

int CInstaller::Parse(const std::wstring& text) { return m_Protocol.ParseText(text); }

void CInstaller::Work() {
  m_Runner.Send(IST_CODE_START, 0.0, L"");
  if (m_Package.empty() || m_Package == L"\"\"") {
    m_HeldPackage.Release();
    m_Runner.Send(IST_CODE_FAIL, 1.0, L"");
    return;
  }
  m_Runner.Send(IST_CODE_PROGRESS, 0.0, L"");
  m_Protocol.Reset();
  const install::ConsoleRunner::ChildRun run =
      m_Runner.RunChild(m_CommandLine, m_Protocol, &m_HeldPackage);
  m_HeldPackage.Release();
  // Without a State line the exit code decides: 0 is a success (the window
  // then looks for the product on disk), anything else a failure, so that a
  // package that crashed is never taken for one that installed.
  if (run.end == install::ConsoleRunner::ChildEnd::Ended && !m_Protocol.HasFinal() &&
      run.exitCode != 0) {
    DEBUG_LOG_LINE(L"package ended with exit code %lu (0x%08lX) and no State line: failed",
                   run.exitCode, run.exitCode);
    m_Runner.Send(IST_CODE_FAIL, PackageExitCodeValue(run.exitCode),
                  PackageExitCodeText(run.exitCode));
    return;
  }
  m_Runner.SendChildEnd(run.end, m_Protocol, IST_CODE_FAIL, IST_CODE_SUCCESS);
}

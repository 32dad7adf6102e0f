// QuillonProbe.exe render: builds a skin file from a folder or a 7z archive,
// applies selections and attributes through the controls' own setters, lays
// it out, paints it offscreen and writes a PNG.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/probe/probe_commands.h"
#include "ui/framework/container.h"
#include "ui/framework/control.h"
#include "ui/framework/offscreen.h"
#include "ui/framework/window_manager.h"
#include "ui/skin_frame.h"
#include "util/scoped_resource.h"
#include "util/system_probes.h"

namespace probe {
namespace {

// Writes "render: " and the message to stderr as UTF-8 bytes and returns 1, so every failing path
// of RunRender ends with exit code 1.
int Fail(const std::wstring& message) {
  const std::string bytes = Utils::WideToMultiByte(L"render: " + message + L"\n", CP_UTF8);
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  return 1;
}

// A text shorter than the suffix is rejected first, which keeps the pointer into the text's last
// suffix.size() characters inside the string; "Skin.7Z" against ".7z" compares ".7Z" with ".7z"
// and matches.
bool EndsWithNoCase(const std::wstring& text, const std::wstring& suffix) {
  if (text.size() < suffix.size()) return false;
  return SkinUI::EqualsNoCase(text.c_str() + text.size() - suffix.size(), suffix.c_str());
}

// Appends to bytes without clearing them and reads 64 KiB chunks until fread returns 0; ferror
// then tells a clean end of file from a failed read.
bool ReadWholeFile(const std::wstring& path, std::vector<uint8_t>& bytes) {
  Utils::ScopedFile file(_wfopen(path.c_str(), L"rb"));
  if (!file) return false;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file.Get())) > 0)
    bytes.insert(bytes.end(), chunk, chunk + n);
  return std::ferror(file.Get()) == 0;
}

}  // namespace

// Each step needs the one before it: the resource source and scale are set before the skin is
// built, tabs are selected before attributes are set, and sequence ticks, sizing and painting run
// on the finished tree.
int RunRender(const std::vector<std::wstring>& args) {
  std::wstring skin, file, out;
  SkinUI::Size size;
  std::vector<std::wstring> selects, sets;
  int ticks = 1;
  int dpi = 0;
  // Every option consumes the next argument, so an option given last, with no value, falls through
  // to the failure branch; a repeated --skin, --file or --out keeps the last value, while --select
  // and --set accumulate in order.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::wstring& a = args[i];
    bool hasValue = i + 1 < args.size();
    if (a == L"--skin" && hasValue)
      skin = args[++i];
    else if (a == L"--file" && hasValue)
      file = args[++i];
    else if (a == L"--out" && hasValue)
      out = args[++i];
    else if (a == L"--size" && hasValue)
      size = SkinUI::ParseSize(args[++i].c_str());
    else if (a == L"--select" && hasValue)
      selects.push_back(args[++i]);
    else if (a == L"--set" && hasValue)
      sets.push_back(args[++i]);
    else if (a == L"--ticks" && hasValue)
      ticks = SkinUI::ParseInt(args[++i].c_str());
    else if (a == L"--scale" && hasValue) {
      // A result of 0 is taken as a rejected percentage; without --scale, dpi stays 0 and
      // SetDpiOverride receives 0.
      dpi = SkinUI::DpiFromPercent(SkinUI::ParseInt(args[++i].c_str()));
      if (dpi == 0) return Fail(L"--scale needs a percentage from 25 to 500");
    } else
      return Fail(L"unknown or incomplete option " + a);
  }
  if (skin.empty() || file.empty() || out.empty())
    return Fail(
        L"usage: render --skin DIR|ARCHIVE.7z --file NAME.xml --out FILE.png [--size W,H] "
        L"[--select TABNAME=INDEX]... [--set NAME.ATTRIBUTE=VALUE]... [--ticks N] "
        L"[--scale PERCENT]");

  // The archive's bytes stay alive as long as the process, as the installer's
  // resource does.
  static std::vector<uint8_t> archive;
  // The 7z format is set for both sources; only a name ending in ".7z", in any case, is read into
  // memory, and anything else is used as a folder path.
  SkinUI::CWindowManagerUI::SetArchiveFormat7z(true);
  if (EndsWithNoCase(skin, L".7z")) {
    if (!ReadWholeFile(skin, archive)) return Fail(L"cannot read " + skin);
    SkinUI::CWindowManagerUI::SetResourceArchive(archive.data(), archive.size());
  } else {
    SkinUI::CWindowManagerUI::SetResourcePath(skin);
  }

  // The skin at that scale: lengths, fonts and images (the skin's variant
  // for 150 and 200 %, resampled for any other).
  SkinUI::CWindowManagerUI::SetDpiOverride(dpi);
  SkinUI::CWindowManagerUI manager;
  std::wstring error;
  SkinUI::CSkinControlFactory factory;
  // On failure the builder's error text is appended to the message.
  if (!SkinUI::BuildSkin(manager, file, &factory, &error))
    return Fail(L"cannot build " + file + L": " + error);

  // Each selection splits at its first '=': "pages=2" selects index 2 of the control named
  // "pages", which must expose the "TabLayout" interface.
  for (const std::wstring& s : selects) {
    size_t eq = s.find(L'=');
    if (eq == std::wstring::npos) return Fail(L"--select needs TABNAME=INDEX: " + s);
    SkinUI::CControlUI* c = manager.FindControl(s.substr(0, eq));
    auto* tab = c ? static_cast<SkinUI::CTabLayoutUI*>(c->GetInterface(L"TabLayout")) : nullptr;
    if (tab == nullptr) return Fail(L"no tab layout named " + s.substr(0, eq));
    if (!tab->SelectItem(SkinUI::ParseInt(s.c_str() + eq + 1)))
      return Fail(L"no such tab index: " + s);
  }
  for (const std::wstring& s : sets) {
    size_t dot = s.find(L'.');
    // The '=' is searched from the dot on, so "title.text=a.b=c" gives control "title", attribute
    // "text" and value "a.b=c"; a control name therefore cannot contain a dot.
    size_t eq = s.find(L'=', dot == std::wstring::npos ? 0 : dot);
    if (dot == std::wstring::npos || eq == std::wstring::npos)
      return Fail(L"--set needs NAME.ATTRIBUTE=VALUE: " + s);
    SkinUI::CControlUI* c = manager.FindControl(s.substr(0, dot));
    if (c == nullptr) return Fail(L"no control named " + s.substr(0, dot));
    c->SetAttribute(s.substr(dot + 1, eq - dot - 1), s.substr(eq + 1));
  }

  // Image sequences show no frame before their first timer tick: give each
  // the ticks a window would have after that many spans (default 1).
  std::vector<SkinUI::CControlUI*> sequences;
  if (manager.GetRoot() != nullptr)
    manager.GetRoot()->FindControl(
        [](SkinUI::CControlUI* c, void* data) {
          // Returning false for every control lets the search visit the whole tree instead of
          // stopping at the first match.
          if (c->GetInterface(L"SequenceLabel") != nullptr ||
              c->GetInterface(L"SequenceButton") != nullptr)
            static_cast<std::vector<SkinUI::CControlUI*>*>(data)->push_back(c);
          return false;
        },
        &sequences, false);
  for (SkinUI::CControlUI* c : sequences) {
    // Each sequence receives the same timer event ticks times; a ticks value of 0 or less sends
    // none.
    for (int i = 0; i < ticks; ++i) {
      SkinUI::TEventUI event;
      event.Type = SkinUI::UIEVENT_TIMER;
      event.pSender = c;
      event.wParam = 2100;
      c->Event(event);
    }
  }

  // A --size with any non-positive dimension, or no --size, falls back to the skin's initial size;
  // both are in skin units until the scale converts them.
  if (size.cx <= 0 || size.cy <= 0) size = manager.GetInitSize();
  if (size.cx <= 0 || size.cy <= 0) return Fail(L"no size: give --size W,H");
  size = manager.GetScale()(size);  // the skin's units to pixels
  SkinUI::OffscreenImage image;
  // The image is painted at the converted pixel size.
  if (!SkinUI::RenderOffscreen(manager, size.cx, size.cy, image)) return Fail(L"cannot paint");
  if (!SkinUI::WritePng(out, image)) return Fail(L"cannot write " + out);
  return 0;
}

}  // namespace probe

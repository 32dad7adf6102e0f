/*
 * Builds a modal prompt from one skin file inside the installer's skin resource, fills in its text
 * and caption, and turns the button clicked into 0, 1 or 2. ShowTipWindow is the entry point: it
 * creates the window, runs its modal loop and reads m_Result, which starts at 1 so that closing
 * without a click means cancel. g_OpenTips counts the tips still open, so nested prompts keep the
 * owner disabled until the outermost one closes.
 */
#include "ui/message_box_wnd.h"

#include "ui/framework/control.h"

namespace {

// Cuts at the last dot, so "prompt.xml" gives "prompt"; a name without a dot comes back unchanged.
std::wstring WithoutExtension(const std::wstring& file) {
  const size_t dot = file.rfind(L'.');
  return dot == std::wstring::npos ? file : file.substr(0, dot);
}

// Tip windows open at the moment (they may nest: a package message while a
// prompt is open).
int g_OpenTips = 0;

}  // namespace

// Resource 147 is the same id as CMainWnd::kSkinResourceId; the window class name is the skin
// file's name without its extension.
CMessageBoxWnd::CMessageBoxWnd(const std::wstring& skinFile)
    : CSkinFrame(SkinUI::SkinFrameDescriptor{UILIB_ZIPRESOURCE, 147, L"", skinFile,
                                             WithoutExtension(skinFile)}) {}

int CMessageBoxWnd::ShowTipWindow(HWND owner, const std::wstring& skinFile, const wchar_t* text,
                                  const wchar_t* caption) {
  CMessageBoxWnd tip(skinFile);
  if (tip.Create(owner, L"消息框", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0) == nullptr) return 1;
  if (text && tip.m_TextLbl) tip.m_TextLbl->SetText(text);
  if (caption && tip.m_CaptionLbl) tip.m_CaptionLbl->SetText(caption);
  tip.CenterWindow();
  ++g_OpenTips;
  tip.ShowModal();
  --g_OpenTips;
  // The modal loop enabled the owner again; an outer tip still open keeps
  // it disabled.
  if (g_OpenTips > 0 && owner != nullptr) ::EnableWindow(owner, FALSE);
  return tip.m_Result;
}

void CMessageBoxWnd::InitWindow() {
  CSkinFrame::InitWindow();
  // Drops the caption and maximize box so that only the skin draws the frame, and clears topmost.
  LONG style = ::GetWindowLongW(m_hWnd, GWL_STYLE);
  style = (style & ~(WS_CAPTION | WS_MAXIMIZEBOX)) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  ::SetWindowLongW(m_hWnd, GWL_STYLE, style);
  ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, ::GetWindowLongW(m_hWnd, GWL_EXSTYLE) & ~WS_EX_TOPMOST);
  m_OkBtn = m_pm.FindControl(L"okBtn");
  m_CancelBtn = m_pm.FindControl(L"cancelBtn");
  m_TextLbl = m_pm.FindControl(L"textLbl");
  m_CaptionLbl = m_pm.FindControl(L"captionLbl");
  m_CloseBtn = m_pm.FindControl(L"closebtn");
  if (SkinUI::CControlUI* primary = GetDefaultButton()) primary->SetFocus();
}

LRESULT CMessageBoxWnd::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& handled) {
  if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE) {
    handled = true;
    // One answer per press: a held key repeats.
    if (m_CloseBtn != nullptr && (lParam & (1 << 30)) == 0) m_CloseBtn->Activate();
    return TRUE;
  }
  return CSkinFrame::MessageHandler(uMsg, wParam, lParam, handled);
}

void CMessageBoxWnd::OnClick(SkinUI::TNotifyUI& msg) {
  if (m_OkBtn && msg.pSender == m_OkBtn) {
    m_Result = 0;
    Close(1);
  } else if (m_CancelBtn && msg.pSender == m_CancelBtn) {
    m_Result = 1;
    Close(1);
  } else {
    // The base class handles the click first; a close button and any other click both give result
    // 2.
    CSkinFrame::OnClick(msg);
    m_Result = 2;
  }
}

#pragma once
// CMessageBoxWnd: every question and message the installer puts to the user,
// a small modal window built from one skin file. UI thread only.

#include <string>

#include "ui/skin_frame.h"

class CMessageBoxWnd : public SkinUI::CSkinFrame {
 public:
  explicit CMessageBoxWnd(const std::wstring& skinFile);

  // Shows the skin file modally over owner and returns 0 ("okBtn"), 1
  // ("cancelBtn", or closed without a click) or 2 (any other closing
  // click). A text or caption that is null keeps the skin's. A window that
  // cannot be created gives 1. The owner is enabled again only when the
  // outermost tip window closes.
  static int ShowTipWindow(HWND owner, const std::wstring& skinFile, const wchar_t* text = nullptr,
                           const wchar_t* caption = nullptr);

  // Also gives "okBtn" the keyboard focus (without one, "closebtn"), so
  // that Return alone answers as its click does.
  void InitWindow() override;
  void OnClick(SkinUI::TNotifyUI& msg) override;
  // Escape answers as "closebtn" does (result 2); without a close button it
  // is swallowed.
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& handled) override;
  int Result() const { return m_Result; }

 protected:
  // "okBtn", else "closebtn": what the window opens with focused.
  SkinUI::CControlUI* GetDefaultButton() override { return m_OkBtn ? m_OkBtn : m_CloseBtn; }

 private:
  int m_Result = 1;
  SkinUI::CControlUI* m_OkBtn = nullptr;
  SkinUI::CControlUI* m_CancelBtn = nullptr;
  SkinUI::CControlUI* m_TextLbl = nullptr;
  SkinUI::CControlUI* m_CaptionLbl = nullptr;
  SkinUI::CControlUI* m_CloseBtn = nullptr;
};

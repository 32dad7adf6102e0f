/*
 * Implements the option control and its check-box alias on top of the button. Options that share a
 * group name register with their window manager. Selecting one of them deselects the other
 * members, and the selected state drives the status image, the text colour, notifications and
 * accessibility events. Group membership follows the manager: the destructor, SetManager and
 * SetGroup each remove the option from the old group before it joins another. A grouped option can
 * only be selected by activation, while an ungrouped one toggles.
 */
#include "ui/framework/option.h"

#include <oleacc.h>

namespace SkinUI {

COptionUI::~COptionUI() {
  if (!m_sGroupName.empty() && m_pManager != nullptr)
    m_pManager->RemoveOptionGroup(m_sGroupName, this);
}

void* COptionUI::GetInterface(const std::wstring& name) {
  if (name == L"Option") return this;
  return CButtonUI::GetInterface(name);
}

void COptionUI::SetManager(CWindowManagerUI* manager, CControlUI* parent, bool init) {
  // Leaving a manager: its group must not keep a pointer to this option.
  if (m_pManager != nullptr && manager != m_pManager && !m_sGroupName.empty())
    m_pManager->RemoveOptionGroup(m_sGroupName, this);
  CButtonUI::SetManager(manager, parent, init);
  // The option joins its group only on an initialising call, and only after the base has stored
  // the new manager in m_pManager.
  if (init && !m_sGroupName.empty() && m_pManager != nullptr)
    m_pManager->AddOptionGroup(m_sGroupName, this);
}

void COptionUI::SetGroup(const std::wstring& group) {
  // An unchanged name returns early, so the option is not removed from its group and added back.
  if (group == m_sGroupName) return;
  if (!m_sGroupName.empty() && m_pManager != nullptr)
    m_pManager->RemoveOptionGroup(m_sGroupName, this);
  m_sGroupName = group;
  if (!m_sGroupName.empty() && m_pManager != nullptr)
    m_pManager->AddOptionGroup(m_sGroupName, this);
  Selected(m_bSelected);
}

void COptionUI::Selected(bool selected) {
  // Setting the current state again does nothing: no notification, no group changes, no repaint.
  if (m_bSelected == selected) return;
  m_bSelected = selected;
  if (selected)
    m_uButtonState |= UISTATE_SELECTED;
  else
    m_uButtonState &= ~UISTATE_SELECTED;
  if (m_pManager != nullptr) {
    if (!m_sGroupName.empty()) {
      if (m_bSelected) {
        if (const auto* group = m_pManager->GetOptionGroup(m_sGroupName)) {
          // The loop iterates over a copy, so a member whose Selected changes the group's list
          // cannot invalidate the iteration. Every member is cast to COptionUI, so only options
          // may be registered in a group.
          std::vector<CControlUI*> members = *group;
          for (CControlUI* c : members) {
            if (c != this) static_cast<COptionUI*>(c)->Selected(false);
          }
        }
        // In a group, only the option that becomes selected sends "selectchanged"; the ones
        // switched off stay silent. An ungrouped option notifies in both directions, and the
        // accessibility state event is sent in every case.
        m_pManager->SendNotify(this, L"selectchanged");
      }
    } else {
      m_pManager->SendNotify(this, L"selectchanged");
    }
    m_pManager->NotifyAccessibleEvent(EVENT_OBJECT_STATECHANGE, this);
  }
  Invalidate();
}

long COptionUI::GetAccessibleRole() const {
  return m_sGroupName.empty() ? ROLE_SYSTEM_CHECKBUTTON : ROLE_SYSTEM_RADIOBUTTON;
}

std::wstring COptionUI::GetAccessibleAction() const {
  // A grouped option always offers the selecting action because activating it cannot deselect it.
  // An ungrouped option offers the opposite of its current state.
  if (!m_sGroupName.empty()) return L"选中";
  return m_bSelected ? L"取消选中" : L"选中";
}

bool COptionUI::Activate() {
  if (!CButtonUI::Activate()) return false;  // "click" first
  // A grouped option stays selected when activated again; an ungrouped one flips.
  if (!m_sGroupName.empty())
    Selected(true);
  else
    Selected(!m_bSelected);
  return true;
}

void COptionUI::SetEnabled(bool enabled) {
  CButtonUI::SetEnabled(enabled);
  if (!enabled && m_bSelected) m_uButtonState = UISTATE_SELECTED;
}

void COptionUI::SetAttribute(const std::wstring& name, const std::wstring& value) {
  const wchar_t* v = value.c_str();
  if (name == L"group")
    SetGroup(value);
  else if (name == L"selected")
    Selected(ParseBool(v));
  else if (name == L"selectedimage")
    m_diSelected.Set(value);
  else if (name == L"selectedhotimage")
    m_diSelectedHot.Set(value);
  else if (name == L"foreimage")
    m_diOptionFore.Set(value);
  else if (name == L"selectedbkcolor")
    m_dwSelectedBkColor = ParseColor(v);
  else if (name == L"selectedtextcolor")
    m_dwSelectedTextColor = ParseColor(v);
  else
    CButtonUI::SetAttribute(name, value);
  Invalidate();
}

void COptionUI::PaintStatusImage(HDC dc) {
  if (m_bSelected) {
    bool drawn = false;
    // Fallback order while selected: the selected hot image (only when hot), then the selected
    // image, then a non-zero selected background colour, then the plain button look.
    if ((m_uButtonState & UISTATE_HOT) && DrawImage(dc, m_diSelectedHot)) drawn = true;
    if (!drawn && DrawImage(dc, m_diSelected)) drawn = true;
    if (!drawn && m_dwSelectedBkColor != 0) {
      Render::DrawColor(dc, m_rcItem, m_dwSelectedBkColor);
      drawn = true;
    }
    if (!drawn) PaintButtonStatus(dc, false);
  } else {
    PaintButtonStatus(dc, false);  // an option never shows a pushed look
  }
  DrawImage(dc, m_diOptionFore);
}

void COptionUI::PaintText(HDC dc) {
  // A disabled option uses the label's text painting. An enabled, unselected one uses the
  // non-pushed state colour. A selected one uses the selected text colour, falling back to the
  // normal text colour when that is 0.
  if (!IsEnabled() || !m_bSelected) {
    if (!IsEnabled())
      CLabelUI::PaintText(dc);
    else
      PaintTextWithColor(dc, StateTextColor(false));
    return;
  }
  PaintTextWithColor(dc, m_dwSelectedTextColor != 0 ? m_dwSelectedTextColor : m_dwTextColor);
}

void* CCheckBoxUI::GetInterface(const std::wstring& name) {
  if (name == L"CheckBox") return this;
  return COptionUI::GetInterface(name);
}

}  // namespace SkinUI

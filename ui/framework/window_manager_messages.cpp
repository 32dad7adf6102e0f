// CWindowManagerUI, message routing: the pre-message filters, the keyboard
// messages of the message loop (TranslateMessage: Tab between controls), and
// the window messages turned into control events (mouse, keys, timers,
// cursor, WM_GETOBJECT).
#include "ui/framework/window_manager.h"

#include <algorithm>

#include "ui/framework/control.h"
#include "ui/framework/window_manager_shared.h"

namespace SkinUI {

// ---- Message routing ----

void CWindowManagerUI::AddPreMessageFilter(IMessageFilterUI* filter) {
  // Adding a filter twice keeps one entry, so each filter runs once per message.
  if (std::find(m_PreMessageFilters.begin(), m_PreMessageFilters.end(), filter) ==
      m_PreMessageFilters.end())
    m_PreMessageFilters.push_back(filter);
}

void CWindowManagerUI::RemovePreMessageFilter(IMessageFilterUI* filter) {
  // The erase-remove idiom drops every entry equal to filter. Removing an absent filter does
  // nothing.
  m_PreMessageFilters.erase(
      std::remove(m_PreMessageFilters.begin(), m_PreMessageFilters.end(), filter),
      m_PreMessageFilters.end());
}

bool CWindowManagerUI::PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // The list is copied, so a filter may add or remove filters, itself included, during the loop.
  // Filters run in the order they were added, and the first one that sets handled ends the run
  // with its result.
  std::vector<IMessageFilterUI*> filters = m_PreMessageFilters;
  for (IMessageFilterUI* filter : filters) {
    bool handled = false;
    LRESULT r = filter->MessageHandler(uMsg, wParam, lParam, handled);
    if (handled) {
      result = r;
      return true;
    }
  }
  return false;
}

bool CWindowManagerUI::TranslateMessage(const MSG* msg) {
  if (msg == nullptr || msg->hwnd == nullptr) return false;
  // Copy: a filter may close a window and so destroy its manager.
  std::vector<CWindowManagerUI*> managers = LiveManagers();
  // Starting at the message's window and climbing through its parents, every manager bound to each
  // window gets its pre-filters and the Tab check.
  for (HWND wnd = msg->hwnd; wnd != nullptr;) {
    for (CWindowManagerUI* manager : managers) {
      if (manager->m_hWnd != wnd) continue;
      auto& live = LiveManagers();
      // The manager is checked against the live list again, because a filter run earlier in this
      // loop may have destroyed it.
      if (std::find(live.begin(), live.end(), manager) == live.end()) continue;
      LRESULT result = 0;
      if (manager->PreMessageHandler(msg->message, msg->wParam, msg->lParam, result)) return true;
      // Only plain Tab or Shift+Tab is handled. GetKeyState is negative while a key is down, so
      // Ctrl+Tab and Alt+Tab pass on.
      if (msg->message == WM_KEYDOWN && msg->wParam == VK_TAB && ::GetKeyState(VK_CONTROL) >= 0 &&
          ::GetKeyState(VK_MENU) >= 0) {
        // A native child that wants Tab (a multi-line box) keeps it.
        if (msg->hwnd != wnd) {
          MSG copy = *msg;
          // The child is asked through WM_GETDLGCODE with a copy of the message, as a dialog would
          // ask it.
          const LRESULT code = ::SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam,
                                              reinterpret_cast<LPARAM>(&copy));
          if (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS)) return false;
        }
        // Tab with Shift up moves forward, and Shift+Tab moves backward. The Tab is consumed even
        // when MoveFocus finds nothing to move to.
        manager->MoveFocus(::GetKeyState(VK_SHIFT) >= 0);
        return true;
      }
    }
    // The walk stops after the first top-level (non-child) window. A Tab in a native child is
    // therefore handled by the nearest skin window above it.
    if ((::GetWindowLongW(wnd, GWL_STYLE) & WS_CHILD) == 0) break;
    wnd = ::GetParent(wnd);
  }
  return false;
}

namespace {
// Only the Control and Shift bits of wKeyState are filled, read from the keyboard state when the
// event is made.
TEventUI MakeEvent(int type, CControlUI* sender, POINT pt, WPARAM wParam, LPARAM lParam) {
  TEventUI event;
  event.Type = type;
  event.pSender = sender;
  event.ptMouse = pt;
  event.wParam = wParam;
  event.lParam = lParam;
  event.dwTimestamp = ::GetTickCount();
  WORD keys = 0;
  if (::GetKeyState(VK_CONTROL) < 0) keys |= MK_CONTROL;
  if (::GetKeyState(VK_SHIFT) < 0) keys |= MK_SHIFT;
  event.wKeyState = keys;
  return event;
}
POINT PointFromLParam(LPARAM lParam) {
  // The short casts sign-extend, so points left of or above the client area stay negative. For
  // example, LOWORD 0xFFFB gives x = -5.
  return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}
}  // namespace

bool CWindowManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // A true return means the message is handled and result is set. A false return lets default
  // window processing run.
  if (m_hWnd == nullptr) return false;
  switch (uMsg) {
    case WMU_ASYNC_NOTIFY:
      DeliverQueuedNotifications();
      result = 0;
      return true;
    case WM_GETOBJECT:
      return AnswerGetObject(wParam, lParam, result);
    case WMU_ACCESSIBLE_ACTION:
      // The id is resolved again here, and if no control has it any more, nothing runs.
      if (CControlUI* control = GetAccessibleControl(static_cast<long>(wParam)))
        control->DoAccessibleAction();
      result = 0;
      return true;
    case WM_DESTROY:
      // Screen readers may hold the object longer than the controls live.
      DisconnectAccessible();
      return false;
    case WM_ERASEBKGND:
      // The background erase is reported as done. WM_PAINT copies the whole dirty area from its
      // off-screen bitmap.
      result = 1;
      return true;
    case WM_PAINT:
      PaintWindow();
      result = 0;
      return true;
    case WM_SIZE:
      // A size change only marks layout stale. PaintRoot lays the tree out again at the next
      // paint, and false still lets default handling run.
      if (m_pRoot) {
        m_pRoot->NeedUpdate();
        m_bUpdateNeeded = true;
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
      }
      return false;
    case WM_TIMER: {
      for (const TimerInfo& timer : m_Timers) {
        // A timer matches by its window timer id. The control receives the skin's own timer number
        // in wParam.
        if (timer.windowId == wParam && !timer.stopped) {
          TEventUI event =
              MakeEvent(UIEVENT_TIMER, timer.control, m_ptLastMousePos, timer.number, lParam);
          timer.control->Event(event);  // may change m_Timers: stop here
          break;
        }
      }
      result = 0;
      return true;
    }
    case WM_MOUSEMOVE: {
      // TrackMouseEvent is armed once per entry into the window. WM_MOUSELEAVE clears the flag, so
      // the next move arms it again.
      if (!m_bMouseTracking) {
        TRACKMOUSEEVENT tme = {sizeof(tme), TME_LEAVE, m_hWnd, HOVER_DEFAULT};
        m_bMouseTracking = ::TrackMouseEvent(&tme) != FALSE;
      }
      POINT pt = PointFromLParam(lParam);
      m_ptLastMousePos = pt;
      CControlUI* hover = FindControl(pt);
      // A point over a control of another manager changes neither hover state nor move delivery.
      if (hover != nullptr && hover->GetManager() != this) break;
      // Leave is sent before enter. m_pEventHover is cleared first, so the leave handler sees no
      // hovered control.
      if (hover != m_pEventHover && m_pEventHover != nullptr) {
        CControlUI* old = m_pEventHover;
        m_pEventHover = nullptr;
        TEventUI event = MakeEvent(UIEVENT_MOUSELEAVE, old, pt, wParam, lParam);
        old->Event(event);
      }
      if (hover != m_pEventHover && hover != nullptr) {
        m_pEventHover = hover;
        TEventUI event = MakeEvent(UIEVENT_MOUSEENTER, hover, pt, wParam, lParam);
        hover->Event(event);
      }
      // While a button is held, moves go to the pressed control even outside it, so drags follow
      // the press.
      CControlUI* target = m_pEventClick != nullptr ? m_pEventClick : m_pEventHover;
      if (target != nullptr) {
        TEventUI event = MakeEvent(UIEVENT_MOUSEMOVE, target, pt, wParam, lParam);
        target->Event(event);
      }
      break;
    }
    case WM_MOUSELEAVE:
      m_bMouseTracking = false;
      // While a button is held, the hovered control keeps its hover state and gets no leave event
      // here.
      if (m_pEventHover != nullptr && m_pEventClick == nullptr) {
        CControlUI* old = m_pEventHover;
        m_pEventHover = nullptr;
        TEventUI event = MakeEvent(UIEVENT_MOUSELEAVE, old, m_ptLastMousePos, wParam, lParam);
        old->Event(event);
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      POINT pt = PointFromLParam(lParam);
      m_ptLastMousePos = pt;
      CControlUI* control = FindControl(pt);
      if (control == nullptr || control->GetManager() != this) break;
      m_pEventClick = control;
      // As in a dialog, a place that takes no focus (the background, a
      // picture, a text) leaves the focus where it was; a part of a control
      // that takes it gives it to that control.
      CControlUI* focusTarget = control;
      // A click on a child part gives focus to its nearest ancestor that accepts focus. If none
      // does, focus stays unchanged.
      while (focusTarget != nullptr && !focusTarget->AcceptsFocus())
        focusTarget = focusTarget->GetParent();
      if (focusTarget != nullptr) focusTarget->SetFocus();
      ::SetCapture(m_hWnd);
      m_bMouseCapture = true;
      if (m_pEventClick == nullptr) break;  // the focus change removed it
      TEventUI event = MakeEvent(uMsg == WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK,
                                 control, pt, wParam, lParam);
      control->Event(event);
      break;
    }
    case WM_LBUTTONUP: {
      POINT pt = PointFromLParam(lParam);
      m_ptLastMousePos = pt;
      // Capture is released only if this window took it on button-down.
      if (m_bMouseCapture) {
        m_bMouseCapture = false;
        ::ReleaseCapture();
      }
      CControlUI* control = m_pEventClick;
      m_pEventClick = nullptr;
      // A button-up without a recorded press here delivers nothing.
      if (control == nullptr) break;
      TEventUI event = MakeEvent(UIEVENT_BUTTONUP, control, pt, wParam, lParam);
      control->Event(event);
      break;
    }
    case WM_CAPTURECHANGED:
      // Losing capture to another window clears the flag. The next button-up then does not release
      // a capture this window no longer holds.
      if (reinterpret_cast<HWND>(lParam) != m_hWnd) m_bMouseCapture = false;
      break;
    case WM_CONTEXTMENU: {
      POINT pt = PointFromLParam(lParam);
      ::ScreenToClient(m_hWnd, &pt);
      CControlUI* control = FindControl(pt);
      if (control == nullptr || control->GetManager() != this) break;
      TEventUI event = MakeEvent(UIEVENT_CONTEXTMENU, control, pt, wParam, lParam);
      control->Event(event);
      break;
    }
    case WM_MOUSEWHEEL: {
      POINT pt = PointFromLParam(lParam);
      ::ScreenToClient(m_hWnd, &pt);
      CControlUI* control = FindControl(pt);
      if (control == nullptr || control->GetManager() != this) break;
      // The wheel becomes a single line step and its magnitude is dropped. A delta of -120 gives
      // SB_LINEDOWN, and 120 gives SB_LINEUP.
      int delta = static_cast<short>(HIWORD(wParam));
      TEventUI event = MakeEvent(UIEVENT_SCROLLWHEEL, control, pt,
                                 MAKEWPARAM(delta < 0 ? SB_LINEDOWN : SB_LINEUP, 0), lParam);
      control->Event(event);
      break;
    }
    case WM_SETCURSOR: {
      // Only the client area is handled. The arrow is set first so a control's SETCURSOR handler
      // can replace it, and TRUE stops the system from resetting the cursor.
      if (LOWORD(lParam) != HTCLIENT) break;
      ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
      POINT pt;
      ::GetCursorPos(&pt);
      ::ScreenToClient(m_hWnd, &pt);
      CControlUI* control = FindControl(pt);
      if (control == nullptr || control->GetManager() != this) break;
      TEventUI event = MakeEvent(UIEVENT_SETCURSOR, control, pt, wParam, lParam);
      control->Event(event);
      result = TRUE;
      return true;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR: {
      // Keys go only to the focused skin control. With none, they are not delivered to any
      // control.
      if (m_pFocus == nullptr) break;
      int type =
          uMsg == WM_KEYDOWN ? UIEVENT_KEYDOWN : (uMsg == WM_KEYUP ? UIEVENT_KEYUP : UIEVENT_CHAR);
      TEventUI event = MakeEvent(type, m_pFocus, m_ptLastMousePos, wParam, lParam);
      // chKey is wParam cut to a wchar_t. For WM_CHAR it is the character, and for key messages it
      // is the virtual-key code.
      event.chKey = static_cast<wchar_t>(wParam);
      m_pFocus->Event(event);
      break;
    }
    default:
      break;
  }
  return false;
}

}  // namespace SkinUI

// CWindowManagerUI, its core: the window it manages, its display scale and
// window attributes, the control tree and option groups, notifications and
// control timers. The other parts: the resource cache
// (window_manager_resources.cpp), focus and accessibility
// (window_manager_focus.cpp), message routing (window_manager_messages.cpp),
// layout and paint (window_manager_paint.cpp).
#include "ui/framework/window_manager.h"

#include <algorithm>

#include "ui/framework/container.h"
#include "ui/framework/control.h"
#include "ui/framework/markup.h"
#include "ui/framework/window_manager_shared.h"

namespace SkinUI {

// Both lengths are -1, so each string is read up to its terminating null. Only CSTR_EQUAL counts
// as a match, so a failed comparison (result 0) also gives false.
bool EqualsNoCase(const wchar_t* a, const wchar_t* b) {
  return ::CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, -1, b, -1) == CSTR_EQUAL;
}

std::vector<CWindowManagerUI*>& LiveManagers() {
  // The heap vector is never freed, so a manager whose destructor runs during static destruction
  // can still erase itself from it.
  static std::vector<CWindowManagerUI*>* managers = new std::vector<CWindowManagerUI*>;
  return *managers;
}

// ---- Window ----

CWindowManagerUI::CWindowManagerUI() {
  // Without a window, a memory DC measures text.
  m_hDcMeasure.Reset(::CreateCompatibleDC(nullptr));
  // Until Init supplies a window DC, the paint DC is the memory DC. Init and the destructor
  // compare it with m_hDcMeasure so that they only ever release a DC obtained from a window.
  m_hDcPaint = m_hDcMeasure.Get();
  // Only the field is set here. SetDpi is not called because there is no tree or window yet to
  // update.
  if (Shared().dpiOverride != 0) m_nDpi = Shared().dpiOverride;
}

CWindowManagerUI::~CWindowManagerUI() {
  DisconnectAccessible();
  auto& managers = LiveManagers();
  // Removing this manager stops TranslateMessage from reaching it once destruction has begun.
  managers.erase(std::remove(managers.begin(), managers.end(), this), managers.end());
  {
    // A worker that queues now finds no window to post to.
    std::lock_guard<std::mutex> lock(m_AsyncLock);
    m_AsyncNotify.clear();
    // Marking the queue as already posted makes a later asynchronous SendNotify skip PostMessageW,
    // because it posts only while this flag is false.
    m_bAsyncPosted = true;
  }
  // Timers are killed while m_hWnd is still set, because ::KillTimer needs the window handle.
  RemoveAllTimers();
  // Controls refer to fonts and images of this manager: free them first.
  if (m_pRoot) {
    m_pFocus = nullptr;
    m_pEventHover = nullptr;
    m_pEventClick = nullptr;
    // The pointers into the tree are cleared first, so none of them refers to a deleted control
    // once the tree is freed.
    m_pRoot.reset();
  }
  if (m_hWnd != nullptr && m_hDcPaint != nullptr && m_hDcPaint != m_hDcMeasure.Get())
    ::ReleaseDC(m_hWnd, m_hDcPaint);
}

void CWindowManagerUI::Init(HWND hWnd) {
  // Init may be called again for another window. The previous window's DC is released first so it
  // is not leaked.
  if (m_hWnd != nullptr && m_hDcPaint != nullptr && m_hDcPaint != m_hDcMeasure.Get())
    ::ReleaseDC(m_hWnd, m_hDcPaint);
  auto& managers = LiveManagers();
  // Init(nullptr) never registers the manager, and a repeated Init never adds it a second time.
  if (hWnd != nullptr && std::find(managers.begin(), managers.end(), this) == managers.end())
    managers.push_back(this);
  {
    // m_hWnd is written under the same lock that asynchronous SendNotify holds while reading it on
    // other threads.
    std::lock_guard<std::mutex> lock(m_AsyncLock);
    m_hWnd = hWnd;
    HDC dc = hWnd ? ::GetDC(hWnd) : nullptr;
    // If GetDC fails, or there is no window, measurement falls back to the memory DC.
    m_hDcPaint = dc ? dc : m_hDcMeasure.Get();
  }
  // A process-wide override takes precedence over the window's own DPI.
  if (Shared().dpiOverride != 0)
    SetDpi(Shared().dpiOverride);
  else if (hWnd != nullptr)
    SetDpi(GetWindowDpi(hWnd));
}

// Zero and any negative value are both stored as 0, meaning no override. For example, -5 is stored
// as 0.
void CWindowManagerUI::SetDpiOverride(int dpi) { Shared().dpiOverride = dpi > 0 ? dpi : 0; }
int CWindowManagerUI::GetDpiOverride() { return Shared().dpiOverride; }

void CWindowManagerUI::SetDpi(int dpi) {
  // Non-positive and unchanged values return early, so a repeated notice of the same DPI causes no
  // relayout or repaint.
  if (dpi <= 0 || dpi == m_nDpi) return;
  m_nDpi = dpi;
  // Fonts follow on their next use (GetFontInfo); images are cached per DPI.
  m_bUpdateNeeded = true;
  if (m_pRoot) m_pRoot->NeedUpdate();
  if (m_hWnd != nullptr) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CWindowManagerUI::SetInitSize(int cx, int cy) {
  m_szInitWindowSize = Size{cx, cy};
  // The window is resized only while no tree is attached, and the size is scaled from 96-DPI units
  // to the current DPI.
  if (m_pRoot == nullptr && m_hWnd != nullptr)
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, ScaleByDpi(cx, m_nDpi), ScaleByDpi(cy, m_nDpi),
                   SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

void CWindowManagerUI::SetWindowAttribute(const std::wstring& name, const std::wstring& value) {
  const wchar_t* v = value.c_str();
  // Names are matched ignoring case. Values are parsed or stored as given.
  if (EqualsNoCase(name, L"size")) {
    Size s = ParseSize(v);
    SetInitSize(s.cx, s.cy);
  } else if (EqualsNoCase(name, L"sizebox")) {
    m_rcSizeBox = ParseRect(v);
  } else if (EqualsNoCase(name, L"caption")) {
    m_rcCaption = ParseRect(v);
  } else if (EqualsNoCase(name, L"roundcorner")) {
    m_szRoundCorner = ParseSize(v);
  } else if (EqualsNoCase(name, L"mininfo")) {
    m_szMinWindow = ParseSize(v);
  } else if (EqualsNoCase(name, L"maxinfo")) {
    m_szMaxWindow = ParseSize(v);
  } else if (EqualsNoCase(name, L"showdirty")) {
    // Any value other than "true" (in any case) gives false. For example, "1" gives false.
    m_bShowUpdateRect = EqualsNoCase(value, L"true");
  } else if (EqualsNoCase(name, L"noactivate")) {
    m_bNoActivate = EqualsNoCase(value, L"true");
  } else if (EqualsNoCase(name, L"opacity")) {
    // The value is clamped to 0..255. For example, "300" becomes 255 and "-4" becomes 0.
    m_nOpacity = std::min(255, std::max(0, ParseInt(v)));
    // The opacity takes effect at once only when a window exists. WS_EX_LAYERED is added to the
    // existing extended style rather than replacing it.
    if (m_hWnd != nullptr) {
      LONG ex = ::GetWindowLongW(m_hWnd, GWL_EXSTYLE);
      ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, ex | WS_EX_LAYERED);
      ::SetLayeredWindowAttributes(m_hWnd, 0, static_cast<BYTE>(m_nOpacity), LWA_ALPHA);
    }
  } else if (EqualsNoCase(name, L"layeredopacity")) {
    // This value is only stored; unlike "opacity", it is not applied to the window here.
    m_nLayeredOpacity = std::min(255, std::max(0, ParseInt(v)));
  } else if (EqualsNoCase(name, L"layeredimage")) {
    m_sLayeredImage = value;
  } else if (EqualsNoCase(name, L"disabledfontcolor")) {
    m_dwDefaultDisabledColor = ParseColor(v);
  } else if (EqualsNoCase(name, L"defaultfontcolor")) {
    m_dwDefaultFontColor = ParseColor(v);
  } else if (EqualsNoCase(name, L"linkfontcolor")) {
    m_dwDefaultLinkFontColor = ParseColor(v);
  } else if (EqualsNoCase(name, L"linkhoverfontcolor")) {
    m_dwDefaultLinkHoverFontColor = ParseColor(v);
  } else if (EqualsNoCase(name, L"selectedcolor")) {
    m_dwDefaultSelectedBkColor = ParseColor(v);
  } else {
    // Unrecognised names are kept as custom attributes, and setting a name again overwrites it.
    // The map compares keys with case, so a lookup must match the exact case.
    m_mWindowCustomAttrs[name] = value;
  }
}

const wchar_t* CWindowManagerUI::GetWindowCustomAttribute(const std::wstring& name) const {
  auto it = m_mWindowCustomAttrs.find(name);
  // The returned pointer refers into the map's string, so it can change when the same name is set
  // again.
  return it == m_mWindowCustomAttrs.end() ? nullptr : it->second.c_str();
}

// ---- The control tree ----

bool CWindowManagerUI::AttachDialog(CControlUI* root) {
  if (m_pFocus != nullptr) {
    CControlUI* old = m_pFocus;
    // The focus is cleared before the event is sent, so handlers that call GetFocus already see no
    // focused control.
    m_pFocus = nullptr;
    TEventUI event;
    event.Type = UIEVENT_KILLFOCUS;
    event.pSender = old;
    event.dwTimestamp = ::GetTickCount();
    old->SetFocused(false);
    old->Event(event);
    SendNotify(old, L"killfocus");
  }
  m_pEventHover = nullptr;
  m_pEventClick = nullptr;
  // Capture is released because the control that received the button-down belongs to the tree
  // being replaced.
  if (m_bMouseCapture) {
    ::ReleaseCapture();
    m_bMouseCapture = false;
  }
  {
    std::lock_guard<std::mutex> lock(m_AsyncLock);
    // Any queued notifications name controls of the old tree, so they are dropped.
    m_AsyncNotify.clear();
  }
  RemoveAllTimers();
  // The option groups are cleared here and rebuilt as InitControls attaches the new controls.
  m_mOptionGroups.clear();
  // Resetting the pointer deletes the previous tree, which is why every reference into it was
  // cleared above.
  m_pRoot.reset(root);
  m_bUpdateNeeded = true;
  m_bFirstLayout = true;
  return InitControls(root);
}

bool CWindowManagerUI::InitControls(CControlUI* control, CControlUI* parent) {
  if (control == nullptr) return false;
  // When no parent is given, the control's own current parent is used. A null control returns
  // false.
  control->SetManager(this, parent != nullptr ? parent : control->GetParent(), true);
  return true;
}

void CWindowManagerUI::ReapObjects(CControlUI* control) {
  if (control == nullptr) return;
  // Every reference the manager keeps to a departing control is cleared, so none of them is left
  // dangling.
  if (m_pFocus == control) m_pFocus = nullptr;
  if (m_pEventHover == control) m_pEventHover = nullptr;
  if (m_pEventClick == control) m_pEventClick = nullptr;
  KillTimer(control);
  {
    // A queued notification never carries a control that is gone.
    std::lock_guard<std::mutex> lock(m_AsyncLock);
    m_AsyncNotify.erase(
        std::remove_if(m_AsyncNotify.begin(), m_AsyncNotify.end(),
                       [control](const TNotifyUI& n) { return n.pSender == control; }),
        m_AsyncNotify.end());
  }
  // Empty groups are left in place here, whereas RemoveOptionGroup erases a group once it becomes
  // empty.
  for (auto& group : m_mOptionGroups) {
    auto& v = group.second;
    v.erase(std::remove(v.begin(), v.end(), control), v.end());
  }
}

namespace {
bool FindByName(CControlUI* c, void* data) {
  // data must point to a std::wstring. The comparison with == is exact and case-sensitive.
  return c->GetName() == *static_cast<const std::wstring*>(data);
}
bool FindByPoint(CControlUI* c, void* data) {
  const POINT& pt = *static_cast<const POINT*>(data);
  const Rect& r = c->GetPos();
  // The rectangle is half-open. For example, with r = {0,0,100,20}, the point (100,5) is outside
  // it. Controls with the mouse disabled are never hit.
  return c->IsMouseEnabled() && pt.x >= r.left && pt.x < r.right && pt.y >= r.top &&
         pt.y < r.bottom;
}
}  // namespace

CControlUI* CWindowManagerUI::FindControl(const std::wstring& name) const {
  if (!m_pRoot || name.empty()) return nullptr;
  // The name is copied because a pointer to a const string cannot be passed as void*.
  std::wstring key = name;
  return m_pRoot->FindControl(FindByName, &key, false);
}

CControlUI* CWindowManagerUI::FindControl(POINT pt) const {
  if (!m_pRoot) return nullptr;
  return m_pRoot->FindControl(FindByPoint, &pt, true);
}

bool CWindowManagerUI::AddOptionGroup(const std::wstring& group, CControlUI* control) {
  // operator[] creates the group on its first use. A control already in the group returns false
  // and is not added twice.
  auto& v = m_mOptionGroups[group];
  if (std::find(v.begin(), v.end(), control) != v.end()) return false;
  v.push_back(control);
  return true;
}

const std::vector<CControlUI*>* CWindowManagerUI::GetOptionGroup(const std::wstring& group) const {
  auto it = m_mOptionGroups.find(group);
  return it == m_mOptionGroups.end() ? nullptr : &it->second;
}

void CWindowManagerUI::RemoveOptionGroup(const std::wstring& group, CControlUI* control) {
  auto it = m_mOptionGroups.find(group);
  if (it == m_mOptionGroups.end()) return;
  auto& v = it->second;
  v.erase(std::remove(v.begin(), v.end(), control), v.end());
  // Erasing the emptied group makes GetOptionGroup return null for it afterwards.
  if (v.empty()) m_mOptionGroups.erase(it);
}

// ---- Notifications ----

void CWindowManagerUI::AddNotifier(INotifyUI* notifier) {
  // Duplicate registrations are ignored, so each listener receives a given message once.
  if (std::find(m_Notifiers.begin(), m_Notifiers.end(), notifier) == m_Notifiers.end())
    m_Notifiers.push_back(notifier);
}

void CWindowManagerUI::RemoveNotifier(INotifyUI* notifier) {
  m_Notifiers.erase(std::remove(m_Notifiers.begin(), m_Notifiers.end(), notifier),
                    m_Notifiers.end());
}

void CWindowManagerUI::SendNotify(CControlUI* sender, const wchar_t* type, WPARAM wParam,
                                  LPARAM lParam, bool async, bool enableRepeat) {
  TNotifyUI msg;
  // A null type becomes an empty string.
  msg.sType = type ? type : L"";
  msg.pSender = sender;
  msg.wParam = wParam;
  msg.lParam = lParam;
  // The mouse position is the last one recorded, not a fresh query.
  msg.ptMouse = m_ptLastMousePos;
  msg.dwTimestamp = ::GetTickCount();
  if (sender != nullptr) msg.sVirtualWnd = sender->GetVirtualWnd();
  if (!async) {
    // A listener may remove itself while being notified: iterate over a copy.
    std::vector<INotifyUI*> listeners = m_Notifiers;
    for (INotifyUI* n : listeners) n->Notify(msg);
    return;
  }
  // The lock covers the queue, the pending flag and the post, so that the
  // window handle cannot be cleared between the check and the post.
  {
    std::lock_guard<std::mutex> lock(m_AsyncLock);
    if (!enableRepeat) {
      // Coalescing works like this: two asynchronous notifications of the same type from the same
      // sender before delivery become one record. It keeps its original queue position and takes
      // the newest parameters, but keeps its original sVirtualWnd.
      for (TNotifyUI& queued : m_AsyncNotify) {
        if (queued.pSender == sender && queued.sType == msg.sType) {
          queued.wParam = wParam;
          queued.lParam = lParam;
          queued.ptMouse = msg.ptMouse;
          queued.dwTimestamp = msg.dwTimestamp;
          return;
        }
      }
    }
    m_AsyncNotify.push_back(msg);
    // At most one message is posted per batch. If PostMessageW fails, the flag stays false, so the
    // next asynchronous call tries again. Records queued without a window wait for a later call
    // made after Init.
    if (!m_bAsyncPosted && m_hWnd != nullptr) {
      if (::PostMessageW(m_hWnd, WMU_ASYNC_NOTIFY, 0, 0)) m_bAsyncPosted = true;
    }
  }
}

void CWindowManagerUI::DeliverQueuedNotifications() {
  std::vector<TNotifyUI> queue;
  {
    std::lock_guard<std::mutex> lock(m_AsyncLock);
    // The flag is cleared before the swap, so a notification queued during delivery posts a new
    // message.
    m_bAsyncPosted = false;
    // The queue is taken under the lock and delivered outside it, so listeners may send more
    // notifications and workers are not blocked meanwhile.
    queue.swap(m_AsyncNotify);
  }
  for (TNotifyUI& msg : queue) {
    // The listener list is copied for each message, so a listener added or removed during delivery
    // affects the following messages.
    std::vector<INotifyUI*> listeners = m_Notifiers;
    for (INotifyUI* n : listeners) n->Notify(msg);
  }
}

// ---- Control timers ----

bool CWindowManagerUI::SetTimer(CControlUI* control, UINT number, UINT elapse) {
  if (control == nullptr || m_hWnd == nullptr) return false;
  for (TimerInfo& timer : m_Timers) {
    if (timer.control == control && timer.number == number) {
      // A running timer returns false. A stopped timer is restarted with the window identifier it
      // already has.
      if (!timer.stopped) return false;
      if (::SetTimer(m_hWnd, timer.windowId, elapse, nullptr) == 0) return false;
      timer.stopped = false;
      return true;
    }
  }
  // Identifiers repeat every 255 starts. They run 1 to 255 rather than 0 to
  // 254: SetTimer reports failure as 0, so a timer 0 could not be told from
  // one that did not start. One that a running timer holds is skipped, so
  // that two running timers never share a window timer.
  UINT id = m_uTimerId;
  for (int tries = 0; tries < 256; ++tries) {
    // For example, a last identifier of 255 gives 1, and the initial value 0 also gives 1.
    id = id % 255 + 1;
    bool used = id == LAYEREDUPDATE_TIMERID;
    for (const TimerInfo& timer : m_Timers)
      if (!timer.stopped && timer.windowId == id) used = true;
    if (!used) break;
  }
  if (::SetTimer(m_hWnd, id, elapse, nullptr) == 0) return false;
  // The last identifier advances only when the system timer has started.
  m_uTimerId = id;
  m_Timers.push_back(TimerInfo{control, number, id, false});
  return true;
}

bool CWindowManagerUI::KillTimer(CControlUI* control, UINT number) {
  for (TimerInfo& timer : m_Timers) {
    if (timer.control == control && timer.number == number) {
      if (!timer.stopped && m_hWnd != nullptr) ::KillTimer(m_hWnd, timer.windowId);
      // The entry is kept and marked stopped, so a later SetTimer restarts it with the same window
      // identifier.
      timer.stopped = true;
      return true;
    }
  }
  return false;
}

void CWindowManagerUI::KillTimer(CControlUI* control) {
  for (auto it = m_Timers.begin(); it != m_Timers.end();) {
    if (it->control == control) {
      if (!it->stopped && m_hWnd != nullptr) ::KillTimer(m_hWnd, it->windowId);
      // erase returns the next element, so the loop advances only in the else branch.
      it = m_Timers.erase(it);
    } else {
      ++it;
    }
  }
}

void CWindowManagerUI::RemoveAllTimers() {
  for (const TimerInfo& timer : m_Timers)
    if (!timer.stopped && m_hWnd != nullptr) ::KillTimer(m_hWnd, timer.windowId);
  m_Timers.clear();
}

// The identifier is returned for a stopped timer as well. Because identifiers start at 1, a result
// of 0 means no such timer.
UINT CWindowManagerUI::GetTimerWindowId(CControlUI* control, UINT number) const {
  for (const TimerInfo& timer : m_Timers)
    if (timer.control == control && timer.number == number) return timer.windowId;
  return 0;
}

}  // namespace SkinUI

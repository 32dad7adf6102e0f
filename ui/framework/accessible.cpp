/*
 * Serves the MSAA client object of one skinned window. The child ids handed out here are 1-based
 * indexes into the manager's list of accessible controls, and each query turns its VARIANT into
 * either one such control or, for CHILDID_SELF, the window itself through Resolve. ShownChildren
 * filters that list down to what a reader sees; child count, navigation and the built-in
 * enumerator all rely on it, and the enumerator takes its snapshot lazily through Reset. Past its
 * pointer checks, each IAccessible and IEnumVARIANT method fails with CO_E_OBJNOTCONNECTED once
 * Disconnect has cleared m_pManager.
 */
#include "ui/framework/accessible.h"

#include <algorithm>
#include <string>

#include "ui/framework/control.h"
#include "ui/framework/window_manager.h"

namespace SkinUI {

namespace {

// A BSTR for the caller, S_FALSE (and null) for an empty text.
HRESULT ReturnText(const std::wstring& text, BSTR* out) {
  *out = nullptr;
  // An empty text gives S_FALSE with *out left null, so a caller such as get_accName reports no
  // name instead of an empty BSTR.
  if (text.empty()) return S_FALSE;
  *out = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  // SysAllocStringLen copies exactly size units from the text. A null result means the allocation
  // failed.
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Ids, roles and states all travel as VT_I4. VariantInit resets the type tag before the long is
// stored.
void SetId(VARIANT* v, long id) {
  ::VariantInit(v);
  v->vt = VT_I4;
  v->lVal = id;
}

// Static text without words tells a reader nothing.
bool IsShown(CControlUI* control) {
  // ShownChildren and accHitTest both use this test. A control that fails it is not counted,
  // enumerated, navigated to or hit.
  if (!control->IsVisible()) return false;
  return control->GetAccessibleRole() != ROLE_SYSTEM_STATICTEXT ||
         !control->GetAccessibleName().empty();
}

// A snapshot of ids enumerated on its own (IEnumVARIANT::Clone).
class CIdEnum final : public IEnumVARIANT {
 public:
  // The ids are taken by value, and the clone starts at the cloner's position. It therefore
  // continues from the same place but moves on its own.
  CIdEnum(std::vector<long> ids, size_t pos) : m_ids(std::move(ids)), m_pos(pos) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // Only the two interfaces this class implements are handed out. IDispatch and IAccessible are
    // refused.
    if (riid != __uuidof(IUnknown) && riid != __uuidof(IEnumVARIANT)) return E_NOINTERFACE;
    *object = static_cast<IEnumVARIANT*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ::InterlockedIncrement(&m_refs); }
  // The object deletes itself when the last reference goes. The private destructor leaves Release
  // as the only way to end it.
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = ::InterlockedDecrement(&m_refs);
    if (left == 0) delete this;
    return left;
  }
  // Fills up to count items starting at m_pos. Asking for 3 with 2 ids left fills 2, sets *fetched
  // to 2 and returns S_FALSE.
  HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* items, ULONG* fetched) override {
    if (items == nullptr) return E_POINTER;
    ULONG n = 0;
    for (; n < count && m_pos < m_ids.size(); ++n) SetId(&items[n], m_ids[m_pos++]);
    if (fetched != nullptr) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    // m_pos never passes the end, so left cannot wrap. Skipping 5 with 2 left stops at the end and
    // gives S_FALSE.
    const size_t left = m_ids.size() - m_pos;
    m_pos += std::min<size_t>(left, count);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    // Rewinds over the same snapshot. Unlike CWindowAccessible::Reset, it does not re-read the
    // children.
    m_pos = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** copy) override {
    if (copy == nullptr) return E_POINTER;
    *copy = new CIdEnum(m_ids, m_pos);
    return S_OK;
  }

 private:
  ~CIdEnum() = default;
  // Starts at 1 for the reference the creator hands out.
  LONG m_refs = 1;
  std::vector<long> m_ids;
  size_t m_pos;
};

}  // namespace

// The paint window is cached here, so the title, client-rect and focus queries do not go back
// through the manager.
CWindowAccessible::CWindowAccessible(CWindowManagerUI* manager)
    : m_pManager(manager), m_hWnd(manager->GetPaintWindow()) {}

CWindowAccessible::~CWindowAccessible() = default;

void CWindowAccessible::Disconnect() {
  // Clearing the manager is what makes every later IAccessible and enumerator call fail. The
  // enumeration snapshot is dropped with it.
  m_pManager = nullptr;
  m_enumIds.clear();
  // Clients in other processes lose their proxies now rather than calling
  // into a window that is gone.
  ::CoDisconnectObject(static_cast<IAccessible*>(this), 0);
}

// ---- IUnknown ----

HRESULT CWindowAccessible::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // IUnknown, IDispatch and IAccessible all map to the IAccessible base, so the same pointer
  // answers whichever of them is asked for.
  if (riid == __uuidof(IUnknown) || riid == __uuidof(IDispatch) || riid == __uuidof(IAccessible))
    *object = static_cast<IAccessible*>(this);
  else if (riid == __uuidof(IEnumVARIANT))
    *object = static_cast<IEnumVARIANT*>(this);
  else
    return E_NOINTERFACE;
  // Each successful query adds a reference, and the caller must release it.
  AddRef();
  return S_OK;
}

ULONG CWindowAccessible::AddRef() { return ::InterlockedIncrement(&m_refs); }

ULONG CWindowAccessible::Release() {
  const LONG left = ::InterlockedDecrement(&m_refs);
  // Deletes itself at zero. The manager's own reference keeps the object alive at least until the
  // manager releases it.
  if (left == 0) delete this;
  return left;
}

// ---- IDispatch ----

HRESULT CWindowAccessible::GetTypeInfoCount(UINT* count) {
  // Reporting zero type infos tells a dispatch client there is nothing to look up. The other
  // IDispatch methods return E_NOTIMPL.
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}
HRESULT CWindowAccessible::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info != nullptr) *info = nullptr;
  return E_NOTIMPL;
}
HRESULT CWindowAccessible::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
  return E_NOTIMPL;
}
HRESULT CWindowAccessible::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                  UINT*) {
  return E_NOTIMPL;
}

// ---- helpers ----

HRESULT CWindowAccessible::Resolve(const VARIANT& child, CControlUI** control) const {
  *control = nullptr;
  // The connection check comes first, so after Disconnect even CHILDID_SELF fails.
  if (m_pManager == nullptr) return CO_E_OBJNOTCONNECTED;
  // Any VARIANT type other than VT_I4 is rejected.
  if (child.vt != VT_I4) return E_INVALIDARG;
  // Success with a null control is how every caller recognises the window itself.
  if (child.lVal == CHILDID_SELF) return S_OK;
  *control = m_pManager->GetAccessibleControl(child.lVal);
  // A null control for a nonzero id becomes E_INVALIDARG. That keeps a null success meaning only
  // the window.
  return *control != nullptr ? S_OK : E_INVALIDARG;
}

std::vector<long> CWindowAccessible::ShownChildren() const {
  std::vector<long> ids;
  if (m_pManager == nullptr) return ids;
  const std::vector<CControlUI*> all = m_pManager->GetAccessibleControls();
  // The ids are indexes into the full list, not into the filtered result, so hiding a control
  // leaves a gap. With controls A, B and C and B hidden, the result is {1, 3}.
  for (size_t i = 0; i < all.size(); ++i)
    if (IsShown(all[i])) ids.push_back(static_cast<long>(i + 1));
  return ids;
}

bool CWindowAccessible::WindowHasFocus() const {
  HWND focus = ::GetFocus();
  // A child HWND that holds the focus still counts as focus in this window.
  return focus != nullptr && (focus == m_hWnd || ::IsChild(m_hWnd, focus));
}

// ---- IAccessible ----

HRESULT CWindowAccessible::get_accParent(IDispatch** parent) {
  if (parent == nullptr) return E_POINTER;
  *parent = nullptr;
  if (m_pManager == nullptr) return CO_E_OBJNOTCONNECTED;
  // The system's object of the whole window (frame) holds the client area.
  return ::CreateStdAccessibleObject(m_hWnd, OBJID_WINDOW, IID_IDispatch,
                                     reinterpret_cast<void**>(parent));
}

HRESULT CWindowAccessible::get_accChildCount(long* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  if (m_pManager == nullptr) return CO_E_OBJNOTCONNECTED;
  *count = static_cast<long>(ShownChildren().size());
  return S_OK;
}

HRESULT CWindowAccessible::get_accChild(VARIANT child, IDispatch** dispatch) {
  if (dispatch == nullptr) return E_POINTER;
  *dispatch = nullptr;
  CControlUI* control = nullptr;
  HRESULT hr = Resolve(child, &control);
  if (FAILED(hr)) return hr;
  // The window itself is not its own child. Only an id that resolved to a control gets past this
  // check.
  if (control == nullptr) return E_INVALIDARG;
  return S_FALSE;  // a simple element: its id is all there is
}

HRESULT CWindowAccessible::get_accName(VARIANT child, BSTR* name) {
  if (name == nullptr) return E_POINTER;
  *name = nullptr;
  CControlUI* control = nullptr;
  HRESULT hr = Resolve(child, &control);
  if (FAILED(hr)) return hr;
  // A control's name comes from the control itself, and an empty name gives S_FALSE.
  if (control != nullptr) return ReturnText(control->GetAccessibleName(), name);
  const int length = ::GetWindowTextLengthW(m_hWnd);
  // The buffer holds the title's length plus a terminator. It is then shrunk to the count
  // GetWindowTextW actually copied, which is 0 on failure, giving an empty title and S_FALSE.
  std::wstring title(static_cast<size_t>(length) + 1, L'\0');
  title.resize(static_cast<size_t>(::GetWindowTextW(m_hWnd, &title[0], length + 1)));
  return ReturnText(title, name);
}

HRESULT CWindowAccessible::get_accValue(VARIANT child, BSTR* value) {
  if (value == nullptr) return E_POINTER;
  *value = nullptr;
  CControlUI* control = nullptr;
  HRESULT hr = Resolve(child, &control);
  if (FAILED(hr)) return hr;
  // The window itself has no value.
  if (control == nullptr) return DISP_E_MEMBERNOTFOUND;
  const long role = control->GetAccessibleRole();
  // Only text, combo box and progress bar roles report a value. Every other role says the property
  // does not exist.
  if (role != ROLE_SYSTEM_TEXT && role != ROLE_SYSTEM_COMBOBOX && role != ROLE_SYSTEM_PROGRESSBAR)
    return DISP_E_MEMBERNOTFOUND;
  *value = ::SysAllocString(control->GetAccessibleValue().c_str());
  return *value != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CWindowAccessible::get_accDescription(VARIANT child, BSTR* description) {
  if (description == nullptr) return E_POINTER;
  *description = nullptr;
  CControlUI* control = nullptr;
  HRESULT hr = Resolve(child, &control);
  if (FAILED(hr)) return hr;
  // A tooltip that did not give the name describes the control.
  if (control != nullptr && control->GetAccessibleName() != control->GetToolTip())
    return ReturnText(control->GetToolTip(), description);
  // The window has no description, and neither does a control whose tooltip is its name.
  return S_FALSE;
}

HRESULT CWindowAccessible::get_accRole(VARIANT child, VARIANT* role) {
  if (role == nullptr) return E_POINTER;
  ::VariantInit(role);
  CControlUI* control = nullptr;
  HRESULT hr = Resolve(child, &control);
  if (FAILED(hr)) return hr;
  // The window reports itself as the client area, which sits under the frame object that
  // get_accParent returns.
  SetId(role, control != nullptr ? control->GetAccessibleRole() : ROLE_SYSTEM_CLIENT);
  return S_OK;
}

HRESULT CWindowAccessible::get_accState(VARIANT child, VARIANT* state) {
  if (state == nullptr) return E_POINTER;
  ::VariantInit(state);
  CControlUI* control = nullptr;
  HRESULT hr = Resolve(child, &control);
  if (FAILED(hr)) return hr;
  long bits = 0;
  const bool windowFocus = WindowHasFocus();
  if (control == nullptr) {
    bits = STATE_SYSTEM_FOCUSABLE;
    // The window itself counts as focused only while it holds system focus and no control holds
    // the keyboard.
    if (windowFocus && m_pManager->GetKeyboardControl() == nullptr) bits |= STATE_SYSTEM_FOCUSED;
    if (!::IsWindowVisible(m_hWnd)) bits |= STATE_SYSTEM_INVISIBLE;
  } else {
    if (!control->IsVisible()) bits |= STATE_SYSTEM_INVISIBLE;
    if (!control->IsEnabled()) bits |= STATE_SYSTEM_UNAVAILABLE;
    // All four conditions are needed, so a hidden, disabled or keyboard-disabled control is never
    // advertised as focusable.
    if (control->AcceptsFocus() && control->IsVisible() && control->IsEnabled() &&
        control->IsKeyboardEnabled())
      bits |= STATE_SYSTEM_FOCUSABLE;
    // A control counts as focused only while the window has system focus, so a keyboard control
    // inside an inactive window is not reported.
    if (windowFocus && m_pManager->GetKeyboardControl() == control) bits |= STATE_SYSTEM_FOCUSED;
    if (control->IsAccessibleChecked()) bits |= STATE_SYSTEM_CHECKED;
    // These two roles are reported read-only whatever the control's enabled state.
    if (control->GetAccessibleRole() == ROLE_SYSTEM_PROGRESSBAR ||
        control->GetAccessibleRole() == ROLE_SYSTEM_STATICTEXT)
      bits |= STATE_SYSTEM_READONLY;
  }
  SetId(state, bits);
  return S_OK;
}

HRESULT CWindowAccessible::get_accHelp(VARIANT, BSTR* help) {
  if (help == nullptr) return E_POINTER;
  *help = nullptr;
  // Help, help topic and keyboard shortcut are never available. They still report disconnection
  // first.
  return m_pManager == nullptr ? CO_E_OBJNOTCONNECTED : DISP_E_MEMBERNOTFOUND;
}

HRESULT CWindowAccessible::get_accHelpTopic(BSTR* file, VARIANT, long* topic) {
  if (file != nullptr) *file = nullptr;
  if (topic != nullptr) *topic = 0;
  return m_pManager == nullptr ? CO_E_OBJNOTCONNECTED : DISP_E_MEMBERNOTFOUND;
}

HRESULT CWindowAccessible::get_accKeyboardShortcut(VARIANT, BSTR* shortcut) {
  if (shortcut == nullptr) return E_POINTER;
  *shortcut = nullptr;
  return m_pManager == nullptr ? CO_E_OBJNOTCONNECTED : DISP_E_MEMBERNOTFOUND;
}

HRESULT CWindowAccessible::get_accFocus(VARIANT* child) {
  if (child == nullptr) return E_POINTER;
  ::VariantInit(child);
  if (m_pManager == nullptr) return CO_E_OBJNOTCONNECTED;
  if (!WindowHasFocus()) return S_FALSE;  // VT_EMPTY: not this window
  CControlUI* control = m_pManager->GetKeyboardControl();
  // A null keyboard control means the window itself. Otherwise the manager maps the control to the
  // same id numbering that Resolve accepts.
  SetId(child, control != nullptr ? m_pManager->GetAccessibleId(control) : CHILDID_SELF);
  return S_OK;
}

HRESULT CWindowAccessible::get_accSelection(VARIANT* children) {
  if (children == nullptr) return E_POINTER;
  ::VariantInit(children);
  // No selection is ever reported. The result is an empty VARIANT with S_FALSE.
  return m_pManager == nullptr ? CO_E_OBJNOTCONNECTED : S_FALSE;
}

HRESULT CWindowAccessible::get_accDefaultAction(VARIANT child, BSTR* action) {
  if (action == nullptr) return E_POINTER;
  *action = nullptr;
  CControlUI* control = nullptr;
  HRESULT hr = Resolve(child, &control);
  if (FAILED(hr)) return hr;
  if (control == nullptr) return DISP_E_MEMBERNOTFOUND;
  const std::wstring name = control->GetAccessibleAction();
  // A control without an action name has no default action, and accDoDefaultAction refuses such a
  // control the same way.
  if (name.empty()) return DISP_E_MEMBERNOTFOUND;
  return ReturnText(name, action);
}

HRESULT CWindowAccessible::accSelect(long flags, VARIANT child) {
  CControlUI* control = nullptr;
  HRESULT hr = Resolve(child, &control);
  if (FAILED(hr)) return hr;
  // The id is checked before the flags, so an unknown id or a disconnection is reported ahead of
  // an unsupported flag.
  if (flags != SELFLAG_TAKEFOCUS) return E_INVALIDARG;
  if (control == nullptr) {
    ::SetFocus(m_hWnd);
    return S_OK;
  }
  // S_FALSE means the control cannot take focus right now; nothing changes.
  if (!control->AcceptsFocus() || !control->IsVisible() || !control->IsEnabled()) return S_FALSE;
  control->SetFocus();
  return S_OK;
}

HRESULT CWindowAccessible::accLocation(long* left, long* top, long* width, long* height,
                                       VARIANT child) {
  if (left == nullptr || top == nullptr || width == nullptr || height == nullptr) return E_POINTER;
  *left = *top = *width = *height = 0;
  CControlUI* control = nullptr;
  HRESULT hr = Resolve(child, &control);
  if (FAILED(hr)) return hr;
  // Both branches fill rc in client coordinates. MapWindowPoints then turns its two corners into
  // screen coordinates before width and height are taken.
  RECT rc;
  if (control == nullptr) {
    ::GetClientRect(m_hWnd, &rc);
  } else {
    // A hidden control has no location, so the result is zeros with S_FALSE.
    if (!control->IsVisible()) return S_FALSE;
    rc = ToRECT(control->GetPos());
  }
  ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(&rc), 2);
  *left = rc.left;
  *top = rc.top;
  *width = rc.right - rc.left;
  *height = rc.bottom - rc.top;
  return S_OK;
}

HRESULT CWindowAccessible::accNavigate(long direction, VARIANT start, VARIANT* end) {
  if (end == nullptr) return E_POINTER;
  ::VariantInit(end);
  CControlUI* control = nullptr;
  HRESULT hr = Resolve(start, &control);
  if (FAILED(hr)) return hr;
  // Read once per call, so navigation follows the same filter and order as get_accChildCount and
  // Next.
  const std::vector<long> shown = ShownChildren();
  if (control == nullptr) {
    // From the window, only first child and last child lead anywhere. An empty window gives
    // S_FALSE.
    if (direction != NAVDIR_FIRSTCHILD && direction != NAVDIR_LASTCHILD) return S_FALSE;
    if (shown.empty()) return S_FALSE;
    SetId(end, direction == NAVDIR_FIRSTCHILD ? shown.front() : shown.back());
    return S_OK;
  }
  // The start must be one of the shown children. With shown ids {1, 3, 4}, NEXT from 3 gives 4,
  // and PREVIOUS from 1 gives S_FALSE.
  auto it = std::find(shown.begin(), shown.end(), start.lVal);
  if (it == shown.end()) return S_FALSE;
  if (direction == NAVDIR_NEXT) {
    if (++it == shown.end()) return S_FALSE;
  } else if (direction == NAVDIR_PREVIOUS) {
    if (it == shown.begin()) return S_FALSE;
    --it;
  } else {
    return S_FALSE;  // spatial directions are not offered
  }
  SetId(end, *it);
  return S_OK;
}

HRESULT CWindowAccessible::accHitTest(long x, long y, VARIANT* child) {
  if (child == nullptr) return E_POINTER;
  ::VariantInit(child);
  if (m_pManager == nullptr) return CO_E_OBJNOTCONNECTED;
  POINT pt = {x, y};
  ::ScreenToClient(m_hWnd, &pt);
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  // A point outside the client area does not belong to this object, so the result is VT_EMPTY with
  // S_FALSE.
  if (!::PtInRect(&client, pt)) return S_FALSE;
  // A point inside the client area that is over no shown control answers with the window itself.
  long id = CHILDID_SELF;
  const std::vector<CControlUI*> all = m_pManager->GetAccessibleControls();
  // The last shown control under the point: later ones are drawn on top.
  for (size_t i = 0; i < all.size(); ++i) {
    const Rect& r = all[i]->GetPos();
    // The right and bottom edges are exclusive, so two controls that only touch never both match a
    // point.
    if (IsShown(all[i]) && pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom)
      id = static_cast<long>(i + 1);
  }
  SetId(child, id);
  return S_OK;
}

HRESULT CWindowAccessible::accDoDefaultAction(VARIANT child) {
  CControlUI* control = nullptr;
  HRESULT hr = Resolve(child, &control);
  if (FAILED(hr)) return hr;
  // The window itself has no default action, matching get_accDefaultAction.
  if (control == nullptr || control->GetAccessibleAction().empty()) return DISP_E_MEMBERNOTFOUND;
  // A named action still fails while its control is hidden or disabled.
  if (!control->IsVisible() || !control->IsEnabled()) return E_FAIL;
  // Carried out from the message loop: a click may open a modal window,
  // which must not run inside the reader's call.
  return m_pManager->PostAccessibleAction(child.lVal) ? S_OK : E_FAIL;
}

HRESULT CWindowAccessible::put_accName(VARIANT, BSTR) {
  // Names and values can never be set. This is reported only after the connection check.
  return m_pManager == nullptr ? CO_E_OBJNOTCONNECTED : E_NOTIMPL;
}
HRESULT CWindowAccessible::put_accValue(VARIANT, BSTR) {
  return m_pManager == nullptr ? CO_E_OBJNOTCONNECTED : E_NOTIMPL;
}

// ---- IEnumVARIANT ----

HRESULT CWindowAccessible::Next(ULONG count, VARIANT* items, ULONG* fetched) {
  if (items == nullptr) return E_POINTER;
  if (fetched != nullptr) *fetched = 0;
  if (m_pManager == nullptr) return CO_E_OBJNOTCONNECTED;
  // The first Next, Skip or Clone without an earlier Reset takes the snapshot itself, so a client
  // may start enumerating at once.
  if (!m_enumTaken) Reset();
  ULONG n = 0;
  // Ids come from the snapshot, so controls that are shown or hidden during an enumeration change
  // nothing until the next Reset.
  for (; n < count && m_enumPos < m_enumIds.size(); ++n) SetId(&items[n], m_enumIds[m_enumPos++]);
  if (fetched != nullptr) *fetched = n;
  return n == count ? S_OK : S_FALSE;
}

HRESULT CWindowAccessible::Skip(ULONG count) {
  if (m_pManager == nullptr) return CO_E_OBJNOTCONNECTED;
  if (!m_enumTaken) Reset();
  // m_enumPos never passes the end, so left cannot wrap.
  const size_t left = m_enumIds.size() - m_enumPos;
  m_enumPos += std::min<size_t>(left, count);
  return count <= left ? S_OK : S_FALSE;
}

HRESULT CWindowAccessible::Reset() {
  if (m_pManager == nullptr) return CO_E_OBJNOTCONNECTED;
  // Each Reset re-reads the shown children, so a rewind can see a different set than before.
  m_enumIds = ShownChildren();
  m_enumPos = 0;
  m_enumTaken = true;
  return S_OK;
}

HRESULT CWindowAccessible::Clone(IEnumVARIANT** copy) {
  if (copy == nullptr) return E_POINTER;
  *copy = nullptr;
  if (m_pManager == nullptr) return CO_E_OBJNOTCONNECTED;
  // The clone copies the snapshot and the position. It holds only ids, so it keeps working after a
  // Disconnect.
  if (!m_enumTaken) Reset();
  *copy = new CIdEnum(m_enumIds, m_enumPos);
  return S_OK;
}

}  // namespace SkinUI

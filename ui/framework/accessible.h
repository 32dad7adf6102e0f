#pragma once
// CWindowAccessible: what a screen reader sees of a skinned window's client
// area through MSAA (and UI Automation through its MSAA proxy). The window's
// client object has the controls with an accessible role as simple children
// (child ids, CWindowManagerUI::GetAccessibleId); only the visible ones are
// enumerated. Role, name, value, state, location and default action come
// from the controls themselves.
//
// Created by the window's manager on the first WM_GETOBJECT; the manager
// holds one reference and disconnects the object when the window goes.
// After that every call returns CO_E_OBJNOTCONNECTED, however long a client
// keeps its reference. Called on the UI thread only (COM marshals the calls
// of other threads and processes there).

#include <windows.h>
// After windows.h.
#include <oleacc.h>

#include <vector>

namespace SkinUI {

class CControlUI;
class CWindowManagerUI;

class CWindowAccessible final : public IAccessible, public IEnumVARIANT {
 public:
  explicit CWindowAccessible(CWindowManagerUI* manager);
  CWindowAccessible(const CWindowAccessible&) = delete;
  CWindowAccessible& operator=(const CWindowAccessible&) = delete;

  // The controls are going: every later call fails.
  void Disconnect();

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IDispatch: no type information; clients call IAccessible directly.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override;

  // IAccessible
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override;
  HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override;
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** dispatch) override;
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override;
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override;
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override;
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override;
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override;
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override;
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override;
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override;
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override;
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override;
  HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override;
  HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height,
                                        VARIANT child) override;
  HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override;
  HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* child) override;
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override;
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override;
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override;

  // IEnumVARIANT: the child ids of the visible children, as VT_I4.
  HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* items, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** copy) override;

 private:
  ~CWindowAccessible();

  // S_OK with the control for a child id (null for the window itself);
  // E_INVALIDARG for anything else; CO_E_OBJNOTCONNECTED once disconnected.
  HRESULT Resolve(const VARIANT& child, CControlUI** control) const;
  // The ids of the children a reader is shown (visible, and named when
  // they are static text).
  std::vector<long> ShownChildren() const;
  bool WindowHasFocus() const;

  LONG m_refs = 1;
  CWindowManagerUI* m_pManager;
  HWND m_hWnd;
  std::vector<long> m_enumIds;  // the snapshot enumerated by Next and Skip
  size_t m_enumPos = 0;
  bool m_enumTaken = false;  // Reset has taken the snapshot
};

}  // namespace SkinUI

#pragma once
// Controls that animate by swapping their background image through a
// numbered series of image files on control timer 2100 (kSequenceTimerId):
// CSequenceLabelUI ("SequenceLabel") and CSequenceButtonUI
// ("SequenceButton"). UI thread only.

#include "ui/framework/button.h"
#include "ui/framework/label.h"
#include "ui/framework/sequence_frames.h"

namespace SkinUI {

// One timer tick of a sequence control: shows the next frame or stops.
void TickSequence(CControlUI* control, SequenceState& state);
// Starts the control's timer at the state's span; false without a window or
// when it runs already.
bool StartSequenceTimer(CControlUI* control, const SequenceState& state);

// The animation over a label or a button: its settings and skin attributes,
// the timer, start and stop.
template <typename Base>
class CSequenceControl : public Base {
 public:
  explicit CSequenceControl(const SequenceState& defaults) : m_State(defaults) {}
  ~CSequenceControl() override { Stop(); }
  void SetAttribute(const std::wstring& name, const std::wstring& value) override {
    if (!ApplySequenceAttribute(m_State, name, value)) Base::SetAttribute(name, value);
  }
  void DoInit() override {
    if (m_State.autostart) StartSequenceTimer(this, m_State);
  }
  void DoEvent(TEventUI& event) override {
    if (event.Type == UIEVENT_TIMER) TickSequence(this, m_State);
    Base::DoEvent(event);
  }

  // From frame 0 again (the direction is kept); false when the timer did not
  // start (no window, or it runs already).
  bool Start() {
    RestartSequence(m_State);
    return StartSequenceTimer(this, m_State);
  }
  void Stop() {
    if (this->m_pManager != nullptr) this->m_pManager->KillTimer(this, kSequenceTimerId);
  }

  void SetSequenceImage(const std::wstring& pattern) { m_State.pattern = pattern; }
  const std::wstring& GetSequenceImage() const { return m_State.pattern; }
  void SetSequenceCount(int count) { m_State.count = count; }
  int GetSequenceCount() const { return m_State.count; }
  void SetSequenceSpan(int span) { m_State.span = span; }
  int GetSequenceSpan() const { return m_State.span; }
  const SequenceState& GetSequenceState() const { return m_State; }

 private:
  SequenceState m_State;
};

class CSequenceLabelUI : public CSequenceControl<CLabelUI> {
 public:
  CSequenceLabelUI() : CSequenceControl(SequenceLabelDefaults()) {}
  std::wstring GetClass() const override { return L"SequenceLabel"; }
  void* GetInterface(const std::wstring& name) override;
};

class CSequenceButtonUI : public CSequenceControl<CButtonUI> {
 public:
  CSequenceButtonUI() : CSequenceControl(SequenceButtonDefaults()) {}
  std::wstring GetClass() const override { return L"SequenceButton"; }
  void* GetInterface(const std::wstring& name) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void PaintText(HDC dc) override;

  // While pushed, the text is drawn inside the text area shrunk by this.
  void SetInnerTextRect(const Rect& rc);
  const Rect& GetInnerTextRect() const { return m_rcInnerText; }

 private:
  Rect m_rcInnerText;
};

}  // namespace SkinUI

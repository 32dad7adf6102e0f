#pragma once
// Controls that animate by swapping their background image through a
// numbered series of image files on control timer 2100 (kSequenceTimerId):
// CSequenceLabelUI ("SequenceLabel") and CSequenceButtonUI
// ("SequenceButton"). UI thread only.

#include "ui/framework/button.h"
#include "ui/framework/label.h"
#include "ui/sequence_frames.h"

namespace SkinUI {

class CSequenceLabelUI : public CLabelUI {
 public:
  CSequenceLabelUI() : m_State(SequenceLabelDefaults()) {}
  ~CSequenceLabelUI() override;
  std::wstring GetClass() const override { return L"SequenceLabel"; }
  void* GetInterface(const std::wstring& name) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void DoInit() override;
  void DoEvent(TEventUI& event) override;

  // From frame 0 again (the direction is kept); false when the timer did not
  // start (no window, or it runs already).
  bool Start();
  void Stop();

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

class CSequenceButtonUI : public CButtonUI {
 public:
  CSequenceButtonUI() : m_State(SequenceButtonDefaults()) {}
  ~CSequenceButtonUI() override;
  std::wstring GetClass() const override { return L"SequenceButton"; }
  void* GetInterface(const std::wstring& name) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void DoInit() override;
  void DoEvent(TEventUI& event) override;
  void PaintText(HDC dc) override;

  bool Start();
  void Stop();

  void SetSequenceImage(const std::wstring& pattern) { m_State.pattern = pattern; }
  const std::wstring& GetSequenceImage() const { return m_State.pattern; }
  void SetSequenceCount(int count) { m_State.count = count; }
  int GetSequenceCount() const { return m_State.count; }
  void SetSequenceSpan(int span) { m_State.span = span; }
  int GetSequenceSpan() const { return m_State.span; }
  const SequenceState& GetSequenceState() const { return m_State; }
  // While pushed, the text is drawn inside the text area shrunk by this.
  void SetInnerTextRect(const Rect& rc);
  const Rect& GetInnerTextRect() const { return m_rcInnerText; }

 private:
  SequenceState m_State;
  Rect m_rcInnerText;
};

}  // namespace SkinUI

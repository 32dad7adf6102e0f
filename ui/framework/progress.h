#pragma once
// CProgressUI: a label whose fore image fills the share value/(max-min).

#include "ui/framework/label.h"

namespace SkinUI {

class CProgressUI : public CLabelUI {
 public:
  CProgressUI();
  std::wstring GetClass() const override { return L"ProgressUI"; }
  void* GetInterface(const std::wstring& name) override;
  void SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void PaintStatusImage(HDC dc) override;
  long GetAccessibleRole() const override;
  // The filled share in whole percent, "42%".
  std::wstring GetAccessibleValue() const override;

  bool IsHorizontal() const { return m_bHorizontal; }
  int GetMinValue() const { return m_nMin; }
  int GetMaxValue() const { return m_nMax; }
  int GetValue() const { return m_nValue; }
  void SetMinValue(int v);
  void SetMaxValue(int v);
  // Kept within min and max.
  void SetValue(int v);
  void SetForeImage(const std::wstring& image) {
    m_diFore.Set(image);
    Invalidate();
  }
  // The filled part for the current value (what the fore image covers).
  Rect GetFilledRect() const;

 protected:
  bool m_bHorizontal = true;
  int m_nMin = 0;
  int m_nMax = 100;
  int m_nValue = 0;
  TDrawInfo m_diFore;
};

}  // namespace SkinUI

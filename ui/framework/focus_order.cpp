/*
 * Collects the focus-taking controls of a tree, describes them as flags, and picks the next index
 * in either direction, wrapping at both ends.
 */
#include "ui/framework/focus_order.h"

#include "ui/framework/container.h"

namespace SkinUI {

namespace {

// A control may take the focus only when it is visible, enabled and keyboard-enabled.
bool MayTakeFocus(const FocusCandidate& c) { return c.visible && c.enabled && c.keyboard; }

void Collect(CControlUI* control, std::vector<CControlUI*>& out) {
  if (control == nullptr) return;
  if (control->AcceptsFocus()) {
    out.push_back(control);
    return;
  }
  // A control that takes the focus was added above without its children; other controls are
  // searched only when they expose "IContainer".
  auto* container = static_cast<CContainerUI*>(control->GetInterface(L"IContainer"));
  if (container == nullptr) return;
  for (int i = 0; i < container->GetCount(); ++i) Collect(container->GetItemAt(i), out);
}

}  // namespace

int NextFocusIndex(const std::vector<FocusCandidate>& candidates, int current, bool forward) {
  const int count = static_cast<int>(candidates.size());
  if (count == 0) return -1;
  // An index out of range starts just before the first entry or just after the last one.
  if (current < 0 || current >= count) current = forward ? -1 : count;
  for (int step = 1; step <= count; ++step) {
    int i = forward ? current + step : current - step;
    // The index wraps in both directions: with three entries, 0 - 1 gives 2 and 2 + 1 gives 0. The
    // last step reaches current itself.
    i = ((i % count) + count) % count;
    if (MayTakeFocus(candidates[static_cast<size_t>(i)])) return i;
  }
  return -1;
}

std::vector<CControlUI*> CollectFocusCandidates(CControlUI* root) {
  std::vector<CControlUI*> out;
  Collect(root, out);
  return out;
}

std::vector<FocusCandidate> DescribeFocusCandidates(const std::vector<CControlUI*>& controls) {
  std::vector<FocusCandidate> out;
  out.reserve(controls.size());
  for (CControlUI* c : controls) {
    FocusCandidate f;
    f.visible = c->IsVisible();
    f.enabled = c->IsEnabled();
    f.keyboard = c->IsKeyboardEnabled();
    out.push_back(f);
  }
  return out;
}

}  // namespace SkinUI

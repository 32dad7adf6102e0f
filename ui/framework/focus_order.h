#pragma once
// The keyboard focus cycle: Tab and Shift+Tab move through the controls that
// take keyboard input, in markup order, skipping the hidden and the disabled
// ones and wrapping at both ends. The rule works on plain flags so that it
// can be checked without a window; CollectFocusCandidates gives it the
// controls of a tree.

#include <vector>

namespace SkinUI {

class CControlUI;

struct FocusCandidate {
  bool visible = true;
  bool enabled = true;
  bool keyboard = true;  // the "keyboard" attribute
};

// The index that Tab (forward) or Shift+Tab moves to from `current` (-1: no
// candidate has the focus; then the first, or the last, one that may take
// it). The current candidate itself is taken again only when it is the only
// one that may have the focus. -1 when none may.
int NextFocusIndex(const std::vector<FocusCandidate>& candidates, int current, bool forward);

// Every control of the tree that takes keyboard input (AcceptsFocus), in
// markup order, hidden and disabled ones included (they keep the place of
// the control that has the focus). The items of a control that takes input
// (a combo's list entries) are not visited.
std::vector<CControlUI*> CollectFocusCandidates(CControlUI* root);

// The flags of those controls, for NextFocusIndex.
std::vector<FocusCandidate> DescribeFocusCandidates(const std::vector<CControlUI*>& controls);

}  // namespace SkinUI

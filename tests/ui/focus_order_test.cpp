// The keyboard focus cycle (which controls, in which order, wrapping, hidden
// and disabled ones skipped) and what screen readers are told about each
// control, on trees built without a window.
#include <windows.h>
// After windows.h.
#include <oleacc.h>

#include <gtest/gtest.h>

#include "tests/ui/ui_test_support.h"
#include "ui/framework/combo.h"
#include "ui/framework/focus_order.h"
#include "ui/framework/option.h"
#include "ui/framework/progress.h"

using namespace SkinUI;

namespace {

// Each case gives a candidate list, the current index and the direction; -1 as the expected index
// means no candidate may take the focus.
TEST(FocusCycle, NextIndexByTheRule) {
  // As the cases name them, the three flags are visible, enabled and keyboard, and a candidate
  // takes the focus only when all three are set.
  const FocusCandidate on{true, true, true};
  const FocusCandidate hidden{false, true, true};
  const FocusCandidate disabled{true, false, true};
  const FocusCandidate noKeys{true, true, false};
  struct Case {
    const char* what;
    std::vector<FocusCandidate> candidates;
    int current;
    bool forward;
    int expected;
  };
  // "skipped while wrapping" traced forward from index 3: index 4 has keyboard=false, the search
  // wraps to 0, which is hidden, and lands on 1. In "current out of range" the 5 counts as no
  // focus, so going backwards picks the last index, 1. The current index need not be a candidate
  // itself, since the search still starts from its place.
  const Case cases[] = {
      {"none at all", {}, -1, true, -1},
      {"nothing focused: the first", {on, on, on}, -1, true, 0},
      {"nothing focused, backwards: the last", {on, on, on}, -1, false, 2},
      {"next in order", {on, on, on}, 0, true, 1},
      {"previous in order", {on, on, on}, 2, false, 1},
      {"wraps at the end", {on, on, on}, 2, true, 0},
      {"wraps at the start", {on, on, on}, 0, false, 2},
      {"hidden skipped", {on, hidden, on}, 0, true, 2},
      {"disabled skipped", {on, disabled, on}, 2, false, 0},
      {"keyboard=false skipped", {noKeys, on, on}, 2, true, 1},
      {"skipped while wrapping", {hidden, on, disabled, on, noKeys}, 3, true, 1},
      {"the only one stays", {hidden, on, disabled}, 1, true, 1},
      {"focus on a control now hidden moves on", {on, hidden, on}, 1, true, 2},
      {"...and back", {on, hidden, on}, 1, false, 0},
      {"none may take it", {hidden, disabled, noKeys}, 0, true, -1},
      {"current out of range: as none", {on, on}, 5, false, 1},
  };
  // The case text is streamed into the failure message, so a broken row names itself.
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, NextFocusIndex(c.candidates, c.current, c.forward)) << c.what;
}

// Tab presses from no focus, in markup order, with the names they reach.
std::vector<std::wstring> Presses(CWindowManagerUI& manager, int count, bool forward) {
  // Presses never clears the focus, so each run goes on from wherever the previous run or SetFocus
  // left it.
  std::vector<std::wstring> names;
  for (int i = 0; i < count; ++i) {
    // A false result means nothing could take the focus. It is recorded as "(none)" and the loop
    // goes on, so the vector always holds `count` entries.
    if (!manager.MoveFocus(forward)) {
      names.push_back(L"(none)");
      continue;
    }
    // This guards against MoveFocus reporting success while no control holds the focus.
    names.push_back(manager.GetFocus() ? manager.GetFocus()->GetName() : L"(null)");
  }
  return names;
}

// The markup holds one control for each kind of exclusion: a label, a button inside a hidden row,
// a disabled button, a button on the unselected tab page, a combo item, a keyboard="false" button
// and a progress bar.
const wchar_t kCycleMarkup[] =
    L"<Window size=\"300,200\"><VerticalLayout>"
    L"<Label name=\"title\" text=\"Title\"/>"
    L"<Button name=\"a\" text=\"A\"/>"
    L"<HorizontalLayout name=\"hiddenRow\" visible=\"false\"><Button name=\"inHidden\"/></HorizontalLayout>"
    L"<Edit name=\"edit\"/>"
    L"<Button name=\"off\" enabled=\"false\"/>"
    L"<TabLayout name=\"tabs\">"
    L"  <VerticalLayout><CheckBox name=\"box\"/></VerticalLayout>"
    L"  <VerticalLayout><Button name=\"otherPage\"/></VerticalLayout>"
    L"</TabLayout>"
    L"<Combo name=\"combo\"><ListLabelElement name=\"item\" text=\"one\"/></Combo>"
    L"<Button name=\"noKeys\" keyboard=\"false\"/>"
    L"<Progress name=\"bar\"/>"
    L"<Option name=\"last\" group=\"g\"/>"
    L"</VerticalLayout></Window>";

TEST(FocusCycle, MarkupOrderSkipsHiddenDisabledAndOtherPages) {
  uitest::Built b;
  uitest::Build(b, kCycleMarkup);
  ASSERT_TRUE(b.ok) << b.error;
  // Which controls take part: those that take input, items of a combo not.
  std::vector<std::wstring> all;
  // The candidates come in markup order and include hidden, disabled, off-page and
  // keyboard="false" controls. The label, the combo item and the progress bar are absent, so only
  // the cycle itself applies the other rules.
  for (CControlUI* c : CollectFocusCandidates(b.manager.GetRoot())) all.push_back(c->GetName());
  EXPECT_EQ((std::vector<std::wstring>{L"a", L"inHidden", L"edit", L"off", L"box", L"otherPage",
                                       L"combo", L"noKeys", L"last"}),
            all);

  // Starting with no focus: "inHidden" has a hidden parent, "off" is disabled, "otherPage" sits on
  // tab page 1 while page 0 is selected, and "noKeys" has keyboard="false". Five stops remain, and
  // the sixth press wraps back to "a".
  EXPECT_EQ((std::vector<std::wstring>{L"a", L"edit", L"box", L"combo", L"last", L"a"}),
            Presses(b.manager, 6, true));
  // The focus is still on "a" from the forward run, so the first backward press wraps to "last".
  EXPECT_EQ((std::vector<std::wstring>{L"last", L"combo", L"box", L"edit", L"a", L"last"}),
            Presses(b.manager, 6, false));

  // The other page shown, a control enabled, one hidden: the cycle follows.
  b.Find<CTabLayoutUI>(L"tabs")->SelectItem(1);
  b.Find(L"off")->SetEnabled(true);
  b.Find(L"combo")->SetVisible(false);
  // The focus is cleared so this run starts again from no focus, as the first one did.
  b.manager.SetFocus(nullptr);
  // "box" is now on the hidden page and "combo" is hidden, while "off" and "otherPage" join the
  // cycle.
  EXPECT_EQ((std::vector<std::wstring>{L"a", L"edit", L"off", L"otherPage", L"last", L"a"}),
            Presses(b.manager, 6, true));

  // Focus on a control that goes away: the next press goes on from its place.
  b.manager.SetFocus(b.Find(L"otherPage"));
  // After "otherPage" come the hidden "combo" and then "noKeys" with keyboard="false", so the
  // press from the disabled control's place reaches "last".
  b.Find(L"otherPage")->SetEnabled(false);
  EXPECT_EQ(L"last", Presses(b.manager, 1, true).front());
}

// The label is not a candidate and the only button is disabled, so both directions return false
// and GetFocus stays null.
TEST(FocusCycle, NothingToFocusLeavesTheFocusAlone) {
  uitest::Built b;
  uitest::Build(b,
                L"<Window size=\"100,100\"><VerticalLayout><Label text=\"x\"/>"
                L"<Button name=\"off\" enabled=\"false\"/></VerticalLayout></Window>");
  ASSERT_TRUE(b.ok) << b.error;
  EXPECT_FALSE(b.manager.MoveFocus(true));
  EXPECT_FALSE(b.manager.MoveFocus(false));
  EXPECT_EQ(nullptr, b.manager.GetFocus());
}

TEST(AccessibleControls, RoleNameValueAndCheckComeFromEachControl) {
  uitest::Built b;
  // The plain Control with an image is left out of the accessible list: the table has 11 rows for
  // 12 controls. The rows show the precedence for names: text over accname and tooltip ("texted"),
  // accname over tooltip ("image"), and tooltip when nothing else is set ("icon").
  uitest::Build(
      b,
      L"<Window size=\"300,200\"><VerticalLayout>"
      L"<Control name=\"picture\" bkimage=\"x.png\"/>"
      L"<Button name=\"texted\" text=\"Next\" accname=\"ignored\" tooltip=\"ignored too\"/>"
      L"<Button name=\"image\" accname=\"立即安装\" tooltip=\"Start\"/>"
      L"<Button name=\"icon\" tooltip=\"关闭\"/>"
      L"<Label name=\"label\" text=\"安装路径：\"/>"
      L"<Label name=\"blank\"/>"
      L"<CheckBox name=\"box\" text=\"桌面\" selected=\"true\"/>"
      L"<Option name=\"radio\" text=\"r\" group=\"g\"/>"
      L"<Edit name=\"edit\" text=\"C:\\Apps\" accname=\"安装路径\"/>"
      L"<Edit name=\"secret\" text=\"pw\" password=\"true\" tooltip=\"Password\"/>"
      L"<Combo name=\"combo\" tooltip=\"Language\"><ListLabelElement text=\"English\"/>"
      L"<ListLabelElement text=\"中文\"/></Combo>"
      L"<Progress name=\"bar\" min=\"0\" max=\"200\" value=\"75\" accname=\"安装进度\"/>"
      L"</VerticalLayout></Window>");
  ASSERT_TRUE(b.ok) << b.error;
  // Selecting item 1 before reading makes the combo's value the second item's text.
  b.Find<CComboUI>(L"combo")->SelectItem(1);
  struct Expected {
    const wchar_t* control;
    long role;
    const wchar_t* name;
    const wchar_t* value;
    bool checked;
    const wchar_t* action;
  };
  // For the progress bar, 75 in the range 0..200 is 37.5 percent, reported truncated as "37%". The
  // password edit reports an empty value and takes its name from the tooltip.
  const Expected expected[] = {
      {L"texted", ROLE_SYSTEM_PUSHBUTTON, L"Next", L"", false, L"按下"},
      {L"image", ROLE_SYSTEM_PUSHBUTTON, L"立即安装", L"", false, L"按下"},
      {L"icon", ROLE_SYSTEM_PUSHBUTTON, L"关闭", L"", false, L"按下"},
      {L"label", ROLE_SYSTEM_STATICTEXT, L"安装路径：", L"", false, L""},
      {L"blank", ROLE_SYSTEM_STATICTEXT, L"", L"", false, L""},
      {L"box", ROLE_SYSTEM_CHECKBUTTON, L"桌面", L"", true, L"取消选中"},
      {L"radio", ROLE_SYSTEM_RADIOBUTTON, L"r", L"", false, L"选中"},
      {L"edit", ROLE_SYSTEM_TEXT, L"安装路径", L"C:\\Apps", false, L"编辑"},
      {L"secret", ROLE_SYSTEM_TEXT, L"Password", L"", false, L"编辑"},
      {L"combo", ROLE_SYSTEM_COMBOBOX, L"Language", L"中文", false, L"打开"},
      {L"bar", ROLE_SYSTEM_PROGRESSBAR, L"安装进度", L"37%", false, L""},
  };
  const std::vector<CControlUI*> controls = b.manager.GetAccessibleControls();
  // The count is asserted first, so the loop below never indexes past the table.
  ASSERT_EQ(std::size(expected), controls.size());
  for (size_t i = 0; i < controls.size(); ++i) {
    const Expected& e = expected[i];
    CControlUI* c = controls[i];
    SCOPED_TRACE(e.control);
    EXPECT_EQ(e.control, c->GetName());
    EXPECT_EQ(e.role, c->GetAccessibleRole());
    EXPECT_EQ(e.name, c->GetAccessibleName());
    EXPECT_EQ(e.value, c->GetAccessibleValue());
    EXPECT_EQ(e.checked, c->IsAccessibleChecked());
    EXPECT_EQ(e.action, c->GetAccessibleAction());
    // Child ids: markup order from 1, and back.
    EXPECT_EQ(static_cast<long>(i + 1), b.manager.GetAccessibleId(c));
    EXPECT_EQ(c, b.manager.GetAccessibleControl(static_cast<long>(i + 1)));
  }
  // 0 and one past the last id are not child ids here, so both map to null.
  EXPECT_EQ(nullptr, b.manager.GetAccessibleControl(0));
  EXPECT_EQ(nullptr, b.manager.GetAccessibleControl(static_cast<long>(controls.size() + 1)));

  // The default action of a check box toggles it (and names the next one).
  auto* box = b.Find<CCheckBoxUI>(L"box");
  // The default action flips the check state, and the action text switches with it.
  box->DoAccessibleAction();
  EXPECT_FALSE(box->IsAccessibleChecked());
  EXPECT_EQ(L"选中", box->GetAccessibleAction());
  // Language texts ("%{id}") are read as shown.
  CWindowManagerUI::AddMultiLanguageString(7001, L"下一步");
  b.Find(L"texted")->SetText(L"%{7001}");
  EXPECT_EQ(L"下一步", b.Find(L"texted")->GetAccessibleName());
  CWindowManagerUI::RemoveAllMultiLanguageStrings();
}

}  // namespace

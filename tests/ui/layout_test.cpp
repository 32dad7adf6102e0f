// Box and tab layouts, tab selection and option groups.
#include <gtest/gtest.h>

#include "tests/ui/ui_test_support.h"
#include "ui/framework/button.h"
#include "ui/framework/container.h"
#include "ui/framework/option.h"

using namespace SkinUI;
using uitest::Built;

namespace {

// If the name is not found, the result is all -1, so a failed lookup shows up as a mismatch and
// not as a null dereference.
Rect Laid(Built& b, const wchar_t* name, int w, int h) {
  b.manager.LayoutRoot(Rect{0, 0, w, h});
  CControlUI* c = b.Find(name);
  return c ? c->GetPos() : Rect{-1, -1, -1, -1};
}

// The width of 200 comes from pos (right minus left). The zero height in pos leaves the height
// unfixed, so the vertical layout gives the button all 300 rows.
TEST(Layout, FixedWidthFromPosAndHeightFromLayout) {
  Built b;
  uitest::Build(b,
                L"<Window><VerticalLayout><Button name=\"b\" width=\"200\" "
                L"pos=\"0,0,200,0\"/></VerticalLayout></Window>");
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(200, b.Find(L"b")->GetFixedWidth());
  EXPECT_EQ((Rect{0, 0, 200, 300}), Laid(b, L"b", 600, 300));
  // pos with zero extents overrides an earlier height.
  Built c;
  uitest::Build(c,
                L"<Window><VerticalLayout><Button name=\"b\" height=\"30\" "
                L"pos=\"0,0,50,0\"/></VerticalLayout></Window>");
  // The height="30" set earlier is reset to 0 by the zero-height pos that follows it in the
  // markup.
  EXPECT_EQ(0, c.Find(L"b")->GetFixedHeight());
}

// In 360 columns the fixed button takes 76, and the 284 left over split evenly between the two
// spacers, 142 each: l gets 0..142, b gets 142..218 and r gets 218..360.
TEST(Layout, SpacersShareTheRest) {
  Built b;
  uitest::Build(b,
                L"<Window><HorizontalLayout><Control name=\"l\"/><Button name=\"b\" width=\"76\"/>"
                L"<Control name=\"r\"/></HorizontalLayout></Window>");
  ASSERT_TRUE(b.ok);
  EXPECT_EQ((Rect{142, 0, 218, 50}), Laid(b, L"b", 360, 50));
  EXPECT_EQ((Rect{0, 0, 142, 50}), b.Find(L"l")->GetPos());
  EXPECT_EQ((Rect{218, 0, 360, 50}), b.Find(L"r")->GetPos());
}

TEST(Layout, LastAdjustableChildTakesTheRemainder) {
  Built b;
  uitest::Build(
      b,
      L"<Window><VerticalLayout inset=\"0,1,0,0\" childpadding=\"2\"><Control name=\"a\"/>"
      L"<Control name=\"f\" height=\"10\" padding=\"0,3,0,1\"/><Control name=\"b\"/>"
      L"<Control name=\"c\"/></VerticalLayout></Window>");
  ASSERT_TRUE(b.ok);
  // Content 100 - 1 inset; fixed 10 + 4 padding + 3 gaps of 2 = 20; share (99-20)/3 = 26.
  EXPECT_EQ((Rect{0, 1, 40, 27}), Laid(b, L"a", 40, 100));
  // "f" starts after a's bottom edge 27, one gap of 2 and its top padding of 3, so at 32, and it
  // spans its fixed 10 rows.
  EXPECT_EQ((Rect{0, 32, 40, 42}), b.Find(L"f")->GetPos());
  // "b" starts at 42 plus 1 bottom padding plus a gap of 2, so at 45, and takes the share of 26 to
  // 71.
  EXPECT_EQ((Rect{0, 45, 40, 71}), b.Find(L"b")->GetPos());
  // 79 rows shared by three gives 26 with 1 left over, and the last adjustable child runs to the
  // content's bottom edge, 100.
  EXPECT_EQ((Rect{0, 73, 40, 100}), b.Find(L"c")->GetPos());  // 27, not 26: no gap at the end
}

// The layout is 100 by 40 with children centred horizontally.
TEST(Layout, LimitsAlignmentAndNoAdjustableChild) {
  Built b;
  uitest::Build(
      b,
      L"<Window><VerticalLayout childalign=\"center\"><Control name=\"a\" height=\"5\" "
      L"width=\"20\"/>"
      L"<Control name=\"b\" height=\"500\" maxheight=\"30\" minwidth=\"70\" maxwidth=\"60\"/>"
      L"<Control name=\"c\" height=\"1\" minheight=\"8\" "
      L"padding=\"4,0,4,0\"/></VerticalLayout></Window>");
  ASSERT_TRUE(b.ok);
  // "a" is 20 wide, centred in 100: (100 - 20) / 2 = 40.
  EXPECT_EQ((Rect{40, 0, 60, 5}), Laid(b, L"a", 100, 40));   // fixed sum 43 > 40: share stays 0
  // The height of 500 is capped at maxheight 30. minwidth 70 wins over the smaller maxwidth 60,
  // and 70 centred in 100 starts at 15.
  EXPECT_EQ((Rect{15, 5, 85, 35}), b.Find(L"b")->GetPos());  // raised to its minimum width
  // The height of 1 is raised to minheight 8, the row runs from 35 to 43 past the layout's 40, and
  // the padding of 4 on each side narrows it to 4..96.
  EXPECT_EQ((Rect{4, 35, 96, 43}), b.Find(L"c")->GetPos());
  Built r;
  uitest::Build(r,
                L"<Window><HorizontalLayout childvalign=\"bottom\"><Control name=\"a\" width=\"5\" "
                L"height=\"10\" padding=\"0,0,0,3\"/>"
                L"</HorizontalLayout></Window>");
  // With bottom alignment, the 40 rows minus the bottom padding of 3 put the bottom edge at 37,
  // and the 10-row height puts the top at 27.
  EXPECT_EQ((Rect{0, 27, 5, 37}), Laid(r, L"a", 100, 40));
}

TEST(Layout, FloatingChildrenUseTheirPosition) {
  Built b;
  uitest::Build(b,
                L"<Window><VerticalLayout inset=\"10,10,10,10\"><Control name=\"a\"/>"
                L"<Button name=\"f\" float=\"true\" pos=\"5,6,25,16\"/>"
                L"<Control name=\"p\" float=\"0.5,0.5,0.5,0.5\" "
                L"pos=\"-5,-5,5,5\"/></VerticalLayout></Window>");
  ASSERT_TRUE(b.ok);
  // Only "a" is laid out in the flow, so it fills the whole 80-by-80 content area inside the
  // inset.
  EXPECT_EQ((Rect{10, 10, 90, 90}), Laid(b, L"a", 100, 100));  // a floating child takes no room
  // With the layout at the origin, "f" gets exactly its pos, and the inset does not shift it.
  EXPECT_EQ((Rect{5, 6, 25, 16}), b.Find(L"f")->GetPos());
  // float="0.5,0.5,0.5,0.5" anchors all four edges at the middle of the 100-by-100 parent, (50,
  // 50), and pos offsets them by -5..5, giving 45..55.
  EXPECT_EQ((Rect{45, 45, 55, 55}), b.Find(L"p")->GetPos());
}

TEST(TabLayout, SelectionRules) {
  Built b;
  uitest::NotifyRecorder rec;
  uitest::Build(
      b,
      L"<Window><TabLayout name=\"t\" inset=\"1,1,1,1\"><Label name=\"p0\"/>"
      L"<Label name=\"p1\"/><Label name=\"p2\" padding=\"2,2,2,2\"/></TabLayout></Window>");
  ASSERT_TRUE(b.ok);
  b.manager.LayoutRoot(Rect{0, 0, 50, 30});  // "windowinit" comes before the recorder
  b.manager.AddNotifier(&rec);
  auto* tab = b.Find<CTabLayoutUI>(L"t");
  // The first child added becomes the selection; the others hide.
  EXPECT_EQ(0, tab->GetCurSel());
  EXPECT_TRUE(b.Find(L"p0")->IsVisible());
  EXPECT_FALSE(b.Find(L"p1")->IsVisible());
  EXPECT_FALSE(b.Find(L"p2")->IsVisible());
  // An inset of 1 on each side of 50 by 30 gives 1,1,49,29.
  EXPECT_EQ((Rect{1, 1, 49, 29}), Laid(b, L"p0", 50, 30));

  // Index 3 is past the last of the three pages, and negative indexes are rejected too.
  EXPECT_FALSE(tab->SelectItem(3));
  EXPECT_FALSE(tab->SelectItem(-1));
  // Reselecting the current page returns true and sends no notice.
  EXPECT_TRUE(tab->SelectItem(0));
  EXPECT_TRUE(rec.notices.empty());
  EXPECT_TRUE(tab->SelectItem(2));
  EXPECT_EQ(2, tab->GetCurSel());
  EXPECT_FALSE(b.Find(L"p0")->IsVisible());
  EXPECT_TRUE(b.Find(L"p2")->IsVisible());
  // The inset of 1 plus p2's own padding of 2 gives 3 on each side.
  EXPECT_EQ((Rect{3, 3, 47, 27}), Laid(b, L"p2", 50, 30));
  // The newly shown page also takes the focus ("setfocus"); keep "tabselect".
  std::vector<uitest::Notice> tabs;
  for (auto& n : rec.notices)
    if (n.type == L"tabselect") tabs.push_back(n);
  rec.notices = tabs;
  ASSERT_EQ(1u, rec.notices.size());
  EXPECT_EQ(L"tabselect", rec.notices[0].type);
  EXPECT_EQ(L"t", rec.notices[0].sender);
  // wParam carries the newly selected index.
  EXPECT_EQ(2u, rec.notices[0].wParam);
  EXPECT_EQ(0, rec.notices[0].lParam);
  rec.notices.clear();
  // Passing false as the second argument selects page 1 without a "tabselect" notice.
  tab->SelectItem(1, false);
  for (auto& n : rec.notices) EXPECT_NE(L"tabselect", n.type);

  // Inserting before the selection moves its index up; the new child hides.
  auto* extra = new CLabelUI;
  // Page 1 was selected, and inserting at 0 shifts it to index 2.
  EXPECT_TRUE(tab->AddAt(extra, 0));
  EXPECT_EQ(2, tab->GetCurSel());
  EXPECT_FALSE(extra->IsVisible());

  // A hidden child added first does not become the selection.
  CTabLayoutUI loose;
  auto* hidden = new CLabelUI;
  hidden->SetVisible(false);
  loose.Add(hidden);
  EXPECT_EQ(-1, loose.GetCurSel());
  loose.Add(new CLabelUI);
  // The second child is the first visible one, so it becomes the selection at index 1.
  EXPECT_EQ(1, loose.GetCurSel());
}

TEST(OptionGroup, SelectionAndNotifications) {
  Built b;
  uitest::NotifyRecorder rec;
  uitest::Build(
      b,
      L"<Window><HorizontalLayout><Option name=\"a\" group=\"g\" selected=\"true\"/>"
      L"<Option name=\"b\" group=\"g\"/><CheckBox name=\"c\"/></HorizontalLayout></Window>");
  ASSERT_TRUE(b.ok);
  b.manager.AddNotifier(&rec);
  auto* a = b.Find<COptionUI>(L"a");
  auto* o = b.Find<COptionUI>(L"b");
  auto* c = b.Find<CCheckBoxUI>(L"c");
  // The group is kept by the manager under its name. The check box has no group, so "g" holds just
  // the two options.
  ASSERT_NE(nullptr, b.manager.GetOptionGroup(L"g"));
  EXPECT_EQ(2u, b.manager.GetOptionGroup(L"g")->size());

  // Activating "b" selects it and clears "a", the other member of the group.
  EXPECT_TRUE(o->Activate());
  EXPECT_TRUE(o->IsSelected());
  EXPECT_FALSE(a->IsSelected());
  // "click" first, then only the newly selected option reports.
  ASSERT_EQ(2u, rec.notices.size());
  EXPECT_EQ(L"click", rec.notices[0].type);
  EXPECT_EQ(L"selectchanged", rec.notices[1].type);
  EXPECT_EQ(L"b", rec.notices[1].sender);
  o->Activate();  // a grouped option stays selected
  EXPECT_TRUE(o->IsSelected());

  rec.notices.clear();
  c->Activate();
  c->Activate();  // no group: toggles
  EXPECT_FALSE(c->GetCheck());
  // Each of the two toggles reports "click" and then "selectchanged", four notices in all.
  ASSERT_EQ(4u, rec.notices.size());
  EXPECT_EQ(L"selectchanged", rec.notices[3].type);
  c->SetEnabled(false);
  // A disabled check box refuses activation and returns false.
  EXPECT_FALSE(c->Activate());
}

TEST(Button, MouseAndKeyboardActivation) {
  Built b;
  uitest::NotifyRecorder rec;
  uitest::Build(b,
                L"<Window><HorizontalLayout><Button name=\"b\" "
                L"width=\"20\"/><Control/></HorizontalLayout></Window>");
  ASSERT_TRUE(b.ok);
  // The button takes x 0..20 of the 100-by-20 row, and the spacer takes the rest.
  b.manager.LayoutRoot(Rect{0, 0, 100, 20});
  b.manager.AddNotifier(&rec);
  auto* btn = b.Find<CButtonUI>(L"b");
  auto send = [&](int type, int x) {
    TEventUI e;
    e.Type = type;
    e.ptMouse = POINT{x, 5};
    e.pSender = btn;
    btn->Event(e);
  };
  send(UIEVENT_BUTTONDOWN, 5);
  EXPECT_TRUE(btn->GetButtonState() & UISTATE_PUSHED);
  // Moving to x = 50, outside the button, drops the pushed state while the button is still held.
  send(UIEVENT_MOUSEMOVE, 50);
  EXPECT_FALSE(btn->GetButtonState() & UISTATE_PUSHED);
  send(UIEVENT_BUTTONUP, 50);  // released outside: no click
  EXPECT_TRUE(rec.notices.empty());
  send(UIEVENT_BUTTONDOWN, 5);
  // The press at 5 and the release at 6 both fall inside, so exactly one "click" follows.
  send(UIEVENT_BUTTONUP, 6);
  ASSERT_EQ(1u, rec.notices.size());
  EXPECT_EQ(L"click", rec.notices[0].type);
  TEventUI key;
  key.Type = UIEVENT_KEYDOWN;
  key.chKey = VK_RETURN;
  // Enter on the button sends a second notice; its type is not checked here.
  btn->Event(key);
  EXPECT_EQ(2u, rec.notices.size());
  // The hit test at (5, 5) falls inside the button's rectangle.
  EXPECT_EQ(btn, b.manager.FindControl(POINT{5, 5}));
}

}  // namespace

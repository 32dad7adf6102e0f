// The combo box without a window: items from markup and from code, their
// texts, the selection and its "itemselect" notification.
#include <gtest/gtest.h>

#include "tests/ui/ui_test_support.h"
#include "ui/framework/combo.h"

using namespace SkinUI;
using uitest::Built;

namespace {

// The second item's text "%{301}" is looked up in the markup's MultiLanguage table (id 301 gives
// "Zweite"); the "ComboBox" tag has no items, and the test expects it to yield a CComboUI as well.
const wchar_t kMarkup[] =
    LR"(<Window size="300,200">
  <MultiLanguage id="301" value="Zweite" />
  <VerticalLayout>
    <Combo name="languages" height="24">
      <ListLabelElement text="Erste" />
      <ListLabelElement text="%{301}" />
    </Combo>
    <ComboBox name="empty" height="24" />
  </VerticalLayout>
</Window>)";

TEST(Combo, ItemsComeFromMarkupAndFromCode) {
  Built b;
  uitest::Build(b, kMarkup);
  ASSERT_TRUE(b.ok) << b.error;
  auto* combo = dynamic_cast<CComboUI*>(b.manager.FindControl(L"languages"));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(2, combo->GetCount());
  EXPECT_EQ(L"Erste", combo->GetItemText(0));
  EXPECT_EQ(L"Zweite", combo->GetItemText(1));  // the table's text for "%{301}"
  // An index past the last item gives empty text rather than failing.
  EXPECT_EQ(L"", combo->GetItemText(2));
  EXPECT_EQ(-1, combo->GetCurSel());
  EXPECT_EQ(L"", combo->GetText());
  EXPECT_EQ(nullptr, combo->GetNativeWindow());  // no window

  auto* empty = dynamic_cast<CComboUI*>(b.manager.FindControl(L"empty"));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(0, empty->GetCount());
  // AddItem returns the new item's index: 0 for the first item added to the empty combo, then 1.
  EXPECT_EQ(0, empty->AddItem(L"English"));
  EXPECT_EQ(1, empty->AddItem(L"日本語"));
  EXPECT_EQ(L"日本語", empty->GetItemText(1));
}

TEST(Combo, SelectingSendsItemSelectWithTheNewAndTheOldIndex) {
  Built b;
  uitest::Build(b, kMarkup);
  ASSERT_TRUE(b.ok) << b.error;
  uitest::NotifyRecorder recorder;
  b.manager.AddNotifier(&recorder);
  auto* combo = dynamic_cast<CComboUI*>(b.manager.FindControl(L"languages"));
  ASSERT_NE(combo, nullptr);
  // A third item, so indices 0 to 2 are valid and 3 lies outside.
  combo->AddItem(L"Dritte");

  struct Step {
    int index;
    bool triggerEvent;
    bool result;
    int selected;    // afterwards
    int noticedOld;  // -2: no notification
  };
  // Worked row {2, true, true, 2, 1}: with item 1 selected, selecting 2 returns true and sends
  // itemselect with wParam 2 and lParam 1. Row {0, false, ...} moves the selection silently, so
  // the next row reports 0 as the old index. Rows for 3 and -1 return false and leave 1 selected.
  const Step steps[] = {
      {1, true, true, 1, -1},   // first selection: old -1
      {1, true, true, 1, -2},   // the current one: no notification
      {3, true, false, 1, -2},  // outside the items
      {-1, true, false, 1, -2}, {2, true, true, 2, 1}, {0, false, true, 0, -2},  // quietly
      {2, true, true, 2, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.index);
    // Cleared for each step, so each check sees only that step's notifications.
    recorder.notices.clear();
    EXPECT_EQ(s.result, combo->SelectItem(s.index, false, s.triggerEvent));
    EXPECT_EQ(s.selected, combo->GetCurSel());
    if (s.noticedOld == -2) {
      EXPECT_TRUE(recorder.notices.empty());
    } else {
      ASSERT_EQ(1u, recorder.notices.size());
      EXPECT_EQ(L"itemselect", recorder.notices[0].type);
      EXPECT_EQ(L"languages", recorder.notices[0].sender);
      EXPECT_EQ(WPARAM(s.index), recorder.notices[0].wParam);
      EXPECT_EQ(LPARAM(s.noticedOld), recorder.notices[0].lParam);
    }
  }
  // The last step selected index 2, the added item, so the combo's text is that item's text.
  EXPECT_EQ(L"Dritte", combo->GetText());

  // Items removed or added before the selection keep the selected item.
  recorder.notices.clear();
  // Removing item 0, which lies before the selected index 2, shifts the selection to 1 so that it
  // stays on the same item.
  combo->Remove(combo->GetItemAt(0));
  EXPECT_EQ(1, combo->GetCurSel());
  EXPECT_EQ(L"Dritte", combo->GetText());
  auto* first = new CListLabelElementUI;
  first->SetText(L"Neu");
  // Inserting at 0 shifts the selection up from 1 to 2.
  combo->AddAt(first, 0);
  EXPECT_EQ(2, combo->GetCurSel());
  EXPECT_EQ(L"Dritte", combo->GetText());
  // Removing the selected item itself leaves no selection (-1).
  combo->Remove(combo->GetItemAt(2));
  EXPECT_EQ(-1, combo->GetCurSel());
  combo->SelectItem(0, false, false);
  combo->RemoveAll();
  EXPECT_EQ(-1, combo->GetCurSel());
  EXPECT_EQ(0, combo->GetCount());
  // Removals, insertions, RemoveAll and the quiet SelectItem above send no itemselect.
  EXPECT_TRUE(recorder.notices.empty());  // only choices notify
}

}  // namespace

// The dialog builder: resources first, element table, callback, include,
// cover, default attributes, window attributes.
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/ui/ui_test_support.h"
#include "ui/framework/button.h"
#include "ui/framework/container.h"
#include "ui/framework/dialog_builder.h"
#include "ui/framework/label.h"
#include "ui/framework/option.h"
#include "ui/framework/progress.h"

using namespace SkinUI;
using uitest::Built;

namespace {

// Records the face of the font a control asks for while its attributes are
// applied, and stands in for the installer's custom controls.
class Probe : public CLabelUI {
 public:
  // Looks the font up at the moment its attribute is applied, so seenFace shows whether the font
  // was registered by then; the manager may still be unset.
  void SetAttribute(const std::wstring& name, const std::wstring& value) override {
    if (name == L"font" && m_pManager != nullptr)
      seenFace = m_pManager->GetFontInfo(ParseInt(value.c_str()))->sFontName;
    // Every attribute is logged in the order it arrives before being passed on to the label.
    order.push_back(name + L"=" + value);
    CLabelUI::SetAttribute(name, value);
  }
  std::wstring seenFace;
  std::vector<std::wstring> order;
};

struct Callback : IDialogBuilderCallback {
  // Every element name the builder cannot build itself is logged here; only Probe gets a control.
  CControlUI* CreateControl(const wchar_t* name) override {
    asked.push_back(name);
    if (std::wstring(name) == L"Probe") return new Probe;
    return nullptr;  // "SequenceLabel" and the rest: nobody builds them
  }
  std::vector<std::wstring> asked;
};

TEST(DialogBuilder, FontsAreRegisteredBeforeAnyControl) {
  uitest::UseLooseSkin();
  CWindowManagerUI manager;
  Callback callback;
  CDialogBuilder builder;
  // The Font element follows the control in the markup, yet the probe sees Courier New, so
  // resources are read before any control is built.
  CControlUI* root = builder.Create(
      L"<Window><VerticalLayout><Probe name=\"p\" font=\"3\"/></VerticalLayout>"
      L"<Font id=\"3\" name=\"Courier New\" size=\"17\" bold=\"TRUE\"/></Window>",
      nullptr, &callback, &manager);
  ASSERT_NE(nullptr, root);
  manager.AttachDialog(root);
  auto* probe = static_cast<Probe*>(manager.FindControl(L"p"));
  ASSERT_NE(nullptr, probe);
  EXPECT_EQ(L"Courier New", probe->seenFace);
  const TFontInfo* font = manager.GetFontInfo(3);
  EXPECT_EQ(17, font->iSize);
  EXPECT_TRUE(font->bBold);
  // A positive text-metric height shows a real GDI font was created, not just its description
  // stored.
  EXPECT_GT(font->tm.tmHeight, 0);
}

TEST(DialogBuilder, UnknownElementsAreSkippedWithTheirChildren) {
  uitest::UseLooseSkin();
  CWindowManagerUI manager;
  Callback callback;
  CDialogBuilder builder;
  // A null from the callback drops the element with all its children while later siblings stay;
  // List is not built in, so it is asked for too.
  CControlUI* root = builder.Create(
      L"<Window><VerticalLayout name=\"v\"><Label name=\"a\"/>"
      L"<SequenceLabel name=\"s\"><Label name=\"inner\"/></SequenceLabel>"
      L"<List name=\"l\"><Label name=\"inList\"/></List><Label "
      L"name=\"b\"/></VerticalLayout></Window>",
      nullptr, &callback, &manager);
  ASSERT_NE(nullptr, root);
  manager.AttachDialog(root);
  auto* v = static_cast<CContainerUI*>(manager.FindControl(L"v"));
  ASSERT_EQ(2, v->GetCount());
  EXPECT_EQ(L"a", v->GetItemAt(0)->GetName());
  EXPECT_EQ(L"b", v->GetItemAt(1)->GetName());
  EXPECT_EQ(nullptr, manager.FindControl(L"inner"));
  EXPECT_EQ(nullptr, manager.FindControl(L"inList"));
  // Label is built in and never reaches the callback, and children of skipped elements are never
  // asked for.
  EXPECT_EQ((std::vector<std::wstring>{L"SequenceLabel", L"List"}), callback.asked);
}

TEST(DialogBuilder, ElementTableIgnoresCase) {
  Built b;
  // Element names match whatever their case; vbox and hbox give the vertical and horizontal
  // layouts.
  uitest::Build(
      b,
      L"<Window><vbox name=\"v\"><HBOX name=\"h\"/><label name=\"l\"/><BUTTON name=\"b\"/>"
      L"<checkbox name=\"c\"/><option name=\"o\"/><progress name=\"p\"/><edit name=\"e\"/>"
      L"<text name=\"t\"/><tablayout name=\"tab\"/><container name=\"ct\"/><control name=\"x\"/>"
      L"</vbox></Window>");
  ASSERT_TRUE(b.ok);
  const std::pair<const wchar_t*, const wchar_t*> expect[] = {
      {L"v", L"VerticalLayoutUI"}, {L"h", L"HorizontalLayoutUI"},
      {L"l", L"LabelUI"},          {L"b", L"ButtonUI"},
      {L"c", L"CheckBoxUI"},       {L"o", L"OptionUI"},
      {L"p", L"ProgressUI"},       {L"e", L"EditUI"},
      {L"t", L"TextUI"},           {L"tab", L"TabLayoutUI"},
      {L"ct", L"ContainerUI"},     {L"x", L"ControlUI"}};
  for (auto& e : expect) {
    CControlUI* c = b.Find(e.first);
    ASSERT_NE(nullptr, c) << quillon_test::Utf8(e.first);
    EXPECT_EQ(e.second, c->GetClass());
  }
}

TEST(DialogBuilder, DefaultsApplyBeforeOwnAttributesAndChildrenBeforeAttributes) {
  uitest::UseLooseSkin();
  CWindowManagerUI manager;
  Callback callback;
  CDialogBuilder builder;
  // The Default named probe matches the Probe element despite the case difference, and its value
  // holds attributes escaped with &quot;.
  CControlUI* root = builder.Create(
      L"<Window><Default name=\"probe\" value=\"text=&quot;d&quot; tag=&quot;5&quot;\"/>"
      L"<VerticalLayout><Probe name=\"p\" text=\"own\"/>"
      L"<TabLayout name=\"tab\" selectedid=\"1\"><Label/><Label name=\"second\"/></TabLayout>"
      L"</VerticalLayout></Window>",
      nullptr, &callback, &manager);
  ASSERT_NE(nullptr, root);
  manager.AttachDialog(root);
  auto* probe = static_cast<Probe*>(manager.FindControl(L"p"));
  // Default attributes come first, then the element's own in markup order, so the own text
  // overrides the default text.
  EXPECT_EQ((std::vector<std::wstring>{L"text=d", L"tag=5", L"name=p", L"text=own"}), probe->order);
  EXPECT_EQ(L"own", probe->GetText());
  EXPECT_EQ(5, probe->GetTag());
  // The children exist when selectedid is applied.
  EXPECT_EQ(1, static_cast<CTabLayoutUI*>(manager.FindControl(L"tab"))->GetCurSel());
}

TEST(DialogBuilder, CoverIncludeAndNonContainerParents) {
  quillon_test::TempDir dir;
  FILE* f = _wfopen((dir.Path() + L"part.xml").c_str(), L"wb");
  std::fputs("<Window><Label name=\"inc\" text=\"x\"/></Window>", f);
  std::fclose(f);
  // Settings are reset first so Include resolves part.xml against the temporary folder.
  SkinUI::CWindowManagerUI::ResetResourceSettings();
  SkinUI::CWindowManagerUI::SetResourcePath(dir.Path());
  CWindowManagerUI manager;
  CDialogBuilder builder;
  CControlUI* root = builder.Create(
      L"<Window><VerticalLayout name=\"v\"><Include source=\"part.xml\" count=\"2\"/>"
      L"<Button name=\"btn\"><Label name=\"cov\" "
      L"cover=\"true\"/></Button></VerticalLayout></Window>",
      nullptr, nullptr, &manager);
  ASSERT_NE(nullptr, root);
  manager.AttachDialog(root);
  auto* v = static_cast<CContainerUI*>(manager.FindControl(L"v"));
  // count=2 inserts the included label twice, and the cover label becomes the button's cover
  // rather than a child, hence three items.
  ASSERT_EQ(3, v->GetCount());
  EXPECT_EQ(L"inc", v->GetItemAt(0)->GetName());
  EXPECT_EQ(L"inc", v->GetItemAt(1)->GetName());
  EXPECT_EQ(L"cov", manager.FindControl(L"btn")->GetCover()->GetName());

  // A child under a control that is not a container: the whole build fails,
  // and the options built before leave no trace in their group.
  CDialogBuilder bad;
  CWindowManagerUI other;
  EXPECT_EQ(nullptr, bad.Create(L"<Window><HorizontalLayout><Option group=\"g\"/>"
                                L"<Label><Label/></Label></HorizontalLayout></Window>",
                                nullptr, nullptr, &other));
  const auto* group = other.GetOptionGroup(L"g");
  EXPECT_TRUE(group == nullptr || group->empty());
}

TEST(DialogBuilder, SelfIncludingFileEnds) {
  quillon_test::TempDir dir;
  FILE* f = _wfopen((dir.Path() + L"loop.xml").c_str(), L"wb");
  std::fputs("<Window><Label name=\"x\"/><Include source=\"loop.xml\" count=\"2\"/></Window>", f);
  std::fclose(f);
  CWindowManagerUI::ResetResourceSettings();
  CWindowManagerUI::SetResourcePath(dir.Path());
  CWindowManagerUI manager;
  CDialogBuilder builder;
  CControlUI* root = builder.Create(
      L"<Window><VerticalLayout name=\"v\"><Include "
      L"source=\"loop.xml\"/></VerticalLayout></Window>",
      nullptr, nullptr, &manager);
  ASSERT_NE(nullptr, root);
  manager.AttachDialog(root);
  // 1 + 2 + 4 + ... + 128 labels over 8 levels of includes, then it stops.
  EXPECT_EQ(255, static_cast<CContainerUI*>(manager.FindControl(L"v"))->GetCount());

  // Counts that multiply along the nesting end at 1024 files in all.
  f = _wfopen((dir.Path() + L"loop.xml").c_str(), L"wb");
  std::fputs("<Window><Label/><Include source=\"loop.xml\" count=\"1000\"/></Window>", f);
  std::fclose(f);
  CWindowManagerUI other;
  CDialogBuilder second;
  root = second.Create(
      L"<Window><VerticalLayout name=\"v\"><Include source=\"loop.xml\"/>"
      L"</VerticalLayout></Window>",
      nullptr, nullptr, &other);
  ASSERT_NE(nullptr, root);
  other.AttachDialog(root);
  // One label per file, so 1024 labels means 1024 files even though the counts ask for far more.
  EXPECT_EQ(1024, static_cast<CContainerUI*>(other.FindControl(L"v"))->GetCount());
}

TEST(DialogBuilder, WindowAttributesAndCustomAttributes) {
  Built b;
  uitest::Build(
      b,
      L"<Window size=\"600,400\" caption=\"0,0,0,35\" roundcorner=\"1,0\" sizebox=\"4,4,4,4\" "
      L"mininfo=\"300,200\" showshadow=\"true\" shadowposition=\"3\">"
      L"<Label name=\"l\" hotborercolor=\"#FF000000\" hotborercolor2=\"x\" "
      L"isstretchfore=\"false\"/>"
      L"</Window>");
  ASSERT_TRUE(b.ok);
  // The known window attributes are parsed into the manager; unknown ones such as showshadow are
  // kept as raw strings.
  EXPECT_EQ((Size{600, 400}), b.manager.GetInitSize());
  EXPECT_EQ((Rect{0, 0, 0, 35}), b.manager.GetCaptionRect());
  EXPECT_EQ((Size{1, 0}), b.manager.GetRoundCorner());
  EXPECT_EQ((Rect{4, 4, 4, 4}), b.manager.GetSizeBox());
  EXPECT_EQ((Size{300, 200}), b.manager.GetMinInfo());
  EXPECT_STREQ(L"true", b.manager.GetWindowCustomAttribute(L"showshadow"));
  EXPECT_STREQ(L"3", b.manager.GetWindowCustomAttribute(L"shadowposition"));
  EXPECT_EQ(nullptr, b.manager.GetWindowCustomAttribute(L"absent"));
  CControlUI* l = b.Find(L"l");
  // Unknown control attributes are stored as custom attributes under the name given in the markup.
  EXPECT_STREQ(L"#FF000000", l->GetCustomAttribute(L"hotborercolor"));
  EXPECT_STREQ(L"false", l->GetCustomAttribute(L"isstretchfore"));
  l->SetAttribute(L"isstretchfore", L"true");
  EXPECT_STREQ(L"false", l->GetCustomAttribute(L"isstretchfore"));  // the first value wins
}

TEST(DialogBuilder, SharedFontKeepsTheFirst) {
  uitest::UseLooseSkin();
  CWindowManagerUI first, second;
  // The last argument makes both fonts shared under id 40; the second call returns the first HFONT
  // and ignores its own face and size.
  HFONT a = first.AddFont(40, L"Tahoma", 11, false, false, false, true);
  HFONT b = second.AddFont(40, L"Courier New", 30, false, false, false, true);
  EXPECT_EQ(a, b);
  EXPECT_EQ(L"Tahoma", second.GetFontInfo(40)->sFontName);
  // The font is still a live GDI object for the first window.
  LOGFONTW lf = {};
  EXPECT_NE(0, ::GetObjectW(first.GetFont(40), sizeof lf, &lf));
  // The height is stored as the negative of size 11, so it is a character height.
  EXPECT_EQ(-11, lf.lfHeight);
  // Shared fonts outlive both managers, so they are cleared for the tests after this one.
  CWindowManagerUI::RemoveAllShared();
}

TEST(DialogBuilder, MultiLanguageTextsAreProcessWide) {
  Built b;
  uitest::Build(b,
                L"<Window><MultiLanguage id=\"12\" value=\"hello\"/><Label name=\"l\" "
                L"text=\"[%{12}|%{13}]\"/></Window>");
  ASSERT_TRUE(b.ok);
  // %{12} is replaced by the registered text, and the unknown %{13} is left as written.
  EXPECT_EQ(L"[hello|%{13}]", b.Find<CLabelUI>(L"l")->GetDisplayText());
  // The strings are process-wide, so they are cleared for the tests after this one.
  CWindowManagerUI::RemoveAllMultiLanguageStrings();
}

TEST(DialogBuilder, ErrorsComeFromTheMarkup) {
  uitest::UseLooseSkin();
  CWindowManagerUI manager;
  CDialogBuilder builder;
  EXPECT_EQ(nullptr,
            builder.Create(L"<Window><Label text='x'/></Window>", nullptr, nullptr, &manager));
  wchar_t message[100];
  builder.GetLastErrorMessage(message, 100);
  EXPECT_STREQ(L"Expected attribute value", message);
  // Text that is not markup is taken as a file name, and a missing file gives its own message.
  EXPECT_EQ(nullptr, builder.Create(L"NoSuchFile.xml", nullptr, nullptr, &manager));
  builder.GetLastErrorMessage(message, 100);
  EXPECT_STREQ(L"Error opening file", message);
}

}  // namespace

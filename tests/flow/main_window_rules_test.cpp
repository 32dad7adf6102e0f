/*
 * Tests the main window's pure decision rules, which are independent of any window. These cover
 * what to do at startup given an existing installation, a running product and the `-insnew` flag.
 * They also cover how the existing-installation prompt's buttons map to answers and when a running
 * product or uninstaller refuses the start. Closing per page, the enabled state of the custom
 * button and the button focused when each page opens (pages 0 to 3) complete the set.
 */
#include "flow/main_window_rules.h"

#include <gtest/gtest.h>

namespace {

TEST(MainWindowRules, StartWithAnExistingInstallation) {
  struct Case {
    bool hasOld, running, insNew;
    StartupAction action;
  };
  // Without a previous installation the running state is ignored. With one, `insNew` installs into
  // it whether or not it runs, and only a non-running product without `insNew` asks the user.
  const Case cases[] = {
      {false, false, false, StartupAction::ShowWelcome},
      {false, true, false, StartupAction::ShowWelcome},  // no record: nothing to ask
      {true, true, false, StartupAction::RunningMessageAndClose},
      {true, true, true, StartupAction::InstallIntoOld},
      {true, false, true, StartupAction::InstallIntoOld},
      {true, false, false, StartupAction::AskAboutExisting},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecideStartup(c.hasOld, c.running, c.insNew), c.action)
        << c.hasOld << c.running << c.insNew;
  }
  // The prompt's button indices 0, 1 and 2 map to the three answers in that order.
  EXPECT_EQ(ForExistingPrompt(0), ExistingAnswer::InstallLatest);
  EXPECT_EQ(ForExistingPrompt(1), ExistingAnswer::OpenProductAndClose);  // also Alt+F4
  EXPECT_EQ(ForExistingPrompt(2), ExistingAnswer::Close);
}

TEST(MainWindowRules, RunningProductOrUninstallerRefusesTheStart) {
  struct Case {
    bool uninstaller, product, insNew, hasOld;
    bool refused, close;
  };
  // An uninstaller run is refused, and closes the window only when there is a previous
  // installation. A running product is refused and closes the window. `insNew` lifts the refusal
  // even when both are running.
  const Case cases[] = {
      {false, false, false, false, false, false}, {true, false, false, false, true, false},
      {true, false, false, true, true, true},     {false, true, false, false, true, true},
      {true, true, true, true, false, false},  // -insnew installs over it
  };
  for (const Case& c : cases) {
    const RunningRefusal r = DecideRunningRefusal(c.uninstaller, c.product, c.insNew, c.hasOld);
    EXPECT_EQ(r.refused, c.refused);
    EXPECT_EQ(r.closeWindow, c.close);
  }
}

TEST(MainWindowRules, ClosingAndAgreement) {
  // Alt+F4 on the progress page does nothing; the exit question outside page 3.
  EXPECT_TRUE(IsCloseSwallowed(2));
  // Only page 2 swallows a close; pages 0 to 2 ask before closing, and page 3 closes without
  // asking.
  for (int page : {0, 1, 3}) EXPECT_FALSE(IsCloseSwallowed(page));
  for (int page : {0, 1, 2}) EXPECT_TRUE(CloseNeedsConfirmation(page));
  EXPECT_FALSE(CloseNeedsConfirmation(3));

  // With the first flag false the button is off. With the second flag true it is on only if the
  // third is true too.
  EXPECT_TRUE(IsCustomButtonEnabled(true, false, false));
  EXPECT_FALSE(IsCustomButtonEnabled(false, false, true));
  EXPECT_FALSE(IsCustomButtonEnabled(true, true, false));
  EXPECT_TRUE(IsCustomButtonEnabled(true, true, true));
}

TEST(MainWindowRules, EachPageOpensWithItsPrimaryButtonFocused) {
  // So that Return alone does what a click on that button does; the
  // progress page has nothing to press.
  const std::pair<int, const wchar_t*> cases[] = {
      {0, L"defaultInstallBtn"}, {1, L"customeInstallBtn"}, {2, L""}, {3, L"openProduceBtn"},
      {-1, L""}};
  // An index outside the pages, such as -1, focuses no button.
  for (const auto& c : cases) EXPECT_EQ(c.second, LookOfPage(c.first).focusButton) << c.first;
}

}  // namespace

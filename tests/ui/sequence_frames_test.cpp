/*
 * Tests the frame sequencer that animated skin controls use. A SequenceState holds the name
 * pattern, frame count, the round, loop and autostart flags, the direction and the current index.
 * AdvanceSequence is called once per timer tick and returns a SequenceTick saying whether to show
 * a frame, which one, or whether to stop; RestartSequence rewinds the state.
 * ApplySequenceAttribute reads skin attributes into the state, FormatSequenceFrame turns the
 * pattern and an index into a file name, and two functions give the label and button defaults.
 */
#include "ui/framework/sequence_frames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using SkinUI::SequenceState;

// Runs up to `ticks` timer ticks and writes what each does: the frame shown,
// or "S" for a tick that stops the timer (after which nothing more runs).
std::string Play(SequenceState state, int ticks) {
  // state is taken by value, so each Play works on a copy and leaves the caller's state unchanged.
  // A tick that shows nothing writes "-".
  std::string order;
  for (int t = 0; t < ticks; ++t) {
    const SkinUI::SequenceTick tick = SkinUI::AdvanceSequence(state);
    // The index must never go negative, even with zero or one frame.
    EXPECT_GE(state.index, 0) << "after tick " << t;
    if (!order.empty()) order += ' ';
    if (tick.stop) {
      EXPECT_FALSE(tick.show);
      order += 'S';
      break;
    }
    order += tick.show ? std::to_string(tick.frame) : std::string("-");
  }
  return order;
}

// Sequence starts from a default SequenceState and sets only the pattern, the count and the two
// flags.
SequenceState Sequence(int count, bool round, bool loop) {
  SequenceState state;
  state.pattern = L"res\\mainWnd\\installBtnAnimate\\%.3d.png";
  state.count = count;
  state.round = round;
  state.loop = loop;
  return state;
}

TEST(SequenceFrames, OrdersForEveryMode) {
  struct Case {
    int count;
    bool round;
    bool loop;
    const char* expected;
  };
  // With three frames and round set, a loop turns at each end without repeating the end frame.
  // Without loop it stops once it would return to frame 0, so it plays "0 1 2 1 S".
  const Case cases[] = {
      {3, false, true, "0 1 2 0 1 2 0 1 2"},
      {3, true, true, "0 1 2 1 0 1 2 1 0"},
      {3, false, false, "0 1 2 S"},
      {3, true, false, "0 1 2 1 S"},
      {2, true, true, "0 1 0 1 0 1 0 1 0"},
      // Count 0 shows frame 0 on every tick while looping; back and forth
      // with 0 or 1 frames turns at frame 0 instead of running below it.
      {0, false, true, "0 0 0 0 0 0 0 0 0"},
      {0, true, true, "0 0 0 0 0 0 0 0 0"},
      {1, true, true, "0 0 0 0 0 0 0 0 0"},
      {1, false, true, "0 0 0 0 0 0 0 0 0"},
      {0, false, false, "S"},
      {0, true, false, "S"},
      {1, true, false, "0 S"},
      {1, false, false, "0 S"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Play(Sequence(c.count, c.round, c.loop), 9), c.expected)
        << "count " << c.count << " round " << c.round << " loop " << c.loop;
  }
}

// With an empty pattern nothing is shown, and it never stops either, even though loop is false.
TEST(SequenceFrames, EmptyPatternDoesNothing) {
  SequenceState state = Sequence(3, false, false);
  state.pattern.clear();
  EXPECT_EQ(Play(state, 4), "- - - -");
}

TEST(SequenceFrames, RestartShowsFrameZeroAndKeepsTheDirection) {
  SequenceState state = Sequence(3, true, true);
  // After 0 1 2 1 the state is moving backward. Restart keeps forward false, yet the next tick
  // shows frame 0, and from frame 0 it turns forward again.
  for (int t = 0; t < 4; ++t) SkinUI::AdvanceSequence(state);  // 0 1 2 1
  ASSERT_FALSE(state.forward);
  SkinUI::RestartSequence(state);
  EXPECT_FALSE(state.forward);
  EXPECT_EQ(Play(state, 5), "0 1 2 1 0");

  // A sequence that stopped plays once more after a restart.
  SequenceState once = Sequence(3, false, false);
  EXPECT_EQ(Play(once, 9), "0 1 2 S");
  // Four extra advances after the stop must not keep RestartSequence from replaying all three
  // frames.
  for (int t = 0; t < 4; ++t) SkinUI::AdvanceSequence(once);
  SkinUI::RestartSequence(once);
  EXPECT_EQ(Play(once, 9), "0 1 2 S");
}

TEST(SequenceFrames, Defaults) {
  // The label and button defaults differ only in span (30 and 60) and in round. Everything else,
  // including an empty pattern and count 0, is shared.
  const SequenceState label = SkinUI::SequenceLabelDefaults();
  EXPECT_EQ(label.span, 30);
  EXPECT_FALSE(label.round);
  const SequenceState button = SkinUI::SequenceButtonDefaults();
  EXPECT_EQ(button.span, 60);
  EXPECT_TRUE(button.round);
  for (const SequenceState& s : {label, button}) {
    EXPECT_EQ(s.pattern, L"");
    EXPECT_EQ(s.count, 0);
    EXPECT_TRUE(s.loop);
    EXPECT_FALSE(s.autostart);
    EXPECT_TRUE(s.forward);
    EXPECT_EQ(s.index, 0);
  }
}

TEST(SequenceFrames, Attributes) {
  // The installer's progress animation, as its skin writes it.
  SequenceState state = SkinUI::SequenceLabelDefaults();
  const std::pair<const wchar_t*, const wchar_t*> skin[] = {
      {L"sequencebkimage", L"res\\mainWnd\\installBtnAnimate\\%.3d.png"},
      {L"sequencecount", L"25"},
      {L"sequenceround", L"false"},
      {L"sequencespan", L"30"},
      {L"autostart", L"true"},
  };
  for (const auto& a : skin) EXPECT_TRUE(SkinUI::ApplySequenceAttribute(state, a.first, a.second));
  EXPECT_EQ(state.pattern, L"res\\mainWnd\\installBtnAnimate\\%.3d.png");
  EXPECT_EQ(state.count, 25);
  EXPECT_EQ(state.span, 30);
  EXPECT_TRUE(state.loop);
  EXPECT_TRUE(state.autostart);
  EXPECT_FALSE(state.round);

  // Booleans are true unless exactly "false"; names ignore case; integers
  // read leading decimal digits.
  struct Case {
    const wchar_t* name;
    const wchar_t* value;
    bool loop;
    int count;
  };
  // Values compare case-sensitively: "False" leaves loop true, while names match in any case.
  // Counts read an optional sign and leading digits: "12px" gives 12 and "abc" gives 0. Overflow
  // clamps at 2147483647.
  const Case cases[] = {
      {L"sequenceloop", L"false", false, 0}, {L"sequenceloop", L"False", true, 0},
      {L"SEQUENCELOOP", L"FALSE", true, 0},  {L"SequenceLoop", L"0", true, 0},
      {L"sequenceloop", L"", true, 0},       {L"SequenceCount", L"12px", true, 12},
      {L"sequencecount", L"-3", true, -3},   {L"sequencecount", L"+7", true, 7},
      {L"sequencecount", L"abc", true, 0},   {L"sequencecount", L"99999999999", true, 2147483647},
  };
  for (const auto& c : cases) {
    SequenceState s;
    EXPECT_TRUE(SkinUI::ApplySequenceAttribute(s, c.name, c.value));
    EXPECT_EQ(s.loop, c.loop) << c.name << "=" << c.value;
    EXPECT_EQ(s.count, c.count) << c.name << "=" << c.value;
  }
  // Unknown names, including the bare "sequence", return false.
  SequenceState s;
  EXPECT_FALSE(SkinUI::ApplySequenceAttribute(s, L"bkimage", L"x.png"));
  EXPECT_FALSE(SkinUI::ApplySequenceAttribute(s, L"sequence", L"1"));
}

TEST(SequenceFrames, FrameNames) {
  struct Case {
    const wchar_t* pattern;
    int index;
    bool ok;
    const wchar_t* expected;
  };
  // The pattern takes at most one integer conversion (d, i or x) with flags, width and precision;
  // "%%" stands for a literal percent. Patterns with no conversion come back unchanged.
  const Case cases[] = {
      {L"res\\mainWnd\\installBtnAnimate\\%.3d.png", 0, true,
       L"res\\mainWnd\\installBtnAnimate\\000.png"},
      {L"res\\mainWnd\\installBtnAnimate\\%.3d.png", 24, true,
       L"res\\mainWnd\\installBtnAnimate\\024.png"},
      {L"f%d.png", 7, true, L"f7.png"},
      {L"f%03d.png", 12, true, L"f012.png"},
      {L"f%-3d|", 5, true, L"f5  |"},
      {L"f%x.png", 255, true, L"fff.png"},
      {L"100%% %i", 2, true, L"100% 2"},
      {L"still.png", 3, true, L"still.png"},
      // Anything that would read a missing argument or write through one.
      {L"%s.png", 1, false, L""},
      {L"%d%d.png", 1, false, L""},
      {L"%n", 1, false, L""},
      {L"%ld", 1, false, L""},
      {L"%*d", 1, false, L""},
      {L"frame%", 1, false, L""},
      {L"%.9999d", 1, false, L""},
  };
  for (const auto& c : cases) {
    // name starts as "old", so the expected empty string shows that a rejected pattern clears the
    // output.
    std::wstring name = L"old";
    EXPECT_EQ(SkinUI::FormatSequenceFrame(c.pattern, c.index, &name), c.ok) << c.pattern;
    EXPECT_EQ(name, c.expected) << c.pattern;
  }

  std::wstring name;
  // 300 'a' characters plus the number are cut to the first 259 characters, so no digit is left.
  ASSERT_TRUE(SkinUI::FormatSequenceFrame(std::wstring(300, L'a') + L"%d", 1, &name));
  EXPECT_EQ(name, std::wstring(259, L'a'));
}

}  // namespace

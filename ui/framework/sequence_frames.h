#pragma once
// The frame order of the image-sequence controls (CSequenceLabelUI,
// CSequenceButtonUI), without a window: their settings and skin attributes,
// one timer tick, and the safe formatting of a frame's image name.
//
// UI thread only, like the controls that own this state.

#include <string>

namespace SkinUI {

// Timer number of the animation on its control.
constexpr unsigned kSequenceTimerId = 2100;

struct SequenceState {
  std::wstring pattern;  // printf-style image name with one integer conversion
  int count = 0;         // frames 0 to count - 1
  int span = 30;         // timer interval, milliseconds
  bool loop = true;      // start again after the last frame
  bool autostart = false;
  bool round = false;   // back and forth instead of wrapping
  bool forward = true;  // current direction
  int index = 0;        // next frame to show
};

// Defaults of the two controls.
SequenceState SequenceLabelDefaults();   // span 30, wrapping
SequenceState SequenceButtonDefaults();  // span 60, back and forth

// Applies one skin attribute (name compared ignoring case). False for a name
// that is not a sequence attribute: the control passes it to its base.
bool ApplySequenceAttribute(SequenceState& state, const std::wstring& name,
                            const std::wstring& value);

// What the control does on one timer tick.
struct SequenceTick {
  bool show = false;  // make frame `frame` the background image and repaint
  int frame = 0;
  bool stop = false;  // kill the animation timer; the frame shown last stays
};

// One tick: advances `state` and says what to do. An empty pattern does
// nothing. The index never leaves 0..max(count - 1, 0), even back and forth
// with a count of 0 or 1.
SequenceTick AdvanceSequence(SequenceState& state);

// `Start`: the next tick shows frame 0 again; the direction is kept.
inline void RestartSequence(SequenceState& state) { state.index = 0; }

// The image name of one frame: the pattern with its one integer conversion
// (%d, %i, %u, %x, %X or %o, with flags, width and precision, e.g. %.3d)
// replaced by the index, and %% by %. At most 259 characters. False, with no
// name, for a pattern with any other conversion or more than one, so that a
// skin can never make the control read arguments that do not exist.
bool FormatSequenceFrame(const std::wstring& pattern, int index, std::wstring* name);

}  // namespace SkinUI

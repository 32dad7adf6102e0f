/*
 * Holds the pure logic behind the sequence controls: their default settings, their skin
 * attributes, the frame stepping and the frame file names. ApplySequenceAttribute fills a
 * SequenceState from case-insensitive attribute names. AdvanceSequence moves the state's index
 * forward, backward or around and tells the caller which frame to show or that it must stop.
 * FormatSequenceFrame expands the single printf-style integer conversion in the pattern into a
 * name of at most 259 characters.
 */
#include "ui/framework/sequence_frames.h"

#include <algorithm>
#include <climits>
#include <cwchar>
#include <cwctype>

namespace SkinUI {

namespace {

constexpr size_t kMaxFrameName = 259;

bool EqualsIgnoringCase(const std::wstring& a, const wchar_t* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != L'\0'; ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  // Both strings must end together; a prefix of the other does not match.
  return i == a.size() && b[i] == L'\0';
}

// The skin's integer syntax: optional sign, decimal digits, anything after
// them ignored; no digits gives 0, and a number beyond int is clamped.
int ParseSkinInt(const std::wstring& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  long long value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    // Capping at INT_MAX + 1 lets "-2147483648" parse exactly, while "99999999999" clamps to
    // INT_MAX. "12px" gives 12.
    value = std::min<long long>(value * 10 + (text[i] - L'0'), 1LL + INT_MAX);
  }
  if (negative) value = -value;
  return int(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// "True" unless the value is exactly "false" (so "False" counts as true).
bool ParseNotFalse(const std::wstring& value) { return value != L"false"; }

}  // namespace

SequenceState SequenceLabelDefaults() { return SequenceState{}; }

SequenceState SequenceButtonDefaults() {
  SequenceState state;
  // Buttons step every 60 ms and run back and forth by default.
  state.span = 60;
  state.round = true;
  return state;
}

bool ApplySequenceAttribute(SequenceState& state, const std::wstring& name,
                            const std::wstring& value) {
  if (EqualsIgnoringCase(name, L"sequencebkimage")) {
    state.pattern = value;
  } else if (EqualsIgnoringCase(name, L"sequencecount")) {
    state.count = ParseSkinInt(value);
  } else if (EqualsIgnoringCase(name, L"sequencespan")) {
    state.span = ParseSkinInt(value);
  } else if (EqualsIgnoringCase(name, L"sequenceloop")) {
    state.loop = ParseNotFalse(value);
  } else if (EqualsIgnoringCase(name, L"autostart")) {
    state.autostart = ParseNotFalse(value);
  } else if (EqualsIgnoringCase(name, L"sequenceround")) {
    state.round = ParseNotFalse(value);
  } else {
    return false;
  }
  return true;
}

SequenceTick AdvanceSequence(SequenceState& state) {
  SequenceTick tick;
  if (state.pattern.empty()) return tick;
  // Trace with count 3: round plus loop shows 0,1,2,1,0,1,2,...; round without loop shows 0,1,2,1
  // and then stops at index 0, facing forward again.
  if (state.forward && state.index > state.count - 1) {
    if (state.round) {
      // With one frame or none there is no frame before the last to turn
      // back to; turning at 0 keeps the index from running below it.
      state.forward = false;
      state.index = std::max(state.count - 2, 0);
    } else {
      // Without round, loop restarts at frame 0 (0,1,2,0,1,...); without loop, the sequence stops
      // after 0,1,2, leaving the index at 0.
      state.index = 0;
      if (!state.loop) {
        tick.stop = true;
        return tick;
      }
    }
  }
  if (!state.forward && state.index <= 0) {
    state.index = 0;
    if (state.round) state.forward = true;
    if (!state.loop) {
      tick.stop = true;
      return tick;
    }
  }
  tick.show = true;
  tick.frame = state.index;
  // The index moves after the frame is reported, so it always points at the next candidate.
  state.index += state.forward ? 1 : -1;
  return tick;
}

bool FormatSequenceFrame(const std::wstring& pattern, int index, std::wstring* name) {
  name->clear();
  std::wstring out;
  bool converted = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != L'%') {
      out += pattern[i];
      continue;
    }
    // A doubled '%' is a literal percent sign and does not count as the conversion.
    if (i + 1 < pattern.size() && pattern[i + 1] == L'%') {
      out += L'%';
      ++i;
      continue;
    }
    // One conversion: %[flags][width][.precision]conversion.
    std::wstring conversion = L"%";
    size_t j = i + 1;
    while (j < pattern.size() && std::wcschr(L"-+ #0", pattern[j]) != nullptr)
      conversion += pattern[j++];
    int width = 0;
    while (j < pattern.size() && std::iswdigit(pattern[j])) {
      // Width and precision are capped at 10000 while parsing, so they cannot overflow before the
      // size check below.
      width = std::min(width * 10 + (pattern[j] - L'0'), 10000);
      conversion += pattern[j++];
    }
    int precision = 0;
    if (j < pattern.size() && pattern[j] == L'.') {
      conversion += pattern[j++];
      while (j < pattern.size() && std::iswdigit(pattern[j])) {
        precision = std::min(precision * 10 + (pattern[j] - L'0'), 10000);
        conversion += pattern[j++];
      }
    }
    // Fails on a second conversion, a '%' at the end, any conversion that is not an integer one,
    // or a width or precision above 259. The name then stays cleared.
    if (converted || j >= pattern.size() || std::wcschr(L"diuxXo", pattern[j]) == nullptr ||
        width > int(kMaxFrameName) || precision > int(kMaxFrameName)) {
      return false;
    }
    conversion += pattern[j];
    // The buffer holds 259 digits of padding plus room for a sign, prefix and terminator.
    wchar_t number[kMaxFrameName + 32];
    const int written =
        std::swprintf(number, sizeof(number) / sizeof(number[0]), conversion.c_str(), index);
    if (written < 0) return false;
    out += number;
    converted = true;
    i = j;
  }
  // Example: "frame%03d.png" with index 7 gives "frame007.png". A pattern without a conversion
  // gives the same name for every frame. Longer names are cut to 259 characters.
  if (out.size() > kMaxFrameName) out.resize(kMaxFrameName);
  *name = out;
  return true;
}

}  // namespace SkinUI

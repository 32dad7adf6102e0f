#pragma once
// The track log: a file in the telemetry data folder, created empty at the
// tracker's start when missing. Nothing is written to it by this program.

#include <cstdio>
#include <mutex>
#include <string>

#include "telemetry/tracker/event_tracker.h"
#include "util/scoped_resource.h"

namespace korvel::telemetry {

class NativeTrackLogger : public TrackLogger {
 public:
  explicit NativeTrackLogger(std::wstring path) : m_Path(std::move(path)) {}
  // Opens (creating when missing, never truncating) the log file.
  bool Init();
  const std::wstring& Path() const { return m_Path; }

 private:
  std::mutex m_Lock;
  std::wstring m_Path;
  Utils::ScopedFile m_File;
};

}  // namespace korvel::telemetry

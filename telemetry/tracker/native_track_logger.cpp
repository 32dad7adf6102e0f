/*
 * Opens the track log file for appending while holding the logger's lock.
 */
#include "telemetry/tracker/native_track_logger.h"

namespace korvel::telemetry {

bool NativeTrackLogger::Init() {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_File.Reset(_wfopen(m_Path.c_str(), L"ab"));
  return m_File.IsValid();
}

}  // namespace korvel::telemetry

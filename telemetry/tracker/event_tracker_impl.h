#pragma once
// The tracker: turns each business event into an analytics record and
// decides when records are sent. Fields are written only by init and the
// destructor; event operations may be called from any thread and throw
// ZrException when a required field is missing (the wrapper catches it).

#include <memory>
#include <string>

#include "telemetry/device/tracker_settings.h"
#include "telemetry/sdk/dispatcher.h"
#include "telemetry/tracker/event_tracker.h"
#include "telemetry/tracker/native_track_logger.h"
#include "telemetry/tracker/tracker_config.h"

namespace analytics {
class PropertiesNode;
}

namespace korvel::telemetry {

// How long a crash report waits for its record to leave.
constexpr unsigned kCrashSendWaitMs = 5000;

// An empty text stays empty, valid UTF-8 stays as it is, anything else is
// taken to be in the system ANSI code page and converted to UTF-8.
std::string EnsureUtf8(const std::string& text);

class EventTrackerImpl : public EventTracker {
 public:
  explicit EventTrackerImpl(const TrackerConfig& config);
  // The shutdown: settings saved, running dispatch work awaited, pending
  // records flushed (3 attempts at most), the rest stored for the next run.
  ~EventTrackerImpl() override;

  // Checks the configuration, prepares the data folder and the identity,
  // starts the SDK and registers the super properties. Throws ZrException.
  void init();

  void trackActivity(const ZrContextProperties& context) override;
  void trackLaunch(const ZrContextProperties& context) override;
  void trackLogin(const ZrEventLogin& login, bool success, const std::string& reason,
                  const ZrContextProperties& context) override;
  void trackClick(const ZrEventClick& click, const ZrContextProperties& context) override;
  void trackView(const ZrEventView& view, const ZrContextProperties& context) override;
  void trackCashier(const ZrEventCashier& cashier, const ZrContextProperties& context) override;
  void trackShare(const ZrEventShare& share, const ZrContextProperties& context) override;
  void trackTask(const ZrEventTask& task, const ZrContextProperties& context) override;
  void trackFile(const ZrEventFile& file, const ZrContextProperties& context) override;
  void trackOrder(const ZrEventOrder& order, const ZrContextProperties& context) override;
  void trackPayment(const ZrEventPayment& payment, const ZrContextProperties& context) override;
  void trackUninstall(const std::string& reason, const ZrContextProperties& context) override;
  void trackCrash(const std::string& reason) override;
  void trackUpdate(const ZrEventUpdate& update, const ZrContextProperties& context) override;
  void trackAppOpenNotification(const ZrAppOpenNotification& notification,
                                const ZrContextProperties& context) override;
  void setLocale(const std::string& locale) override;
  std::string getPrimaryDistinctId() override;
  TrackLogger* getLogger() override;

  // The file of records kept between runs (in the data folder).
  std::wstring RecordsFilePath() const;
  const TrackerSettings& Settings() const { return *m_Settings; }
  analytics::Dispatcher& Dispatcher() { return *m_Dispatcher; }

 private:
  // Tracks the event with the context's properties for its kind, counts it
  // as pending (unless countPending is false) and starts a dispatch without
  // waiting.
  void Send(const std::string& event, ZrEventKind kind, analytics::PropertiesNode& properties,
            const ZrContextProperties* context, bool countPending = true);

  std::string m_ServerUrl;
  std::string m_AppName;
  std::string m_AppVersion;
  std::string m_AppStore;
  std::string m_DlAppId;
  std::string m_DlAppVersion;
  std::unique_ptr<NativeTrackLogger> m_Logger;
  int32_t m_Edition;
  std::unique_ptr<TrackerSettings> m_Settings;
  std::wstring m_DataFolder;
  std::unique_ptr<analytics::Dispatcher> m_Dispatcher;
  bool m_SdkStarted = false;
};

}  // namespace korvel::telemetry

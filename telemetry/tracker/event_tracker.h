#pragma once
// The abstract tracker. The installer calls only trackClick, trackView,
// trackTask and trackCrash; the other operations exist for the tracker's
// other users and keep their place: implementations declare the operations in
// this order.

#include <cstdint>
#include <memory>
#include <string>

#include "telemetry/tracker/zr_catalogue.h"
#include "telemetry/tracker/zr_context_properties.h"
#include "telemetry/tracker/zr_events.h"

namespace korvel::telemetry {

// Written by telemetry; the installer never writes to it.
class TrackLogger {
 public:
  virtual ~TrackLogger() = default;
};

class EventTracker {
 public:
  virtual ~EventTracker() = default;
  virtual void trackActivity(const ZrContextProperties& context) = 0;
  virtual void trackLaunch(const ZrContextProperties& context) = 0;
  virtual void trackLogin(const ZrEventLogin& login, bool success, const std::string& reason,
                          const ZrContextProperties& context) = 0;
  virtual void trackClick(const ZrEventClick& click, const ZrContextProperties& context) = 0;
  virtual void trackView(const ZrEventView& view, const ZrContextProperties& context) = 0;
  virtual void trackCashier(const ZrEventCashier& cashier, const ZrContextProperties& context) = 0;
  virtual void trackShare(const ZrEventShare& share, const ZrContextProperties& context) = 0;
  virtual void trackTask(const ZrEventTask& task, const ZrContextProperties& context) = 0;
  virtual void trackFile(const ZrEventFile& file, const ZrContextProperties& context) = 0;
  virtual void trackOrder(const ZrEventOrder& order, const ZrContextProperties& context) = 0;
  virtual void trackPayment(const ZrEventPayment& payment, const ZrContextProperties& context) = 0;
  virtual void trackUninstall(const std::string& reason, const ZrContextProperties& context) = 0;
  virtual void trackCrash(const std::string& reason) = 0;
  virtual void trackUpdate(const ZrEventUpdate& update, const ZrContextProperties& context) = 0;
  virtual void trackAppOpenNotification(const ZrAppOpenNotification& notification,
                                        const ZrContextProperties& context) = 0;
  virtual void setLocale(const std::string& locale) = 0;
  virtual std::string getPrimaryDistinctId() = 0;
  // Null when the tracker has no logger.
  virtual TrackLogger* getLogger() = 0;
};

}  // namespace korvel::telemetry

/*
 * Declares a GoogleMock subclass of EventTracker in which every track call and accessor is a mock
 * method. A test can then set expectations on which telemetry events are sent and with which
 * context properties, and stub the distinct id and the logger.
 */
#pragma once
// A GoogleMock tracker for tests that check what reaches telemetry.

#include <gmock/gmock.h>

#include "telemetry/tracker/event_tracker.h"

namespace telemetry_test {

using namespace korvel::telemetry;

class MockEventTracker : public EventTracker {
 public:
  MOCK_METHOD(void, trackActivity, (const ZrContextProperties&), (override));
  MOCK_METHOD(void, trackLaunch, (const ZrContextProperties&), (override));
  // The login event, a flag and a string come before the context properties, and matchers must
  // follow this order.
  MOCK_METHOD(void, trackLogin,
              (const ZrEventLogin&, bool, const std::string&, const ZrContextProperties&),
              (override));
  MOCK_METHOD(void, trackClick, (const ZrEventClick&, const ZrContextProperties&), (override));
  MOCK_METHOD(void, trackView, (const ZrEventView&, const ZrContextProperties&), (override));
  MOCK_METHOD(void, trackCashier, (const ZrEventCashier&, const ZrContextProperties&), (override));
  MOCK_METHOD(void, trackShare, (const ZrEventShare&, const ZrContextProperties&), (override));
  MOCK_METHOD(void, trackTask, (const ZrEventTask&, const ZrContextProperties&), (override));
  MOCK_METHOD(void, trackFile, (const ZrEventFile&, const ZrContextProperties&), (override));
  MOCK_METHOD(void, trackOrder, (const ZrEventOrder&, const ZrContextProperties&), (override));
  MOCK_METHOD(void, trackPayment, (const ZrEventPayment&, const ZrContextProperties&), (override));
  MOCK_METHOD(void, trackUninstall, (const std::string&, const ZrContextProperties&), (override));
  // The only track method here that takes no context properties, just one string.
  MOCK_METHOD(void, trackCrash, (const std::string&), (override));
  MOCK_METHOD(void, trackUpdate, (const ZrEventUpdate&, const ZrContextProperties&), (override));
  MOCK_METHOD(void, trackAppOpenNotification,
              (const ZrAppOpenNotification&, const ZrContextProperties&), (override));
  MOCK_METHOD(void, setLocale, (const std::string&), (override));
  // Without an action set by the test, this and getLogger return GoogleMock's defaults: an empty
  // string and a null pointer.
  MOCK_METHOD(std::string, getPrimaryDistinctId, (), (override));
  MOCK_METHOD(TrackLogger*, getLogger, (), (override));
};

}  // namespace telemetry_test

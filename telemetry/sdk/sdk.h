#pragma once
// The analytics SDK: one process-wide instance created by Init and destroyed
// by Shutdown. Every operation other than Init does nothing (and returns
// false) while no instance exists. Record operations may be called from any
// thread; an instance stays alive until the last operation using it returns.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "telemetry/sdk/property_model.h"

namespace analytics {

class Sdk {
 public:
  // Checks the distinct id ("Distinct ID"); creates the instance with its
  // record consumer (collector URL, file of unsent records). A second Init
  // while an instance exists changes nothing and returns true.
  static bool Init(const std::string& serverUrl, const std::wstring& dataFilePath,
                   const std::string& distinctId, bool loginFlag);
  // Destroys the instance: its consumer stores what is still queued.
  static void Shutdown();

  static bool Track(const std::string& event, const PropertiesNode& properties);
  static bool TrackSignup(const std::string& loginId);
  static bool ProfileSet(const PropertiesNode& properties);
  static bool ProfileSet(const std::string& key, const std::string& value);
  static bool ProfileSet(const std::string& key, int32_t value);
  static bool ProfileSet(const std::string& key, double value);
  static bool ProfileSetOnce(const PropertiesNode& properties);
  static bool ProfileSetOnce(const std::string& key, const std::string& value);
  static bool ProfileSetOnce(const std::string& key, int32_t value);
  static bool ProfileSetOnce(const std::string& key, double value);
  static bool ProfileIncrement(const PropertiesNode& properties);
  static bool ProfileIncrement(const std::string& key, int32_t value);
  static bool ProfileAppend(const std::string& key, const std::string& value);
  static void RegisterSuperProperties(const PropertiesNode& properties);
  // Sends batches until the queue is empty (true) or one fails.
  static bool Flush();

  // Builds, checks and queues one record; false when a check drops it.
  static bool AddRecord(const std::string& type, const std::string& event,
                        const PropertiesNode& properties, const std::string& distinctId,
                        const std::string& originalId);

  static bool IsInitialized();
  static std::string DistinctId();
  // The queued record texts, oldest first (tests and the benchmark).
  static std::vector<std::string> QueuedRecords();
};

// Milliseconds since 1970-01-01 UTC from the system clock.
int64_t NowMilliseconds();

// Test seam: replaces the clock and the random numbers behind the records'
// "time" and "_track_id" while it lives. Not for concurrent use with records
// being made.
class ScopedSdkTestHooks {
 public:
  ScopedSdkTestHooks(std::function<int64_t()> nowMilliseconds, std::function<uint32_t()> random);
  ~ScopedSdkTestHooks();
  ScopedSdkTestHooks(const ScopedSdkTestHooks&) = delete;
  ScopedSdkTestHooks& operator=(const ScopedSdkTestHooks&) = delete;
};

// A seed from the system's random source mixed with the clock, the process
// and the tick count, so that no two machines or runs share it.
uint64_t NonDeterministicSeed();

}  // namespace analytics

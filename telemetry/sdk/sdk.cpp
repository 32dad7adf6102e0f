/*
 * Keeps one process-wide SdkInstance behind a shared pointer and turns Track, TrackSignup and the
 * profile calls into queued records. Every public call first copies the pointer under
 * g_instanceLock, so an instance dropped by Shutdown lives on until the calls already holding it
 * return. AddRecord is the single path into the consumer: it checks names and ids, merges super
 * properties for track types, moves "$time" and "$project" out of the properties, adds the lib
 * block and a track id, and queues the result. Test hooks, under their own lock, replace the clock
 * and the random source.
 */
#include "telemetry/sdk/sdk.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <random>

#include "telemetry/sdk/http_sender.h"
#include "telemetry/sdk/record_consumer.h"
#include "telemetry/sdk/record_rules.h"

namespace analytics {
namespace {

// State of one initialized SDK, reached only through a shared pointer copied from g_instance.
struct SdkInstance {
  SdkInstance(const std::string& serverUrl, const std::wstring& dataFilePath)
      : consumer(serverUrl, dataFilePath) {}

  // Starts with "$lib" and "$lib_version" from Init; RegisterSuperProperties merges into it, and
  // AddRecord copies it into every record whose type contains "track".
  PropertiesNode superProperties;
  std::mutex identityLock;  // distinct id, login flag and super properties
  std::string distinctId;
  bool loginFlag = false;
  // Guards random alone; NextRandom releases the hooks lock before taking this one, so the two are
  // never held together.
  std::mutex randomLock;
  // Seeded once in Init from NonDeterministicSeed folded to 32 bits.
  std::mt19937 random;
  RecordConsumer consumer;
};

// Held only to read or swap g_instance, never while a record is built, so callers never wait on
// each other's record work.
std::mutex g_instanceLock;
std::shared_ptr<SdkInstance> g_instance;

std::mutex g_hooksLock;
std::function<int64_t()> g_nowHook;
std::function<uint32_t()> g_randomHook;

// Returns a copy, so the caller keeps the instance alive after the lock is released; null when no
// instance exists.
std::shared_ptr<SdkInstance> Instance() {
  std::lock_guard<std::mutex> lock(g_instanceLock);
  return g_instance;
}

// A set clock hook wins over the system clock; it runs while g_hooksLock is held, so a hook must
// not construct or destroy ScopedSdkTestHooks.
int64_t RecordNow() {
  {
    std::lock_guard<std::mutex> lock(g_hooksLock);
    if (g_nowHook) return g_nowHook();
  }
  return NowMilliseconds();
}

// A set random hook replaces the instance generator entirely; with no hook, draws are serialized
// by randomLock.
uint32_t NextRandom(SdkInstance& instance) {
  {
    std::lock_guard<std::mutex> lock(g_hooksLock);
    if (g_randomHook) return g_randomHook();
  }
  std::lock_guard<std::mutex> lock(instance.randomLock);
  return static_cast<uint32_t>(instance.random());
}

// One-property nodes for the single-key Profile overloads.
PropertiesNode OneProperty(const std::string& key, const std::string& value) {
  PropertiesNode p;
  p.SetString(key, value);
  return p;
}
PropertiesNode OneProperty(const std::string& key, int32_t value) {
  PropertiesNode p;
  p.SetInt(key, value);
  return p;
}
PropertiesNode OneProperty(const std::string& key, double value) {
  PropertiesNode p;
  p.SetNumber(key, value);
  return p;
}

// Profile records carry the current distinct id, an empty event and no original id; their types do
// not contain "track", so AddRecord adds no super properties.
bool AddProfile(const char* type, const PropertiesNode& properties) {
  const auto instance = Instance();
  if (!instance) return false;
  std::string distinctId;
  {
    std::lock_guard<std::mutex> lock(instance->identityLock);
    distinctId = instance->distinctId;
  }
  return Sdk::AddRecord(type, "", properties, distinctId, "");
}

}  // namespace

// FILETIME counts 100-nanosecond intervals from its own epoch; subtracting the offset to the Unix
// epoch and dividing by 10000 gives milliseconds.
int64_t NowMilliseconds() {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  const int64_t ticks =
      (static_cast<int64_t>(now.dwHighDateTime) << 32) | static_cast<int64_t>(now.dwLowDateTime);
  return (ticks - 116444736000000000LL) / 10000;
}

// The sources are combined by XOR; a random_device failure is caught and only its part is skipped.
uint64_t NonDeterministicSeed() {
  uint64_t seed = static_cast<uint64_t>(NowMilliseconds());
  try {
    std::random_device device;
    seed ^= (static_cast<uint64_t>(device()) << 32) ^ device();
  } catch (...) {
    // The clock, process and tick count below still differ between runs.
  }
  LARGE_INTEGER counter{};
  ::QueryPerformanceCounter(&counter);
  seed ^= static_cast<uint64_t>(counter.QuadPart) * 0x9E3779B97F4A7C15ULL;
  seed ^= (static_cast<uint64_t>(::GetCurrentProcessId()) << 16) ^ ::GetTickCount();
  return seed;
}

// Installs both hooks at once; an empty function tests false, so that source falls back to the
// real one.
ScopedSdkTestHooks::ScopedSdkTestHooks(std::function<int64_t()> nowMilliseconds,
                                       std::function<uint32_t()> random) {
  std::lock_guard<std::mutex> lock(g_hooksLock);
  g_nowHook = std::move(nowMilliseconds);
  g_randomHook = std::move(random);
}

// Clears both hooks unconditionally, so a nested hook object does not restore the outer one's
// functions.
ScopedSdkTestHooks::~ScopedSdkTestHooks() {
  std::lock_guard<std::mutex> lock(g_hooksLock);
  g_nowHook = nullptr;
  g_randomHook = nullptr;
}

bool Sdk::Init(const std::string& serverUrl, const std::wstring& dataFilePath,
               const std::string& distinctId, bool loginFlag) {
  // The id is checked before the lock, so an invalid id returns false even when an instance
  // already exists.
  if (!CheckId("Distinct ID", distinctId)) return false;
  std::lock_guard<std::mutex> lock(g_instanceLock);
  // An existing instance is kept as it is and the new arguments are ignored.
  if (g_instance) return true;
  auto instance = std::make_shared<SdkInstance>(serverUrl, dataFilePath);
  instance->superProperties.SetString("$lib", "cpp");
  instance->superProperties.SetString("$lib_version", "0.9");
  instance->distinctId = distinctId;
  instance->loginFlag = loginFlag;
  const uint64_t seed = NonDeterministicSeed();
  // mt19937 takes a 32-bit seed, so the two halves of the 64-bit seed are XORed together.
  instance->random.seed(static_cast<uint32_t>(seed ^ (seed >> 32)));
  // A new instance starts with no successful send, as a new process does.
  SetLastSendSucceeded(false);
  // Published only once fully set up and under the lock, so no caller sees a half-built instance.
  g_instance = std::move(instance);
  return true;
}

void Sdk::Shutdown() {
  std::shared_ptr<SdkInstance> instance;
  {
    std::lock_guard<std::mutex> lock(g_instanceLock);
    // g_instance is null from here on, so new calls find no instance while the old one is released
    // outside the lock.
    instance.swap(g_instance);
  }
  // The consumer stores its queue when the last user lets go, here unless a
  // record operation on another thread still holds the instance.
}

bool Sdk::IsInitialized() { return Instance() != nullptr; }

std::string Sdk::DistinctId() {
  const auto instance = Instance();
  if (!instance) return "";
  std::lock_guard<std::mutex> lock(instance->identityLock);
  return instance->distinctId;
}

std::vector<std::string> Sdk::QueuedRecords() {
  const auto instance = Instance();
  // Empty when no instance exists.
  return instance ? instance->consumer.QueuedRecords() : std::vector<std::string>{};
}

bool Sdk::AddRecord(const std::string& type, const std::string& event,
                    const PropertiesNode& properties, const std::string& distinctId,
                    const std::string& originalId) {
  const auto instance = Instance();
  // Returns false with no instance or when a check fails, and true once the record is queued.
  if (!instance) return false;
  if (!CheckProperties(properties)) return false;
  // Only "track" needs a valid event name and only "track_signup" a valid original id; other types
  // add neither field below.
  if (type == "track") {
    if (!CheckName("Event Name", event)) return false;
  } else if (type == "track_signup") {
    if (!CheckId("Original ID", originalId)) return false;
  }

  PropertiesNode recordProperties;
  bool loginFlag = false;
  {
    std::lock_guard<std::mutex> lock(instance->identityLock);
    // Super properties go in first and the caller's properties are merged after them; profile
    // types skip this step.
    if (type.find("track") != std::string::npos) recordProperties.Merge(instance->superProperties);
    loginFlag = instance->loginFlag;
  }
  recordProperties.Merge(properties);

  int64_t time = 0;
  // Example: "$time" with seconds 1700000000 and milliseconds 250 gives time 1700000000250; the
  // key is then removed, so it appears only as the top-level "time".
  if (const ValueNode* given = recordProperties.Find("$time")) {
    time = given->seconds * 1000 + given->milliseconds;
    recordProperties.Remove("$time");
  } else {
    time = RecordNow();
  }
  std::string project;
  // "$project" moves to the top-level "project"; empty text leaves that key out.
  if (const ValueNode* given = recordProperties.Find("$project")) {
    project = given->text;
    recordProperties.Remove("$project");
  }
  // The login flag is read under the lock above, so a signup record gets this only if the instance
  // was already logged in.
  if (loginFlag) recordProperties.SetBool("$is_login_id", true);

  PropertiesNode lib;
  lib.SetString("$lib", "cpp");
  lib.SetString("$lib_method", "code");
  lib.SetString("$lib_version", "0.9");

  PropertiesNode record;
  record.SetString("type", type);
  record.SetInt("time", time);
  record.SetString("distinct_id", distinctId);
  ValueNode propertiesValue;
  propertiesValue.kind = ValueKind::Object;
  propertiesValue.object = std::make_shared<const utils::ObjectNode>(std::move(recordProperties));
  record.SetValue("properties", std::move(propertiesValue));
  ValueNode libValue;
  libValue.kind = ValueKind::Object;
  libValue.object = std::make_shared<const utils::ObjectNode>(std::move(lib));
  record.SetValue("lib", std::move(libValue));
  // Two draws per record, in this order; with a random hook, its first result feeds the first
  // argument.
  const uint32_t first = NextRandom(*instance);
  const uint32_t second = NextRandom(*instance);
  // The clock is read again here, apart from "time", so with a clock hook a record without "$time"
  // calls it twice.
  record.SetInt("_track_id", MakeTrackId(first, second, RecordNow()));
  if (!project.empty()) record.SetString("project", project);
  if (type == "track" || type == "track_signup") record.SetString("event", event);
  if (type == "track_signup") record.SetString("original_id", originalId);

  // The record is only queued here; sending happens through the consumer's flushing.
  instance->consumer.Add(record);
  return true;
}

// The id is copied under the lock and AddRecord is called without it, because AddRecord takes
// identityLock itself and std::mutex is not recursive.
bool Sdk::Track(const std::string& event, const PropertiesNode& properties) {
  const auto instance = Instance();
  if (!instance) return false;
  std::string distinctId;
  {
    std::lock_guard<std::mutex> lock(instance->identityLock);
    distinctId = instance->distinctId;
  }
  return AddRecord("track", event, properties, distinctId, "");
}

bool Sdk::TrackSignup(const std::string& loginId) {
  const auto instance = Instance();
  if (!instance) return false;
  std::string previous;
  {
    std::lock_guard<std::mutex> lock(instance->identityLock);
    previous = instance->distinctId;
  }
  // The signup record carries the new loginId as distinct_id and the previous id as original_id.
  const bool added = AddRecord("track_signup", "$SignUp", PropertiesNode(), loginId, previous);
  // The identity switches even when AddRecord returned false, so later records use loginId and
  // carry "$is_login_id".
  std::lock_guard<std::mutex> lock(instance->identityLock);
  instance->distinctId = loginId;
  instance->loginFlag = true;
  return added;
}

bool Sdk::ProfileSet(const PropertiesNode& properties) {
  return AddProfile("profile_set", properties);
}
bool Sdk::ProfileSet(const std::string& key, const std::string& value) {
  return AddProfile("profile_set", OneProperty(key, value));
}
bool Sdk::ProfileSet(const std::string& key, int32_t value) {
  return AddProfile("profile_set", OneProperty(key, value));
}
bool Sdk::ProfileSet(const std::string& key, double value) {
  return AddProfile("profile_set", OneProperty(key, value));
}
bool Sdk::ProfileSetOnce(const PropertiesNode& properties) {
  return AddProfile("profile_set_once", properties);
}
bool Sdk::ProfileSetOnce(const std::string& key, const std::string& value) {
  return AddProfile("profile_set_once", OneProperty(key, value));
}
bool Sdk::ProfileSetOnce(const std::string& key, int32_t value) {
  return AddProfile("profile_set_once", OneProperty(key, value));
}
bool Sdk::ProfileSetOnce(const std::string& key, double value) {
  return AddProfile("profile_set_once", OneProperty(key, value));
}
bool Sdk::ProfileIncrement(const PropertiesNode& properties) {
  return AddProfile("profile_increment", properties);
}
bool Sdk::ProfileIncrement(const std::string& key, int32_t value) {
  return AddProfile("profile_increment", OneProperty(key, value));
}
bool Sdk::ProfileAppend(const std::string& key, const std::string& value) {
  // A one-element list holding the value.
  PropertiesNode p;
  p.SetList(key, {value});
  return AddProfile("profile_append", p);
}

void Sdk::RegisterSuperProperties(const PropertiesNode& properties) {
  const auto instance = Instance();
  if (!instance) return;
  // The same lock AddRecord holds while copying, so a record sees the super properties wholly
  // before or wholly after a merge.
  std::lock_guard<std::mutex> lock(instance->identityLock);
  instance->superProperties.Merge(properties);
}

bool Sdk::Flush() {
  const auto instance = Instance();
  // False with no instance; otherwise the consumer's FlushAll result.
  return instance && instance->consumer.FlushAll();
}

}  // namespace analytics

#pragma once
// The typed property model of an analytics record. Texts are UTF-8 byte
// strings. Not thread-safe: one object belongs to one report at a time.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace analytics {

enum class ValueKind : int32_t {
  Number = 0,
  Int = 1,
  String = 2,
  List = 3,
  DateTime = 4,
  Bool = 5,
  Object = 6,
};

namespace utils {
class ObjectNode;
}

struct ValueNode {
  ValueKind kind = ValueKind::Number;
  double number = 0;
  int64_t integer = 0;
  int64_t seconds = 0;       // since 1970-01-01 00:00:00 UTC
  int32_t milliseconds = 0;  // 0..999
  bool flag = false;
  std::string text;
  std::vector<std::string> list;
  // Shared so that a ValueNode stays copyable while ObjectNode is incomplete;
  // a copy of the node is a copy of the object (never changed after storing).
  std::shared_ptr<const utils::ObjectNode> object;
};

namespace utils {

// Keys in plain byte order ("$" before digits, capitals before "_", "_" before
// lower case). Setting an existing key replaces its value.
class ObjectNode {
 public:
  using Map = std::map<std::string, ValueNode>;

  ObjectNode() = default;
  ObjectNode(const ObjectNode&) = default;
  ObjectNode(ObjectNode&&) = default;
  ObjectNode& operator=(const ObjectNode&) = default;
  ObjectNode& operator=(ObjectNode&&) = default;
  virtual ~ObjectNode() = default;
  // Stores a copy of the object under the key.
  virtual void SetObject(const std::string& key, const ObjectNode& object);

  void SetValue(const std::string& key, ValueNode value) { m_Values[key] = std::move(value); }
  const Map& Values() const { return m_Values; }
  Map& MutableValues() { return m_Values; }
  const ValueNode* Find(const std::string& key) const;
  bool Remove(const std::string& key) { return m_Values.erase(key) != 0; }

 private:
  Map m_Values;
};

}  // namespace utils

// A property set. Setters that refuse a value write the reason on standard
// error and leave the key out; the caller carries on without it.
class PropertiesNode : public utils::ObjectNode {
 public:
  // Refuses NaN and infinities: one of them would make the whole batch
  // invalid JSON.
  void SetNumber(const std::string& key, double value);
  void SetInt(const std::string& key, int64_t value);
  // Refuses texts longer than 8192 bytes and texts that are not valid UTF-8.
  void SetString(const std::string& key, const std::string& value);
  void SetString(const std::string& key, const char* value);
  void SetList(const std::string& key, const std::vector<std::string>& values);
  void SetDateTime(const std::string& key, int64_t seconds, int32_t milliseconds);
  void SetBool(const std::string& key, bool value);
  // A property set never holds a nested object through this setter.
  void SetObject(const std::string& key, const utils::ObjectNode& object) override;
  // Copies every entry of other, replacing equal keys.
  void Merge(const utils::ObjectNode& other);
};

}  // namespace analytics

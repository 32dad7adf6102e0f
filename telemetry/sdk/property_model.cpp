/*
 * Each setter builds a ValueNode of one kind and stores it under the key, replacing any earlier
 * value. A checking setter that refuses its value writes a diagnostic and stores nothing.
 */
#include "telemetry/sdk/property_model.h"

#include <cmath>

#include "telemetry/sdk/record_rules.h"

namespace analytics {
namespace utils {

void ObjectNode::SetObject(const std::string& key, const ObjectNode& object) {
  ValueNode node;
  node.kind = ValueKind::Object;
  // The object is copied once into a shared const node. Later copies of this ValueNode share that
  // node instead of copying the object again.
  node.object = std::make_shared<const ObjectNode>(object);
  m_Values[key] = std::move(node);
}

const ValueNode* ObjectNode::Find(const std::string& key) const {
  const auto it = m_Values.find(key);
  // The pointer points into the map and stays valid until the key is removed or the object is
  // destroyed. Setting the key again changes the value it points to.
  return it == m_Values.end() ? nullptr : &it->second;
}

}  // namespace utils

void PropertiesNode::SetNumber(const std::string& key, double value) {
  if (!std::isfinite(value)) {
    WriteDiagnostic("Number property '" + key + "' is not a finite number.");
    return;
  }
  ValueNode node;
  node.kind = ValueKind::Number;
  node.number = value;
  SetValue(key, std::move(node));
}

void PropertiesNode::SetInt(const std::string& key, int64_t value) {
  ValueNode node;
  node.kind = ValueKind::Int;
  node.integer = value;
  SetValue(key, std::move(node));
}

void PropertiesNode::SetString(const std::string& key, const std::string& value) {
  // Length is checked first, so a text over the limit is refused without being scanned for UTF-8.
  if (value.size() > kMaxStringBytes) {
    WriteDiagnostic("String property '" + key + "' is too long, value: " + value);
    return;
  }
  if (!IsValidUtf8(value)) {
    WriteDiagnostic("String property '" + key + "' is not valid UTF-8 string, value: " + value);
    return;
  }
  ValueNode node;
  node.kind = ValueKind::String;
  node.text = value;
  SetValue(key, std::move(node));
}

void PropertiesNode::SetString(const std::string& key, const char* value) {
  // A null pointer stores an empty text instead of being refused.
  SetString(key, std::string(value ? value : ""));
}

void PropertiesNode::SetList(const std::string& key, const std::vector<std::string>& values) {
  ValueNode node;
  node.kind = ValueKind::List;
  node.list = values;
  SetValue(key, std::move(node));
}

void PropertiesNode::SetDateTime(const std::string& key, int64_t seconds, int32_t milliseconds) {
  ValueNode node;
  node.kind = ValueKind::DateTime;
  node.seconds = seconds;
  node.milliseconds = milliseconds;
  SetValue(key, std::move(node));
}

void PropertiesNode::SetBool(const std::string& key, bool value) {
  ValueNode node;
  node.kind = ValueKind::Bool;
  node.flag = value;
  SetValue(key, std::move(node));
}

// Stores nothing, so an object passed here leaves the set unchanged.
void PropertiesNode::SetObject(const std::string&, const utils::ObjectNode&) {}

void PropertiesNode::Merge(const utils::ObjectNode& other) {
  // Values are copied as they are, without the setters' checks. An Object value keeps sharing the
  // same stored object.
  for (const auto& entry : other.Values()) SetValue(entry.first, entry.second);
}

}  // namespace analytics

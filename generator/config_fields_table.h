// The configuration fields as one table the generator can search by key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

enum class FieldKind { Text, Boolean, Integer, Hex, Enciphered, JavaVersion, Message, JavaMethod, Environment, WebAddress };

struct FieldInfo {
  uint16_t id;
  const char* key;
  FieldKind kind;
  bool isMessage() const { return kind == FieldKind::Message; }
  // Written by a section of its own rather than as a key of [settings].
  bool isSection() const { return kind == FieldKind::Environment; }
};

// Every setting in identifier order, then every message.
const std::vector<FieldInfo>& configFields();
const FieldInfo* findField(const std::string& key);

}  // namespace corvane

// The configuration fields as one table the generator can search by key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

enum class FieldKind { Text, Boolean, Integer, Hex, Enciphered, JavaVersion, Message };

struct FieldInfo {
  uint16_t id;
  const char* key;
  FieldKind kind;
  bool isMessage() const { return kind == FieldKind::Message; }
};

// Every setting in identifier order, then every message.
const std::vector<FieldInfo>& configFields();
const FieldInfo* findField(const std::string& key);

}  // namespace corvane

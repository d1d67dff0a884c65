#include "config_fields_table.h"

#include "config/config_fields.h"

namespace corvane {

const std::vector<FieldInfo>& configFields() {
#define CORVANE_FIELD_ROW(id, key, kind) FieldInfo{id, #key, FieldKind::kind},
  static const std::vector<FieldInfo> fields = {
      CORVANE_SETTING_FIELDS(CORVANE_FIELD_ROW) CORVANE_MESSAGE_FIELDS(CORVANE_FIELD_ROW)};
#undef CORVANE_FIELD_ROW
  return fields;
}

const FieldInfo* findField(const std::string& key) {
  for (const FieldInfo& field : configFields())
    if (key == field.key) return &field;
  return nullptr;
}

}  // namespace corvane

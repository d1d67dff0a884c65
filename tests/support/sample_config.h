// A configuration that sets every field to a value of its own, for tests
// that write it into an executable and read it back.
#pragma once

#include <string>
#include <vector>

#include "config_fields_table.h"

namespace corvane::test {

struct SampleField {
  const FieldInfo* field;
  std::string value;  // as written in the configuration file (UTF-8)
};

inline std::vector<SampleField> sampleFields() {
  std::vector<SampleField> fields;
  int n = 0;
  for (const FieldInfo& field : configFields()) {
    std::string value;
    switch (field.kind) {
      case FieldKind::Text: value = std::string(field.key) + " ;=\"%\\ " + std::to_string(n); break;
      case FieldKind::Boolean: value = n % 2 ? "1" : "0"; break;
      case FieldKind::Integer: value = std::to_string(n % 3); break;
      case FieldKind::Hex: value = "0x00010006"; break;
      case FieldKind::Enciphered: value = "com.example.sample.Main"; break;
      case FieldKind::JavaVersion: value = std::string(field.key) == "minJavaVersion" ? "1.8.0_392" : "21"; break;
      case FieldKind::Message: value = std::string(field.key) + " (100%%) says %s"; break;
      case FieldKind::JavaMethod: value = "com.example.sample.Main.onSecondStart"; break;
      // The stored form; configText writes it as [environment]'s lines.
      case FieldKind::Environment: value = "SAMPLE_PATH=%PATH%;x ;=\"\\\nSAMPLE_REMOVED=\n"; break;
    }
    fields.push_back({&field, value});
    ++n;
  }
  // The boundary cases of the string loader and the texts it treats apart.
  auto set = [&](const char* key, std::string value) {
    for (SampleField& f : fields)
      if (key == std::string(f.field->key)) f.value = std::move(value);
  };
  set("jvmPath", "<null>");
  set("classPath", "");
  set("appArguments", std::string(1022, 'a'));
  set("serviceDescription", std::string(1023, 'd'));
  set("serviceStopArguments", std::string(2047, 's'));
  set("splashTitle", "Chargement caf\xC3\xA9 \xE2\x82\xAC");
  // A service name may hold neither '/' nor '\'.
  set("serviceName", "serviceName ;=\"% 15");
  // The service's operation takes only its own forms (the recovery in its
  // stored one, which reads back unchanged).
  set("serviceAccount", "SAMPLE\\sample user");
  set("serviceRecovery", "restart/60000ms;restart/300000ms;none");
  set("serviceRecoveryReset", "3600");
  set("serviceStartType", "delayed");
  set("serviceManualStart", "0");
  set("serviceStopTimeout", "45000");
  set("logRotateSize", "10000000");
  set("logRotateKeep", "3");
  set("instanceActivation", "1");
  return fields;
}

inline std::string configText(const std::vector<SampleField>& fields) {
  std::string settings = "; every field\n[settings]\n", messages = "[messages]\n", sections;
  for (const SampleField& f : fields) {
    if (!f.field->isSection()) {
      (f.field->isMessage() ? messages : settings) += std::string(f.field->key) + " = " + f.value + "\n";
      continue;
    }
    // "NAME=value\n" lines as "NAME = value".
    sections += "[" + std::string(f.field->key) + "]\n";
    for (size_t at = 0; at < f.value.size(); at = f.value.find('\n', at) + 1) {
      std::string line = f.value.substr(at, f.value.find('\n', at) - at);
      sections += line.substr(0, line.find('=')) + " = " + line.substr(line.find('=') + 1) + "\n";
    }
  }
  return settings + messages + sections;
}

}  // namespace corvane::test

#include "service_settings.h"

#include <cstdint>

namespace corvane {

namespace {

const char* const kStartTypes[] = {"auto", "delayed", "manual", "disabled"};
// The service manager takes at most this many failure actions from us: the
// first, the second and every later failure.
const int kMaxRecoveryActions = 3;
// A delay is a DWORD of milliseconds.
const uint64_t kMaxDelayMilliseconds = 0xFFFFFFFFull;

std::string trimmed(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// Characters Windows does not allow in a user or domain name.
bool validNamePart(const std::string& part) {
  if (part.empty()) return false;
  for (char c : part)
    if (std::string("\"/\\[]:;|=,+*?<>@").find(c) != std::string::npos) return false;
  return true;
}

// "60s", "5m", "1h", "500ms" in milliseconds; false when it does not parse
// or passes what a DWORD holds.
bool parseDelay(const std::string& text, uint64_t* milliseconds) {
  size_t digits = text.find_first_not_of("0123456789");
  if (digits == 0 || digits == std::string::npos || digits > 10) return false;
  uint64_t number = std::stoull(text.substr(0, digits));
  std::string unit = text.substr(digits);
  uint64_t scale = unit == "ms" ? 1 : unit == "s" ? 1000 : unit == "m" ? 60000 : unit == "h" ? 3600000 : 0;
  if (scale == 0 || number > kMaxDelayMilliseconds / scale) return false;
  *milliseconds = number * scale;
  return true;
}

}  // namespace

std::string checkServiceAccount(const std::string& value) {
  if (value.empty() || value == "LocalService" || value == "NetworkService" || value == "virtual") return "";
  size_t slash = value.find('\\');
  if (slash != std::string::npos && validNamePart(value.substr(0, slash)) && validNamePart(value.substr(slash + 1)))
    return "";
  return "'" + value +
         "' is not an account (use LocalService, NetworkService, virtual, DOMAIN\\user or .\\user; empty for "
         "LocalSystem)";
}

std::string checkServiceStartType(const std::string& value) {
  if (value.empty()) return "";
  for (const char* type : kStartTypes)
    if (value == type) return "";
  return "'" + value + "' is not a start type (use auto, delayed, manual or disabled)";
}

std::string normaliseServiceRecovery(const std::string& value, std::string* fault) {
  std::string stored;
  int count = 0;
  size_t start = 0;
  while (start <= value.size() && !value.empty()) {
    size_t end = value.find(';', start);
    std::string action = trimmed(value.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? value.size() + 1 : end + 1;
    if (++count > kMaxRecoveryActions) {
      *fault = "at most " + std::to_string(kMaxRecoveryActions) + " recovery actions can be given";
      return "";
    }
    size_t slash = action.find('/');
    std::string name = trimmed(action.substr(0, slash));
    std::string delay = slash == std::string::npos ? "" : trimmed(action.substr(slash + 1));
    if (name != "restart" && name != "none") {
      *fault = "'" + name + "' is not a recovery action (use restart/DELAY or none, such as restart/60s; none)";
      return "";
    }
    uint64_t milliseconds = 0;
    if (name == "restart" && delay.empty()) {
      *fault = "'" + action + "': restart needs a delay (such as restart/60s)";
      return "";
    }
    if (!delay.empty() && !parseDelay(delay, &milliseconds)) {
      *fault = "'" + delay + "' is not a delay (a whole number with ms, s, m or h, such as 60s or 5m)";
      return "";
    }
    stored += (stored.empty() ? "" : ";") + name;
    if (name == "restart") stored += "/" + std::to_string(milliseconds) + "ms";
  }
  return stored;
}

std::string serviceStartContradiction(const std::string& manualStart, const std::string& startType) {
  if (startType.empty()) return "";
  bool manual = startType == "manual";
  if (manualStart == "1" && !manual)
    return "serviceManualStart = 1 contradicts serviceStartType = " + startType;
  if (manualStart == "0" && (manual || startType == "disabled"))
    return "serviceManualStart = 0 contradicts serviceStartType = " + startType;
  return "";
}

}  // namespace corvane

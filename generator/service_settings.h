// The service's operation settings as the generator checks and stores them:
// the account, the recovery actions, the start type.
#pragma once

#include <string>

namespace corvane {

// Each returns what is wrong with |value|, or an empty string.
std::string checkServiceAccount(const std::string& value);
std::string checkServiceStartType(const std::string& value);

// The recovery actions in their stored form ("restart/60000ms;none"), the
// delays in milliseconds; |fault| says what is wrong when the text does not
// parse (then the result is empty).
std::string normaliseServiceRecovery(const std::string& value, std::string* fault);

// What is wrong when serviceManualStart (|manualStart|, "0" or "1") and
// serviceStartType (|startType|) say different things; empty when they agree.
std::string serviceStartContradiction(const std::string& manualStart, const std::string& startType);

}  // namespace corvane

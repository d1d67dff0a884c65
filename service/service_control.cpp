#include "service_control.h"

// Installation, removal and the service runtime come with the service
// support; until then no argument is a service switch.
bool handleServiceSwitch(const TokenList&) { return false; }

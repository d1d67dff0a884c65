// The service switches on the command line.
#pragma once

#include "text_utils.h"

// True when |tokens| (reserved slot included) was a service switch and has
// been handled, successfully or not, including a whole service run.
bool handleServiceSwitch(const TokenList& tokens);

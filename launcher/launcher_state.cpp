#include "launcher_state.h"

LauncherState launcherState;

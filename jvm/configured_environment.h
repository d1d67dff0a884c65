// The [environment] section applied to the launcher's process, before the
// runtime is looked for, so that the runtime, its native libraries and the
// application see it.
#pragma once

// Sets the variables of launcherConfig.environment in this process, each
// value's %NAME% references expanded once from the environment as it was
// before any of them (a name that is not set stays as it is written); an
// empty value removes its variable. Traced by name, never by value. One
// that cannot be set undoes the others and is reported; false then.
bool applyConfiguredEnvironment();

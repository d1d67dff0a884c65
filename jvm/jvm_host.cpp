#include "jvm_host.h"

#include "launcher_config.h"
#include "report.h"

// The runtime search and the virtual machine come next; until then no
// runtime is ever found, which is reported as such.
bool createJavaVirtualMachine() {
  reportError(launcherConfig.msgNoJre);
  return false;
}

bool runMainClass(int, char**, bool) { return false; }

void releaseJavaVirtualMachine() {}

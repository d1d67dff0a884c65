// The configuration's lines in the decision trace.
#include "config/launcher_config.h"

#include <stddef.h>

#include "diagnostics/decision_trace.h"
#include "text/text_utils.h"

void traceConfiguration() {
  if (!decisionTraceOn()) return;
  const char* base = reinterpret_cast<const char*>(&launcherConfig);
  static const unsigned short kTexts[] = {
      offsetof(LauncherConfig, mainClass),      offsetof(LauncherConfig, jreSearchOrder),
      offsetof(LauncherConfig, jvmPath),        offsetof(LauncherConfig, minJavaVersion),
      offsetof(LauncherConfig, maxJavaVersion), offsetof(LauncherConfig, jniVersionText),
      offsetof(LauncherConfig, classPath),      offsetof(LauncherConfig, jvmOptions),
      offsetof(LauncherConfig, appArguments),   offsetof(LauncherConfig, workingDir),
      offsetof(LauncherConfig, iniFileName),    offsetof(LauncherConfig, stdoutLogFile),
      offsetof(LauncherConfig, stderrLogFile),  offsetof(LauncherConfig, serviceName),
      offsetof(LauncherConfig, serviceAccount), offsetof(LauncherConfig, serviceRecovery),
      offsetof(LauncherConfig, serviceStartType), offsetof(LauncherConfig, startSwitch),
      offsetof(LauncherConfig, stopSwitch),     offsetof(LauncherConfig, statusSwitch),
      offsetof(LauncherConfig, restartSwitch),
      // The desktop's.
      offsetof(LauncherConfig, instanceHandler), offsetof(LauncherConfig, downloadUrl),
  };
  static const char kTextNames[] =
      "mainClass\0jreSearchOrder\0jvmPath\0minJavaVersion\0maxJavaVersion\0jniVersion\0classPath\0jvmOptions\0"
      "appArguments\0workingDir\0iniFileName\0stdoutLogFile\0stderrLogFile\0serviceName\0"
      "serviceAccount\0serviceRecovery\0serviceStartType\0startSwitch\0stopSwitch\0statusSwitch\0restartSwitch\0"
      "instanceHandler\0downloadUrl";
  for (int i = 0; i < static_cast<int>(sizeof kTexts / sizeof kTexts[0]); ++i)
    traceDecision("config", textAt(kTextNames, i), " = ", *reinterpret_cast<char* const*>(base + kTexts[i]));
  static const unsigned short kNumbers[] = {
      offsetof(LauncherConfig, workDirBeforeJvm),       offsetof(LauncherConfig, keepStartDir),
      offsetof(LauncherConfig, allowMultipleInstances), offsetof(LauncherConfig, stdoutMode),
      offsetof(LauncherConfig, stderrMode),             offsetof(LauncherConfig, removeExtractedFiles),
      offsetof(LauncherConfig, classDataArchive),
      offsetof(LauncherConfig, serviceRecoveryReset), offsetof(LauncherConfig, serviceStopTimeout),
      offsetof(LauncherConfig, logRotateSize),          offsetof(LauncherConfig, logRotateKeep),
      // The desktop's.
      offsetof(LauncherConfig, instanceActivation),
  };
  const unsigned kIntegers = 1u << 3 | 1u << 4 | 0x1Fu << 7;  // the rest are booleans
  static const char kNumberNames[] =
      "workDirBeforeJvm\0keepStartDir\0allowMultipleInstances\0stdoutMode\0stderrMode\0removeExtractedFiles\0"
      "classDataArchive\0serviceRecoveryReset\0serviceStopTimeout\0logRotateSize\0logRotateKeep\0instanceActivation";
  for (int i = 0; i < static_cast<int>(sizeof kNumbers / sizeof kNumbers[0]); ++i) {
    const char* at = base + kNumbers[i];
    long value = kIntegers >> i & 1 ? *reinterpret_cast<const int*>(at) : *reinterpret_cast<const bool*>(at);
    char text[kDecimalTextSize + 1];
    traceDecision("config", textAt(kNumberNames, i), " = ", signedDecimalText(value, text));
  }
}

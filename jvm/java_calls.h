// The small JNI sequences the launcher runs in the virtual machine.
// Portable: they use only our JNI declarations and the reporting.
#pragma once

#include "jvm/jni_interface.h"

// True when an exception was pending; it has been described and cleared.
bool checkJavaException(JNIEnv* env);

// Points System.out (|outputMethod| "setOut") at the file |outputName| and
// System.err (|errorMethod| "setErr") at |errorName|; null methods leave a
// stream alone, and equal names share one stream. False after a report.
bool redirectStandardStreams(JNIEnv* env, const char* outputName, const char* outputMethod, const char* errorName,
                             const char* errorMethod);

// A new java.io.PrintStream on a FileOutputStream for |name| (truncated),
// made with mainEnv; null after a report.
jobject createFilePrintStream(const char* name);

bool setSystemStream(JNIEnv* env, jclass systemClass, jobject stream, const char* methodName);
bool setSystemProperty(JNIEnv* env, const char* key, const char* value);

// A Java string for |text| in the system code page; null on failure (with
// the exception, if any, still pending).
jstring newJavaString(JNIEnv* env, const char* text);

// The lookups and the string as the sequences need them: null after a
// pending exception was described and cleared and the failure reported
// (msgClassNotFound with |name|, msgMethodNotFound with |shown|,
// msgInstantiateFailed with "java/lang/String").
jclass findClassOrReport(JNIEnv* env, const char* name);
jmethodID findMethodOrReport(JNIEnv* env, jclass type, bool isStatic, const char* name, const char* signature,
                             const char* shown);
jstring newJavaStringOrReport(JNIEnv* env, const char* text);

// A new text in modified UTF-8 (what NewStringUTF expects) for |text| in
// the system code page; ASCII comes back unchanged. Null when it cannot be
// converted.
char* toModifiedUtf8(const char* text);

// Ends the application through System.exit(0) from a thread attached for
// the purpose. Returns only after a reported failure (false) or when exit
// came back (true).
bool stopJavaApplication();

// The name every launcher thread attaches under.
extern const char stopperThreadName[];

/*
 * Windows machine-dependent JNI types for the test runtime, used with the
 * JDK's own jni.h. The JDK installed on the build machine only ships the
 * Linux flavour, whose JNICALL is empty: on i686 that would silently turn
 * every JNI function and hook into cdecl and hide calling-convention faults.
 */
#ifndef CORVANE_TESTJVM_JNI_MD_H
#define CORVANE_TESTJVM_JNI_MD_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
/* Ignored by the compiler on x86_64, where there is only one convention. */
#define JNICALL __stdcall

/* long is 32 bits on Windows, both i686 and x86_64. */
typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif

// The floor the launcher is measured against under Wine: the least a GUI
// launcher has to do to run a Java main class. It links USER32 as any
// launcher that can show a box must, loads jre\bin\client\jvm.dll beside
// itself, creates the VM with the three hooks and one class-path option,
// makes the four System.setProperty calls the launcher makes (the first one
// is costly on some runtimes), calls main and destroys the VM.
//
//   floor.exe [capture] [write | compare | folder]
//
// capture: System.out and System.err go to one named pipe drained by a
//   reader thread, as the launcher's output capture does.
// write: first the embedded files (resource 16000, written into the copy by
//   corvane-config) are written into the launcher's extraction folder.
// compare: each embedded file is read back from there and compared instead.
// folder: prints that folder on standard output and ends.
//
// Nothing is checked beyond what the next step needs: a failure ends the
// process with exit code 1 (2 for a difference), never with a box.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jni.h>

#include "archive/archive_layout.h"
#include "resources/resource_ids.h"

namespace {

const char kRuntime[] = "jre\\bin\\client\\jvm.dll";
const char kMainClass[] = "Main";
const char kClassPath[] = "app.jar";
const int kCsidlAppData = 0x1A;
const int kCsidlLocalAppData = 0x1C;

jint JNICALL outputHook(FILE*, const char*, va_list) { return 0; }
void JNICALL abortHook() { ExitProcess(1); }
void JNICALL exitHook(jint code) { ExitProcess(static_cast<UINT>(code)); }

__attribute__((noreturn)) void fail(int code) { ExitProcess(static_cast<UINT>(code)); }

bool hasWord(const char* commandLine, const char* word) {
  size_t length = strlen(word);
  for (const char* p = strstr(commandLine, word); p != nullptr; p = strstr(p + 1, word)) {
    bool starts = p == commandLine || p[-1] == ' ';
    bool ends = p[length] == '\0' || p[length] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

// The folder the launcher extracts into: the temporary folder and the
// stored main class.
void extractionFolder(char* folder, size_t size) {
  char temporary[MAX_PATH + 1];
  DWORD length = GetTempPathA(sizeof temporary, temporary);
  char stored[512];
  int storedLength = LoadStringA(nullptr, IDS_MAIN_CLASS, stored, sizeof stored);
  if (length == 0 || length > MAX_PATH || storedLength <= 0 ||
      static_cast<size_t>(snprintf(folder, size, "%s%s", temporary, stored)) >= size)
    fail(1);
}

// Appends ";<folder>\<name>" for each entry to |classPath|, as the launcher
// puts its extracted files on the class path.
void appendEntryPath(char** classPath, const char* folder, const char* name) {
  size_t size = strlen(*classPath) + 1 + strlen(folder) + 1 + strlen(name) + 1;
  char* longer = static_cast<char*>(malloc(size));
  snprintf(longer, size, "%s;%s\\%s", *classPath, folder, name);
  free(*classPath);
  *classPath = longer;
}

bool sameBytes(HANDLE file, const ArchiveEntry& entry) {
  DWORD high = 0;
  if (GetFileSize(file, &high) != entry.size || high != 0) return false;
  unsigned char* buffer = static_cast<unsigned char*>(malloc(entry.size > 0 ? entry.size : 1));
  DWORD total = 0, got = 0;
  while (total < entry.size && ReadFile(file, buffer + total, entry.size - total, &got, nullptr) && got > 0)
    total += got;
  bool same = total == entry.size && memcmp(buffer, entry.data, entry.size) == 0;
  free(buffer);
  return same;
}

// Writes (or compares) every embedded file; returns the class path with
// them appended.
char* handleEmbeddedFiles(bool compare) {
  HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(IDR_EMBEDDED_ARCHIVE), MAKEINTRESOURCEA(10));
  const unsigned char* data =
      resource == nullptr ? nullptr : static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, resource)));
  int count = 0;
  if (data == nullptr || checkEmbeddedArchive(data, SizeofResource(nullptr, resource), &count) != ArchiveValid)
    fail(1);
  char folder[MAX_PATH + 512];
  extractionFolder(folder, sizeof folder);
  if (!compare) CreateDirectoryA(folder, nullptr);
  char* classPath = _strdup(kClassPath);
  size_t offset = 4;
  for (int i = 0; i < count; ++i) {
    ArchiveEntry entry;
    readArchiveEntry(data, &offset, &entry);
    char path[MAX_PATH + 1024];
    snprintf(path, sizeof path, "%s\\%s", folder, entry.name);
    HANDLE file = compare ? CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                          : CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail(1);
    DWORD written = 0;
    if (compare ? !sameBytes(file, entry)
                : !WriteFile(file, entry.data, entry.size, &written, nullptr) || written != entry.size)
      fail(compare ? 2 : 1);
    CloseHandle(file);
    appendEntryPath(&classPath, folder, entry.name);
  }
  return classPath;
}

// The pipe's buffers and the reader's reads, as the launcher's.
const DWORD kPipeSize = 65536;

// The capture's reader: overlapped reads; the bytes are dropped.
DWORD WINAPI readPipe(void* pipe) {
  char* buffer = static_cast<char*>(malloc(kPipeSize));
  if (buffer == nullptr) fail(1);
  OVERLAPPED overlapped;
  memset(&overlapped, 0, sizeof overlapped);
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  while (true) {
    DWORD received = 0;
    ResetEvent(overlapped.hEvent);
    BOOL done = ReadFile(pipe, buffer, kPipeSize, nullptr, &overlapped);
    if (done || GetLastError() == ERROR_IO_PENDING) done = GetOverlappedResult(pipe, &overlapped, &received, TRUE);
    if (!done || received == 0) break;
  }
  CloseHandle(overlapped.hEvent);
  return 0;
}

jstring javaString(JNIEnv* env, const char* text) {
  jstring string = env->NewStringUTF(text);
  if (string == nullptr) fail(1);
  return string;
}

void setProperty(JNIEnv* env, jclass system, jmethodID setProperty, const char* key, const char* value) {
  env->CallStaticObjectMethod(system, setProperty, javaString(env, key), javaString(env, value));
  if (env->ExceptionCheck()) fail(1);
}

// System.out and System.err to one PrintStream over the pipe.
void captureOutput(JNIEnv* env, jclass system) {
  char name[64];
  snprintf(name, sizeof name, "\\\\.\\pipe\\%lu", static_cast<unsigned long>(GetCurrentProcessId()));
  HANDLE pipe = CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                 PIPE_REJECT_REMOTE_CLIENTS, 1, kPipeSize, kPipeSize, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) fail(1);
  jclass fileClass = env->FindClass("java/io/FileOutputStream");
  jclass printClass = env->FindClass("java/io/PrintStream");
  if (fileClass == nullptr || printClass == nullptr) fail(1);
  jmethodID fileConstructor = env->GetMethodID(fileClass, "<init>", "(Ljava/lang/String;Z)V");
  jmethodID printConstructor = env->GetMethodID(printClass, "<init>", "(Ljava/io/OutputStream;)V");
  jmethodID setOut = env->GetStaticMethodID(system, "setOut", "(Ljava/io/PrintStream;)V");
  jmethodID setErr = env->GetStaticMethodID(system, "setErr", "(Ljava/io/PrintStream;)V");
  if (fileConstructor == nullptr || printConstructor == nullptr || setOut == nullptr || setErr == nullptr) fail(1);
  jobject file = env->NewObject(fileClass, fileConstructor, javaString(env, name), JNI_FALSE);
  jobject stream = file == nullptr ? nullptr : env->NewObject(printClass, printConstructor, file);
  if (stream == nullptr) fail(1);
  env->CallStaticVoidMethod(system, setOut, stream);
  env->CallStaticVoidMethod(system, setErr, stream);
  if (env->ExceptionCheck()) fail(1);
  if (CreateThread(nullptr, 0, readPipe, pipe, 0, nullptr) == nullptr) fail(1);
}

bool specialFolder(int csidl, char* buffer) {
  HMODULE shell = LoadLibraryA("SHELL32.DLL");
  typedef BOOL(WINAPI * SpecialFolderFunction)(HWND, LPSTR, int, BOOL);
  SpecialFolderFunction get = shell == nullptr ? nullptr
                                               : reinterpret_cast<SpecialFolderFunction>(reinterpret_cast<void*>(
                                                     GetProcAddress(shell, "SHGetSpecialFolderPathA")));
  return get != nullptr && get(nullptr, buffer, csidl, FALSE);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) fail(1);
  if (hasWord(commandLine, "folder")) {
    char folder[MAX_PATH + 512];
    extractionFolder(folder, sizeof folder);
    printf("%s\n", folder);
    fflush(stdout);
    return 0;
  }
  // Relative paths are the executable's, as with the launcher.
  *strrchr(path, '\\') = '\0';
  if (!SetCurrentDirectoryA(path)) fail(1);

  bool write = hasWord(commandLine, "write"), compare = hasWord(commandLine, "compare");
  char* classPath = write || compare ? handleEmbeddedFiles(compare) : _strdup(kClassPath);

  HMODULE runtime = LoadLibraryA(kRuntime);
  typedef jint(JNICALL * CreateFunction)(JavaVM**, void**, void*);
  CreateFunction create = runtime == nullptr ? nullptr
                                             : reinterpret_cast<CreateFunction>(reinterpret_cast<void*>(
                                                   GetProcAddress(runtime, "JNI_CreateJavaVM")));
  if (create == nullptr) fail(1);
  size_t optionSize = strlen("-Djava.class.path=") + strlen(classPath) + 1;
  char* classPathOption = static_cast<char*>(malloc(optionSize));
  snprintf(classPathOption, optionSize, "-Djava.class.path=%s", classPath);
  JavaVMOption options[4] = {{const_cast<char*>("vfprintf"), reinterpret_cast<void*>(&outputHook)},
                             {const_cast<char*>("abort"), reinterpret_cast<void*>(&abortHook)},
                             {const_cast<char*>("exit"), reinterpret_cast<void*>(&exitHook)},
                             {classPathOption, nullptr}};
  JavaVMInitArgs arguments = {JNI_VERSION_1_2, 4, options, JNI_FALSE};
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  if (create(&vm, reinterpret_cast<void**>(&env), &arguments) != JNI_OK) fail(1);

  jclass system = env->FindClass("java/lang/System");
  if (system == nullptr) fail(1);
  if (hasWord(commandLine, "capture")) captureOutput(env, system);
  jmethodID setPropertyMethod =
      env->GetStaticMethodID(system, "setProperty", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
  if (setPropertyMethod == nullptr) fail(1);
  char text[MAX_PATH];
  length = GetCurrentDirectoryA(sizeof text, text);
  if (length == 0 || length >= sizeof text) fail(1);
  setProperty(env, system, setPropertyMethod, "user.dir", text);
  if (GetModuleFileNameA(nullptr, text, sizeof text) == 0) fail(1);
  setProperty(env, system, setPropertyMethod, "corvane.exe.path", text);
  if (specialFolder(kCsidlAppData, text)) setProperty(env, system, setPropertyMethod, "corvane.csidl.appdata", text);
  if (specialFolder(kCsidlLocalAppData, text))
    setProperty(env, system, setPropertyMethod, "corvane.csidl.local.appdata", text);

  jclass mainClass = env->FindClass(kMainClass);
  jmethodID main = mainClass == nullptr ? nullptr : env->GetStaticMethodID(mainClass, "main", "([Ljava/lang/String;)V");
  jclass stringClass = env->FindClass("java/lang/String");
  jobjectArray array = stringClass == nullptr ? nullptr : env->NewObjectArray(0, stringClass, nullptr);
  if (main == nullptr || array == nullptr) fail(1);
  env->CallStaticVoidMethod(mainClass, main, array);
  if (env->ExceptionCheck()) fail(1);
  vm->DestroyJavaVM();
  return 0;
}

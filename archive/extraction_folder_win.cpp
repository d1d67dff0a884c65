// The checks of the folders the launcher keeps its own files in (the
// extraction folder, the class-data folder): no link, a trusted owner, the
// launcher's own access list; and no untrusted file inside.
#include "archive/extraction_folder.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <stdlib.h>

#include "archive/extraction_access.h"
#include "diagnostics/report.h"
#include "platform/platform_files.h"
#include "platform/platform_wide.h"

namespace {

const char kIsLinkText[] = "The folder is a link to another place; no files are extracted through a link.";
const char kNotFolderText[] = "Something other than a folder stands in its place.";
const char kForeignOwnerText[] =
    "The folder belongs to another user, who could change the files in it; it is left as it is.";

// The security functions of ADVAPI32 these checks use, looked up at run
// time: Windows 9x, whose file systems keep no owners or access lists, has
// none of them, and the launcher must still start there.
struct SecurityApi {
  BOOL(WINAPI* openProcessToken)(HANDLE, DWORD, PHANDLE);
  BOOL(WINAPI* getTokenInformation)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
  BOOL(WINAPI* convertSidToStringSid)(PSID, LPSTR*);
  BOOL(WINAPI* convertStringSecurityDescriptor)(LPCSTR, DWORD, PSECURITY_DESCRIPTOR*, PULONG);
  BOOL(WINAPI* getSecurityDescriptorDacl)(PSECURITY_DESCRIPTOR, LPBOOL, PACL*, LPBOOL);
  DWORD(WINAPI* getSecurityInfo)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*, PACL*,
                                 PSECURITY_DESCRIPTOR*);
  DWORD(WINAPI* setSecurityInfo)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL);
};

struct FolderState {
  bool loaded;
  bool checks;     // false on Windows 9x
  SecurityApi api;
  char* userSid;   // this process's user, from ConvertSidToStringSidA
  HANDLE folder;   // held while the folder is used; null when none is
};

FolderState folderState;

template <typename Function>
bool lookUp(HMODULE module, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return *function != nullptr;
}

// The functions and the user, once per process. False on the NT family
// when either is missing, with the system's error as the last error.
bool loadSecurity() {
  FolderState& s = folderState;
  if (s.loaded) return true;
  if (GetVersion() & 0x80000000) {
    s.loaded = true;
    s.checks = false;
    return true;
  }
  HMODULE advapi = GetModuleHandleA("ADVAPI32.DLL");
  if (advapi == nullptr) return false;
  SecurityApi& api = s.api;
  if (!lookUp(advapi, "OpenProcessToken", &api.openProcessToken) ||
      !lookUp(advapi, "GetTokenInformation", &api.getTokenInformation) ||
      !lookUp(advapi, "ConvertSidToStringSidA", &api.convertSidToStringSid) ||
      !lookUp(advapi, "ConvertStringSecurityDescriptorToSecurityDescriptorA", &api.convertStringSecurityDescriptor) ||
      !lookUp(advapi, "GetSecurityDescriptorDacl", &api.getSecurityDescriptorDacl) ||
      !lookUp(advapi, "GetSecurityInfo", &api.getSecurityInfo) ||
      !lookUp(advapi, "SetSecurityInfo", &api.setSecurityInfo))
    return false;
  HANDLE token;
  if (!api.openProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  api.getTokenInformation(token, TokenUser, nullptr, 0, &size);
  TOKEN_USER* user = size > 0 ? static_cast<TOKEN_USER*>(malloc(size)) : nullptr;
  bool read = user != nullptr && api.getTokenInformation(token, TokenUser, user, size, &size) &&
              api.convertSidToStringSid(user->User.Sid, &s.userSid);
  DWORD error = GetLastError();
  free(user);
  CloseHandle(token);
  if (!read) {
    SetLastError(error);
    return false;
  }
  s.loaded = true;
  s.checks = true;
  return true;
}

// 1 when |object|'s owner is trusted, 0 when it is someone else, -1 when
// the owner cannot be read (the code as the last error).
int ownerTrust(HANDLE object) {
  const SecurityApi& api = folderState.api;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD status =
      api.getSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &descriptor);
  if (status != ERROR_SUCCESS) {
    SetLastError(status);
    return -1;
  }
  char* ownerSid = nullptr;
  int trust = -1;
  if (api.convertSidToStringSid(owner, &ownerSid)) {
    trust = isTrustedOwner(ownerSid, folderState.userSid) ? 1 : 0;
    LocalFree(ownerSid);
  }
  DWORD error = GetLastError();
  LocalFree(descriptor);
  SetLastError(error);
  return trust;
}

// What stands at |directory|: null when it is no folder or a link, with
// |*refusal| saying why (kFolderCallFailed when a call failed, its code as
// the last error).
HANDLE openPlainFolder(const wchar_t* directory, DWORD access, FolderRefusal* refusal) {
  *refusal = kFolderCallFailed;
  DWORD attributes = GetFileAttributesW(directory);
  if (attributes == INVALID_FILE_ATTRIBUTES) return nullptr;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    *refusal = kFolderIsLink;
    return nullptr;
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *refusal = kFolderNotFolder;
    return nullptr;
  }
  // The link itself, should one have taken the folder's place since.
  HANDLE folder = CreateFileW(directory, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(folder, &information)) {
    DWORD error = GetLastError();
    CloseHandle(folder);
    SetLastError(error);
    return nullptr;
  }
  if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    CloseHandle(folder);
    *refusal = kFolderIsLink;
    return nullptr;
  }
  int trust = ownerTrust(folder);
  if (trust != 1) {
    DWORD error = GetLastError();
    CloseHandle(folder);
    SetLastError(error);
    if (trust == 0) *refusal = kFolderForeignOwner;
    return nullptr;
  }
  *refusal = kFolderTaken;
  return folder;
}

// Creates the folder, or checks the existing one, and gives it the access
// list of |access|. Null when refused or failed, as openPlainFolder.
HANDLE prepareFolder(const wchar_t* directory, PSECURITY_DESCRIPTOR access, FolderRefusal* refusal) {
  *refusal = kFolderCallFailed;
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, access, FALSE};
  if (!CreateDirectoryW(directory, &attributes) && GetLastError() != ERROR_ALREADY_EXISTS) return nullptr;
  HANDLE folder = openPlainFolder(directory, READ_CONTROL | WRITE_DAC, refusal);
  if (folder == nullptr) return nullptr;
  // Set on a new folder too: the same steps, whoever made it.
  const SecurityApi& api = folderState.api;
  BOOL present = FALSE, defaulted = FALSE;
  PACL list = nullptr;
  DWORD status = ERROR_SUCCESS;
  if (!api.getSecurityDescriptorDacl(access, &present, &list, &defaulted)) status = GetLastError();
  else
    status = api.setSecurityInfo(folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                 nullptr, nullptr, list, nullptr);
  if (status != ERROR_SUCCESS) {
    CloseHandle(folder);
    SetLastError(status);
    return nullptr;
  }
  *refusal = kFolderTaken;
  return folder;
}

// The whole preparation of |directory|: the folder held open in |*held| (null
// on Windows 9x, which has nothing to check), or the refusal.
FolderRefusal openProtectedFolder(const wchar_t* directory, HANDLE* held) {
  FolderState& s = folderState;
  *held = nullptr;
  if (!loadSecurity()) return kFolderCallFailed;
  if (!s.checks) {
    // Nothing to check; a folder that cannot be made shows when it is used.
    CreateDirectoryW(directory, nullptr);
    return kFolderTaken;
  }
  char* accessText = protectedFolderAccess(s.userSid);
  PSECURITY_DESCRIPTOR access = nullptr;
  FolderRefusal refusal = kFolderCallFailed;
  if (s.api.convertStringSecurityDescriptor(accessText, SDDL_REVISION_1, &access, nullptr)) {
    *held = prepareFolder(directory, access, &refusal);
    DWORD error = GetLastError();
    LocalFree(access);
    SetLastError(error);
  }
  free(accessText);
  return refusal;
}

}  // namespace

FolderRefusal platformOpenProtectedFolder(const char* directory) {
  wchar_t* wide = platformWideText(directory, CP_ACP);
  if (wide == nullptr) return kFolderCallFailed;
  HANDLE held = nullptr;
  // Held until the process ends, so the folder cannot be swapped for a link
  // between the start, when the runtime is told its files, and the end.
  FolderRefusal refusal = openProtectedFolder(wide, &held);
  free(wide);
  return refusal;
}

int platformFileTrust(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return -1;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return 0;
  if (!loadSecurity()) return -1;
  if (!folderState.checks) return 1;
  // As removeUntrustedFile: the owner needs no data access, and a link
  // answers for itself.
  HANDLE file = CreateFileA(path, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  int trust = ownerTrust(file);
  CloseHandle(file);
  return trust;
}

bool openExtractionFolder(const wchar_t* directory, const char* shownDirectory, const char* writeErrorMessage) {
  HANDLE folder = nullptr;
  FolderRefusal refusal = openProtectedFolder(directory, &folder);
  switch (refusal) {
    case kFolderTaken:
      folderState.folder = folder;
      return true;
    case kFolderIsLink:
      reportErrorWithStatedReason(kIsLinkText, writeErrorMessage, shownDirectory);
      return false;
    case kFolderNotFolder:
      reportErrorWithStatedReason(kNotFolderText, writeErrorMessage, shownDirectory);
      return false;
    case kFolderForeignOwner:
      reportErrorWithStatedReason(kForeignOwnerText, writeErrorMessage, shownDirectory);
      return false;
    case kFolderCallFailed:
      break;
  }
  reportErrorWithReason(writeErrorMessage, shownDirectory);
  return false;
}

bool openExtractionFolderForCleanup(const wchar_t* directory) {
  FolderState& s = folderState;
  if (!loadSecurity()) return false;
  if (!s.checks) return true;
  FolderRefusal refusal;
  s.folder = openPlainFolder(directory, READ_CONTROL, &refusal);
  return s.folder != nullptr;
}

bool removeUntrustedFile(const wchar_t* path, const char* shownPath, const char* writeErrorMessage, bool* removed) {
  *removed = false;
  DWORD attributes = GetFileAttributesW(path);
  // Nothing there, or nothing that can be looked at: the write that
  // follows finds out.
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  bool untrusted = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (!untrusted && folderState.checks) {
    // Reading the owner needs no data access, so a file another copy of
    // the launcher holds open still answers.
    HANDLE file = CreateFileW(path, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return true;
    untrusted = ownerTrust(file) != 1;
    CloseHandle(file);
  }
  if (!untrusted) return true;
  // Removing a link removes the link, not what it leads to.
  BOOL gone = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path) : DeleteFileW(path);
  if (!gone) {
    reportErrorWithReason(writeErrorMessage, shownPath);
    return false;
  }
  *removed = true;
  return true;
}

void closeExtractionFolder() {
  if (folderState.folder == nullptr) return;
  CloseHandle(folderState.folder);
  folderState.folder = nullptr;
}

/*
 * Finds the machine's firmware key folder and loads the public keys whose owner and access list
 * pass KeySecurityProblem. Folder builds the path from what the system records; Read opens that
 * folder, judges it, then lists, judges and parses its .pub files in turn. Each check answers with
 * an empty string or with a phrase that Read puts into a note after "is ignored:". A refused
 * folder ends the reading without keys, while a refused file is only skipped. The
 * require-signature setting is looked up before the folder is judged, so it counts even when the
 * folder is refused.
 */
#include "platform/win32/win32_firmware_key_folder.h"
// After <windows.h>:
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cwctype>
#include <vector>

#include "build_texts.h"
#include "platform/utf8_path.h"
#include "platform/win32/wide_text.h"

namespace {

// Only the presence of this name in the folder counts; nothing reads its contents.
constexpr wchar_t kRequireSignature[] = L"require-signature";
// TrustedInstaller, the account that owns the system's own files.
constexpr wchar_t kTrustedInstaller[] =
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// The closing full stop goes because the callers set the text inside a sentence of their own. The
// code is kept behind it, as in "Access is denied (5)".
std::string SystemMessage(DWORD error) {
  char buffer[512] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           error, 0, buffer, sizeof buffer, nullptr);
  while (n > 0 && (buffer[n - 1] == '\r' || buffer[n - 1] == '\n' || buffer[n - 1] == ' ' ||
                   buffer[n - 1] == '.')) {
    --n;
  }
  std::string text(buffer, n);
  return (text.empty() ? std::string("error") : text) + " (" + std::to_string(error) + ")";
}

// "BUILTIN\Users", "Everyone", or the SID itself when it names no account this computer knows.
std::string AccountName(PSID sid) {
  wchar_t name[256] = {};
  wchar_t domain[256] = {};
  DWORD nameSize = 256;
  DWORD domainSize = 256;
  SID_NAME_USE use;
  // A name too long for these buffers makes the lookup fail, and the SID's text form is used
  // instead.
  if (LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use) && name[0]) {
    // Some accounts have no domain; they are given by name alone, without a leading backslash.
    return Narrow(domain[0] ? std::wstring(domain) + L"\\" + name : std::wstring(name), CP_UTF8);
  }
  LPWSTR text = nullptr;
  if (ConvertSidToStringSidW(sid, &text)) {
    const std::string s = Narrow(text, CP_UTF8);
    LocalFree(text);
    return s;
  }
  return "an account that cannot be named";
}

// Converted once and kept for the life of the program, so callers must not free the pointer. If
// the conversion fails the result is null, and IsAdministrative leaves out that comparison.
PSID TrustedInstaller() {
  static const std::vector<BYTE> sid = [] {
    std::vector<BYTE> bytes;
    PSID made = nullptr;
    if (ConvertStringSidToSidW(kTrustedInstaller, &made)) {
      const BYTE* start = static_cast<const BYTE*>(made);
      bytes.assign(start, start + GetLengthSid(made));
      LocalFree(made);
    }
    return bytes;
  }();
  return sid.empty() ? nullptr : const_cast<BYTE*>(sid.data());
}

// The accounts that may own and change what the program trusts.
bool IsAdministrative(PSID sid, PSID administrator) {
  if (!sid || !IsValidSid(sid)) return false;
  if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid)) {
    return true;
  }
  if (PSID installer = TrustedInstaller(); installer && EqualSid(sid, installer)) return true;
  // The administrator may be null, and then only the fixed system accounts above pass.
  return administrator && EqualSid(sid, administrator);
}

// Where the SID of an allowed object entry lies: after the object types it names.
PSID ObjectAceSid(ACCESS_ALLOWED_OBJECT_ACE* ace) {
  // The two GUIDs take up room only when their flags say so: the SID starts at ObjectType itself
  // with neither flag, 16 bytes on with one, and 32 bytes on with both.
  BYTE* at = reinterpret_cast<BYTE*>(&ace->ObjectType);
  if (ace->Flags & ACE_OBJECT_TYPE_PRESENT) at += sizeof(GUID);
  if (ace->Flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) at += sizeof(GUID);
  return at;
}

// Closes its handle on every early return and continue in Read. It must not be copied, since both
// copies would close the same handle.
struct Handle {
  HANDLE h;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

// Judges an open folder or file: "" when only administrators may change it.
std::string HandleSecurityProblem(HANDLE h, bool folder, PSID administrator) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  // Asks through the open handle, not the path, so that what is judged is the very object that is
  // read. The handle needs READ_CONTROL, which GENERIC_READ includes for files.
  const DWORD error =
      GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                      nullptr, nullptr, nullptr, nullptr, &sd);
  if (error != ERROR_SUCCESS) {
    return "who may change it cannot be read (" + SystemMessage(error) + ")";
  }
  // The owner and access list point into sd, so the answer is made as a string before sd is freed.
  const std::string problem = KeySecurityProblem(sd, folder, administrator);
  LocalFree(sd);
  return problem;
}

// A plain file or folder on a disk, not a link, junction or device.
bool IsPlain(HANDLE h, bool folder) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info)) return false;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return false;
  // The attribute must match what was asked for: a folder fails where a file is expected, and the
  // reverse.
  return ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == folder;
}

bool EndsWithPub(const std::wstring& name) {
  // A file named just ".pub" is left out, so the name without its ending, which Read uses later,
  // has at least one character.
  if (name.size() <= 4) return false;
  std::wstring end = name.substr(name.size() - 4);
  for (wchar_t& c : end) c = static_cast<wchar_t>(std::towlower(c));
  return end == L".pub";
}

}  // namespace

std::string KeySecurityProblem(PSECURITY_DESCRIPTOR sd, bool folder, PSID administrator) {
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(sd, &owner, &defaulted) || !owner) {
    return "its owner cannot be read";
  }
  // The owner comes first because an owner can normally rewrite the access list, whatever its
  // entries grant.
  if (!IsAdministrative(owner, administrator)) {
    return "it belongs to " + AccountName(owner) + ", not to the administrators";
  }
  BOOL present = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted)) {
    return "its access list cannot be read";
  }
  // A missing or null list grants everything to everyone. An empty list is different: it grants
  // nothing, and passes through the loop below without a complaint.
  if (!present || !dacl) return "it has no access list, so everyone may change it";

  // What changes a key file, or what a folder holds: its data, its entries, its access list,
  // its owner, or the object itself.
  ACCESS_MASK changes = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | DELETE | WRITE_DAC |
                        WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
  // This right on a folder lets its holder delete the files inside even when their own lists do
  // not allow it.
  if (folder) changes |= FILE_DELETE_CHILD;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<LPVOID*>(&header))) {
      return "its access list cannot be read";
    }
    // An entry only for what is made inside the folder does not apply to the folder itself.
    if (header->AceFlags & INHERIT_ONLY_ACE) continue;
    // Denying entries take nothing away that matters here: any entry that grants a change to
    // someone else is enough to refuse.
    PSID trustee = nullptr;
    ACCESS_MASK mask = 0;
    switch (header->AceType) {
      case ACCESS_ALLOWED_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
        // The callback kind has the same layout up to the SID, with a condition after it. The
        // condition is not evaluated, so a conditional grant counts as a full one.
        auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        // SidStart is the first part of the SID itself, so its address is the SID's.
        trustee = &ace->SidStart;
        mask = ace->Mask;
        break;
      }
      case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE: {
        auto* ace = reinterpret_cast<ACCESS_ALLOWED_OBJECT_ACE*>(header);
        trustee = ObjectAceSid(ace);
        mask = ace->Mask;
        break;
      }
      case ACCESS_ALLOWED_COMPOUND_ACE_TYPE:
        // A form no file system writes: whom it grants to is not read, so it counts as others.
        mask = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header)->Mask;
        if (mask & changes) return "its access list has an entry of a kind that is not checked";
        continue;
      default:
        continue;
    }
    // Read access for others is fine: an entry giving BUILTIN\Users only read rights shares no bit
    // with changes. One that adds FILE_WRITE_DATA ends the check with "BUILTIN\Users may change
    // it".
    if ((mask & changes) == 0 || IsAdministrative(trustee, administrator)) continue;
    return AccountName(trustee) + " may change it";
  }
  return "";
}

// The user's own SID when the program runs with administrator rights, otherwise null. Under User
// Account Control an administrator who has not elevated is no enabled member of the group and gets
// null. Any failure also gives null, which accepts no additional account. The answer is worked out
// once and kept.
PSID RunningAdministrator() {
  static const std::vector<BYTE> user = [] {
    std::vector<BYTE> bytes;
    BYTE admins[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof admins;
    BOOL member = FALSE;
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size) ||
        !CheckTokenMembership(nullptr, admins, &member) || !member) {
      return bytes;
    }
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return bytes;
    std::vector<BYTE> info(256);
    DWORD needed = 0;
    if (!GetTokenInformation(token, TokenUser, info.data(), static_cast<DWORD>(info.size()),
                             &needed)) {
      // The first call told how much room the SID needs. If it named no size, it failed for
      // another reason and a second try would not help.
      info.resize(needed);
      if (needed == 0 || !GetTokenInformation(token, TokenUser, info.data(),
                                              static_cast<DWORD>(info.size()), &needed)) {
        CloseHandle(token);
        return bytes;
      }
    }
    CloseHandle(token);
    // The SID lies inside info, so its bytes are copied before that buffer goes.
    PSID sid = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
    const BYTE* start = static_cast<const BYTE*>(sid);
    bytes.assign(start, start + GetLengthSid(sid));
    return bytes;
  }();
  return user.empty() ? nullptr : const_cast<BYTE*>(user.data());
}

// Example: a recorded "%SystemDrive%\ProgramData" on drive C: becomes "C:\ProgramData", followed
// by the vendor's name and "keys". The folder need not exist; Read deals with that.
std::string Win32FirmwareKeys::Folder() {
  // The machine's ProgramData as the system records it, never from the environment (which the
  // user sets): the profile list's value, whose one variable, the system drive, is taken from
  // the system's own folder.
  wchar_t windows[MAX_PATH] = {};
  // The result is a length, and one of MAX_PATH or more means the buffer was too small; the drive
  // is then taken as C:.
  const UINT n = GetSystemWindowsDirectoryW(windows, MAX_PATH);
  const std::wstring drive =
      n >= 2 && n < MAX_PATH && windows[1] == L':' ? std::wstring(windows, 2) : std::wstring(L"C:");
  std::wstring base = drive + L"\\ProgramData";
  wchar_t value[MAX_PATH] = {};
  DWORD size = sizeof value;
  // RRF_NOEXPAND hands over the variable as written. Expanding it here would bring in the
  // environment that this method keeps out.
  if (RegGetValueW(HKEY_LOCAL_MACHINE,
                   L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", L"ProgramData",
                   RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, value,
                   &size) == ERROR_SUCCESS) {
    std::wstring recorded = value;
    constexpr wchar_t kSystemDrive[] = L"%systemdrive%";
    std::wstring lower = recorded;
    for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
    // Lowering letter by letter keeps the length, so the prefix found in the lowered copy can be
    // cut from the original at the same place.
    if (lower.rfind(kSystemDrive, 0) == 0) {
      recorded = drive + recorded.substr(std::wstring(kSystemDrive).size());
    }
    // Only a full path on a drive, with no variable left in it, replaces the default.
    if (recorded.size() >= 3 && recorded[1] == L':' && recorded[2] == L'\\' &&
        recorded.find(L'%') == std::wstring::npos) {
      base = recorded;
    }
  }
  while (base.size() > 3 && base.back() == L'\\') base.pop_back();
  return Narrow(base, CP_UTF8) + "\\" + build_texts::kVendorText + "\\keys";
}

KeyFolderContents Win32FirmwareKeys::Read(const std::string& folder) {
  KeyFolderContents contents;
  // The wide form goes to the system calls, the UTF-8 form into the notes and key sources.
  const std::wstring wideFolder = Utf8Path(folder).wstring();
  const std::wstring setting = wideFolder + L"\\" + kRequireSignature;
  const std::string settingName = folder + "\\" + Narrow(kRequireSignature, CP_UTF8);
  // Held open without sharing its deletion, so it cannot be renamed or replaced while it is read.
  const Handle dir{CreateFileW(wideFolder.c_str(), READ_CONTROL | FILE_LIST_DIRECTORY,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
  if (dir.h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A computer without the folder is an ordinary case: no keys, no note, and no demand for
    // signatures.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return contents;
    contents.notes.push_back("The firmware key folder " + folder +
                             " is ignored: it cannot be "
                             "opened (" +
                             SystemMessage(error) + ").");
    // The setting only ever asks for more checking: where it cannot be seen, it counts.
    if (GetFileAttributesW(setting.c_str()) != INVALID_FILE_ATTRIBUTES) {
      contents.requireSignature = true;
    } else if (const DWORD why = GetLastError();
               why != ERROR_FILE_NOT_FOUND && why != ERROR_PATH_NOT_FOUND) {
      // Only a clear answer that the name does not exist leaves the setting off; any other error
      // counts as if it were there.
      contents.requireSignature = true;
      contents.notes.push_back("Whether " + settingName + " is there cannot be seen (" +
                               SystemMessage(why) + "): firmware must be signed, as if it were.");
    }
    return contents;
  }
  // The setting only ever asks for more checking, so it counts wherever it lies.
  if (GetFileAttributesW(setting.c_str()) != INVALID_FILE_ATTRIBUTES) {
    // This has to stay above the checks that follow, because each of them can return early and
    // would lose the setting.
    contents.requireSignature = true;
  }
  PSID administrator = RunningAdministrator();
  // The folder was opened with FILE_FLAG_OPEN_REPARSE_POINT, so a link is opened itself, not
  // followed, and shows up here.
  if (!IsPlain(dir.h, true)) {
    contents.notes.push_back("The firmware key folder " + folder +
                             " is ignored: it is not a plain folder (a link or a junction).");
    return contents;
  }
  if (const std::string why = HandleSecurityProblem(dir.h, true, administrator); !why.empty()) {
    contents.notes.push_back("The firmware key folder " + folder + " is ignored: " + why + ".");
    return contents;
  }

  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  HANDLE list = FindFirstFileExW((wideFolder + L"\\*").c_str(), FindExInfoBasic, &found,
                                 FindExSearchNameMatch, nullptr, 0);
  if (list != INVALID_HANDLE_VALUE) {
    do {
      if (EndsWithPub(found.cFileName)) names.emplace_back(found.cFileName);
    } while (FindNextFileW(list, &found));
    FindClose(list);
  }
  // The file system promises no order, so sorting gives the keys and notes the same sequence on
  // each run.
  std::sort(names.begin(), names.end());

  for (const std::wstring& name : names) {
    const std::string path = folder + "\\" + Narrow(name, CP_UTF8);
    // Sharing only reading keeps others from writing or deleting the file between its check and
    // its reading; a file already open for writing elsewhere fails to open. Without
    // FILE_FLAG_BACKUP_SEMANTICS, a folder named like a key does not open either.
    const Handle file{CreateFileW((wideFolder + L"\\" + name).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE || !IsPlain(file.h, false)) {
      contents.notes.push_back("The firmware key " + path +
                               " is ignored: it is not a plain file that can be read.");
      continue;
    }
    if (const std::string why = HandleSecurityProblem(file.h, false, administrator); !why.empty()) {
      contents.notes.push_back("The firmware key " + path + " is ignored: " + why + ".");
      continue;
    }
    // One byte more than the limit, so a file that is too long reaches the parser as too long
    // instead of looking as if it just fitted.
    std::string text(minisign::kMaxFileBytes + 1, '\0');
    std::size_t got = 0;
    // One call may bring less than was asked for, so reading goes on until the buffer is full or a
    // call brings nothing.
    while (got < text.size()) {
      DWORD n = 0;
      if (!ReadFile(file.h, text.data() + got, static_cast<DWORD>(text.size() - got), &n,
                    nullptr) ||
          n == 0) {
        break;
      }
      got += n;
    }
    text.resize(got);
    const minisign::Parsed<minisign::PublicKey> key = minisign::ParsePublicKey(text);
    if (!key.value) {
      // The parser's error continues the sentence after "it", so its texts have to be worded as
      // predicates.
      contents.notes.push_back("The firmware key " + path + " is ignored: it " + key.error + ".");
      continue;
    }
    // "release.pub" gives "release"; EndsWithPub has made sure that there is something before the
    // ending.
    const std::string stem = Narrow(name.substr(0, name.size() - 4), CP_UTF8);
    minisign::TrustedKey trusted;
    trusted.name = minisign::KeyName(*key.value, stem);
    trusted.key = *key.value;
    trusted.source = path;
    contents.keys.push_back(std::move(trusted));
  }
  return contents;
}

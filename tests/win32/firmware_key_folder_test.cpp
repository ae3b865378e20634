// The administrator's key folder on Windows: which owners and access lists let a key count
// (judged from security descriptors written out in full), and the folder read from the system.
// Under Wine a file's owner and access list come from its Unix owner and mode: every file the
// test makes belongs to the user running it, whom Wine makes an administrator, and an entry
// that lets Everyone write is all of an access list Wine keeps; the other forms are judged
// from the descriptors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/utf8_path.h"
#include "platform/win32/win32_firmware_key_folder.h"
#include "platform/win32/windows_api.h"
// After <windows.h>:
#include <aclapi.h>
#include <sddl.h>

#include "support/temp_dir.h"

namespace {

struct Descriptor {
  explicit Descriptor(const wchar_t* sddl) {
    EXPECT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr))
        << GetLastError();
  }
  ~Descriptor() { LocalFree(sd); }
  PSECURITY_DESCRIPTOR sd = nullptr;
};

struct Sid {
  explicit Sid(const wchar_t* text) { EXPECT_TRUE(ConvertStringSidToSidW(text, &sid)); }
  ~Sid() { LocalFree(sid); }
  PSID sid = nullptr;
};

// The form an administrator is told to make: Administrators own it; SYSTEM and Administrators
// have full control, users may read.
constexpr wchar_t kSafe[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

TEST(Win32FirmwareKeys, OnlyAnAdministratorsOwnershipAndAccessListLetAKeyCount) {
  const std::wstring safe = kSafe;
  const struct {
    const char* what;
    std::wstring sddl;
    bool folder;
    std::string problem;  // "" when it counts
  } cases[] = {
      {"the safe form", L"O:BA" + safe, false, ""},
      {"the safe form, a folder", L"O:BA" + safe, true, ""},
      {"SYSTEM's", L"O:SY" + safe, false, ""},
      {"TrustedInstaller's",
       L"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464" + safe, false, ""},
      {"users own it", L"O:BU" + safe, false,
       "it belongs to BUILTIN\\Users, not to the administrators"},
      {"a user's own", L"O:S-1-5-21-1-2-3-1001" + safe, false, "-1001, not to the administrators"},
      {"users may write", L"O:BA" + safe + L"(A;;FW;;;BU)", false, "BUILTIN\\Users may change it"},
      {"authenticated users have full control", L"O:BA" + safe + L"(A;;FA;;;AU)", false,
       "NT AUTHORITY\\Authenticated Users may change it"},
      {"everyone may write, generically", L"O:BA" + safe + L"(A;;GW;;;WD)", false,
       "Everyone may change it"},
      {"users may change the access list", L"O:BA" + safe + L"(A;;WD;;;BU)", false,
       "BUILTIN\\Users may change it"},
      {"users may take it over", L"O:BA" + safe + L"(A;;WO;;;BU)", false,
       "BUILTIN\\Users may change it"},
      {"users may delete it", L"O:BA" + safe + L"(A;;SD;;;BU)", false,
       "BUILTIN\\Users may change it"},
      // What a folder made in ProgramData inherits: users may add files and folders to it.
      {"ProgramData's own users entry", L"O:BA" + safe + L"(A;CI;0x116;;;BU)", true,
       "BUILTIN\\Users may change it"},
      {"users may delete what it holds", L"O:BA" + safe + L"(A;;0x40;;;BU)", true,
       "BUILTIN\\Users may change it"},
      {"deleting children means nothing to a file", L"O:BA" + safe + L"(A;;0x1200e9;;;BU)", false,
       ""},
      // An entry only for what is made inside applies to the inside, not to the folder.
      {"an inherit-only entry for the creator", L"O:BA" + safe + L"(A;OICIIO;FA;;;CO)", true, ""},
      {"users may only read", L"O:BA" + safe + L"(A;;FR;;;WD)", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Descriptor d(c.sddl.c_str());
    const std::string problem = KeySecurityProblem(d.sd, c.folder, nullptr);
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
  }

  // No access list at all: everyone may do anything.
  SECURITY_DESCRIPTOR open{};
  ASSERT_TRUE(InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
  const Sid admins(L"BA");
  ASSERT_TRUE(SetSecurityDescriptorOwner(&open, admins.sid, FALSE));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
  EXPECT_EQ(KeySecurityProblem(&open, false, nullptr),
            "it has no access list, so everyone may change it");

  // The user running the program counts as an administrator only when that user is one.
  const Sid user(L"S-1-5-21-1-2-3-1001");
  const Descriptor own(L"O:S-1-5-21-1-2-3-1001D:P(A;;FA;;;SY)(A;;FA;;;S-1-5-21-1-2-3-1001)");
  EXPECT_EQ(KeySecurityProblem(own.sd, false, user.sid), "");
  EXPECT_NE(KeySecurityProblem(own.sd, false, nullptr).find("not to the administrators"),
            std::string::npos);
  const Sid other(L"S-1-5-21-1-2-3-1002");
  EXPECT_NE(KeySecurityProblem(own.sd, false, other.sid).find("not to the administrators"),
            std::string::npos);
}

// Lets Everyone change `path`, as a careless "Full control" for Everyone does.
void LetEveryoneWrite(const std::string& path) {
  const Descriptor d(L"D:(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;WD)");
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(d.sd, &present, &dacl, &defaulted));
  std::wstring wide = Utf8Path(path).wstring();
  ASSERT_EQ(SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, dacl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
}

std::string DemoKey() {
  std::ifstream in(VT_SOURCE_DIR "/res/demo/quorvane-demo.pub", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Notes(const KeyFolderContents& contents) {
  std::string all;
  for (const std::string& note : contents.notes) all += note + "\n";
  return all;
}

TEST(Win32FirmwareKeys, TheFolderAsTheSystemTellsItsOwnersAndAccessLists) {
  if (RunningAdministrator() == nullptr) {
    GTEST_SKIP() << "the test's files belong to the user running it, which counts only for an "
                    "administrator";
  }
  TempDir dir;
  const std::string folder = dir.path();
  dir.Write("vendor.pub", DemoKey());
  const std::string open = dir.Write("open.pub", DemoKey());
  LetEveryoneWrite(open);
  dir.Write("short.pub", std::string("untrusted comment: x\nRWQ=\n"));
  std::filesystem::create_directory(Utf8Path(folder + "\\folder.pub"));
  dir.Write("notes.txt", std::string("not a key"));

  Win32FirmwareKeys keys;
  const KeyFolderContents contents = keys.Read(folder);
  const std::string notes = Notes(contents);
  ASSERT_EQ(contents.keys.size(), 1u) << notes;
  EXPECT_EQ(contents.keys[0].name, "Quorvane Systems demo key");
  EXPECT_EQ(contents.keys[0].source, folder + "\\vendor.pub");
  EXPECT_FALSE(contents.requireSignature);
  for (const std::string& line : {
           "The firmware key " + folder + "\\open.pub is ignored: Everyone may change it.\n",
           "The firmware key " + folder + "\\short.pub is ignored: it is not a minisign",
           "The firmware key " + folder + "\\folder.pub is ignored: it is not a plain file",
       }) {
    EXPECT_NE(notes.find(line), std::string::npos) << line << "\nin:\n" << notes;
  }
  EXPECT_EQ(notes.find("notes.txt"), std::string::npos) << notes;

  // The setting counts, also in a folder that is itself ignored.
  dir.Write("require-signature", std::string());
  EXPECT_TRUE(keys.Read(folder).requireSignature);
  LetEveryoneWrite(folder);
  const KeyFolderContents open_ = keys.Read(folder);
  EXPECT_TRUE(open_.keys.empty());
  EXPECT_TRUE(open_.requireSignature);
  EXPECT_NE(Notes(open_).find("The firmware key folder " + folder +
                              " is ignored: Everyone may change it."),
            std::string::npos)
      << Notes(open_);

  // No folder: nothing, and nothing to say.
  const KeyFolderContents none = keys.Read(folder + "\\missing");
  EXPECT_TRUE(none.keys.empty());
  EXPECT_TRUE(none.notes.empty());
  EXPECT_FALSE(none.requireSignature);
}

// The machine's ProgramData, whatever the environment says.
TEST(Win32FirmwareKeys, TheFolderIsTheMachinesProgramDataNotTheEnvironments) {
  Win32FirmwareKeys keys;
  const std::string folder = keys.Folder();
  EXPECT_EQ(folder, "C:\\ProgramData\\Quorvane Systems\\keys");
  const char* const names[] = {"ProgramData", "SystemDrive", "ALLUSERSPROFILE"};
  std::vector<std::string> kept;
  for (const char* name : names) {
    char value[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableA(name, value, MAX_PATH);
    kept.push_back(n > 0 && n < MAX_PATH ? std::string(value, n) : std::string());
  }
  ASSERT_TRUE(SetEnvironmentVariableA("ProgramData", "C:\\elsewhere"));
  ASSERT_TRUE(SetEnvironmentVariableA("SystemDrive", "Q:"));
  ASSERT_TRUE(SetEnvironmentVariableA("ALLUSERSPROFILE", "C:\\elsewhere"));
  const std::string again = keys.Folder();
  for (std::size_t i = 0; i < kept.size(); ++i) {
    SetEnvironmentVariableA(names[i], kept[i].empty() ? nullptr : kept[i].c_str());
  }
  EXPECT_EQ(again, folder);
  EXPECT_EQ(folder.find("elsewhere"), std::string::npos) << folder;
  EXPECT_EQ(folder.find("Q:"), std::string::npos) << folder;
  EXPECT_TRUE(folder.ends_with("\\Quorvane Systems\\keys")) << folder;
}

}  // namespace

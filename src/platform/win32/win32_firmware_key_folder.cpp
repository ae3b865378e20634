#include <windows.h>

#include "build_texts.h"
#include "platform/win32/win32_firmware_key_folder.h"

std::string Win32FirmwareKeys::Folder() {
  char buffer[MAX_PATH];
  const DWORD n = GetEnvironmentVariableA("ProgramData", buffer, sizeof buffer);
  const std::string base = n > 0 && n < sizeof buffer ? std::string(buffer, n)
                                                      : std::string("C:\\ProgramData");
  return base + "\\" + build_texts::kVendorText + "\\keys";
}

KeyFolderContents Win32FirmwareKeys::Read(const std::string& folder) {
  KeyFolderContents contents;
  const DWORD attributes = GetFileAttributesA(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return contents;
  }
  // The setting only ever asks for more checking, so it counts wherever it lies.
  if (GetFileAttributesA((folder + "\\require-signature").c_str()) != INVALID_FILE_ATTRIBUTES) {
    contents.requireSignature = true;
  }
  // Keys installed here are not read yet: whether only the administrators may write them is
  // not checked on Windows, so only the built-in keys count.
  contents.notes.push_back("The firmware keys in " + folder +
                           " are not read on Windows by this version; only the built-in keys "
                           "are trusted.");
  return contents;
}

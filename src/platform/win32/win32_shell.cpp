/*
 * Passes a target to ShellExecute only if it starts with one of three accepted schemes, and
 * refuses it otherwise before any system call.
 */
#include "platform/win32/win32_shell.h"

#include "platform/win32/windows_api.h"

#include <shellapi.h>

#include <cctype>

namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  // Only text is lowered, so prefix must be given in lower case.
  for (std::size_t i = 0; prefix[i] != '\0'; ++i) {
    if (i >= text.size() ||
        std::tolower(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(prefix[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool IsMailOrWebTarget(const std::string& target) {
  return StartsWithNoCase(target, "mailto:") || StartsWithNoCase(target, "http://") ||
         StartsWithNoCase(target, "https://");
}

Win32Shell::Win32Shell() : m_shellExecute(&ShellExecuteA) {}

bool Win32Shell::Open(const std::string& target) {
  if (!IsMailOrWebTarget(target)) return false;
  const HINSTANCE result =
      m_shellExecute(nullptr, "open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // ShellExecute returns no real handle: a value above 32 means success, lower ones are error
  // codes.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

// Hands a "mailto:" or web address to the user's mail program or browser ("open" verb).
#pragma once

#include "platform/shell.h"
#include "platform/win32/windows_api.h"

class Win32Shell : public Shell {
 public:
  // The system call that opens a target; tests give their own to see what it receives.
  using ShellExecuteFunction = HINSTANCE(WINAPI*)(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT);

  Win32Shell();
  explicit Win32Shell(ShellExecuteFunction shellExecute) : m_shellExecute(shellExecute) {}

  // Only mail and web targets are opened: nothing else, whatever text reaches here, is ever
  // started as a program or document.
  bool Open(const std::string& target) override;

 private:
  ShellExecuteFunction m_shellExecute;
};

// True for "mailto:", "http://" and "https://" targets (any letter case).
bool IsMailOrWebTarget(const std::string& target);

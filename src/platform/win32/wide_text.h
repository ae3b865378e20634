// Text between the program's strings and the system's UTF-16: read and written in a code page,
// by default the program's own (CP_ACP, UTF-8 by the manifest of the window program).
#pragma once

#include <windows.h>

#include <string>

inline std::wstring Widen(const std::string& text, UINT codePage = CP_ACP) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

// A character the code page has no place for comes out as the system replaces it.
inline std::string Narrow(const std::wstring& wide, UINT codePage = CP_ACP) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()),
                                    nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string text(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n,
                      nullptr, nullptr);
  return text;
}

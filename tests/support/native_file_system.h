// The real file system of the system the tests run on.
#pragma once

#if defined(_WIN32)
#include "platform/win32/win32_file_system.h"
using NativeFileSystem = Win32FileSystem;
#else
#include "platform/posix/posix_file_system.h"
using NativeFileSystem = PosixFileSystem;
#endif

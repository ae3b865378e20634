// The support record at the top of a wire trace: which program, on which system, over which
// port and adapter, with which firmware, down to the image's SHA-256. A report that comes with
// it needs no questions about the setup.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/support_facts.h"

class CBrisk_UpdateDlg;
class WireTrace;

// Lower-case hex of a digest.
std::string HexDigest(const std::array<std::uint8_t, 32>& digest);

// The SHA-256 of a file and its size; nullopt when it cannot be read or hashed.
struct FileDigest {
  std::uint64_t size = 0;
  std::string sha256;
};
std::optional<FileDigest> DigestFile(const std::string& path, FileSystem& files,
                                     SupportFacts& facts);

// "firmware: version <v> from <description>", "firmware image: <name>, <size> bytes, SHA-256
// <hex>" (or why it cannot be read).
std::vector<std::string> FirmwareRecord(const std::string& version, const std::string& imageName,
                                        const std::string& imagePath, FileSystem& files,
                                        SupportFacts& facts);

// Has the trace write, at the first open of each port, the port's facts and the firmware the
// dialog is about to send.
void RecordSupportFactsAtOpen(WireTrace& trace, const CBrisk_UpdateDlg& dlg, FileSystem& files,
                              SupportFacts& facts);

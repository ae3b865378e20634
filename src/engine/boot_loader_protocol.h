// The boot loader's protocol as the program speaks it: every byte, text, pause and limit of one
// session, named once, with its unit. docs/protocol.md tells the session as a timeline. The
// device model (src/sim) keeps constants of its own: it is the other end of the line, and a
// change here must not change what it expects without a test noticing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace boot_loader {

// ---- The line ----
inline constexpr int kBaud = 57600;
inline constexpr char kParity = 'N';
inline constexpr std::uint8_t kDataBits = 8;
inline constexpr int kStopBits = 1;

// ---- Wake-up (engine/prepare_device.cpp) ----
inline constexpr char kWakeUpCommand[] = "<#:P";  // the handheld: hand the line to the base
inline constexpr std::uint32_t kFirstCommandPauseMs = 1000;   // after the first optional command
inline constexpr std::uint32_t kSecondCommandPauseMs = 100;   // after the second optional command
inline constexpr std::uint32_t kWakeUpPauseMs = 500;          // after "<#:P"
inline constexpr std::uint32_t kDrainQuietMs = 100;           // the line counts as quiet after this
inline constexpr std::uint32_t kUpdateModeDrainQuietMs = 10;  // ... after the update mode command
inline constexpr std::uint32_t kPurgePauseMs = 10;            // after each purge
inline constexpr std::uint32_t kReconfigurePauseMs = 100;  // after the line settings are set again
inline constexpr std::uint32_t kUpdateModeLeadMs = 2000;   // before the update mode command
inline constexpr std::uint32_t kUpdateModePauseMs = 500;   // after it
inline constexpr std::uint32_t kWakeUpEndPauseMs = 200;    // before the waiting begins

// ---- Waiting for the boot request (engine/session.cpp) ----
inline constexpr std::uint8_t kPollByte = 0xC0;         // sent on every timer tick
inline constexpr std::uint8_t kBootRequestByte = 0xD0;  // the device asks for its firmware

// ---- The transfer (engine/boot_loader_link.cpp) ----
// The line settles this long before the identification; then the input is purged.
inline constexpr std::uint32_t kSettleMs = 500;
inline constexpr char kIdentification[] = "&%*-TQ-PHH-VT36-2.00";
inline constexpr char kExpectedVersion[] = "TQ-PH36-2.00";
inline constexpr std::size_t kVersionLength = 12;       // characters, before the carriage return
inline constexpr std::uint8_t kCarriageReturn = 0x0D;   // ends the version reply
inline constexpr std::uint32_t kVersionLimitMs = 3000;  // the whole reply, from the identification
inline constexpr std::uint32_t kReadyLimitMs = 2000;    // the ready byte, from the version reply
inline constexpr std::uint8_t kAccept = '!';            // ready, and a page written
inline constexpr std::uint8_t kReject = '@';            // a page to be sent again
inline constexpr std::uint32_t kPageBytes = 256;        // data bytes of a page
inline constexpr std::uint32_t kAddressBytes = 4;       // the page's address, high byte first
inline constexpr std::uint64_t kMaxPages = 65535;       // page numbers are 16 bits wide
inline constexpr std::uint32_t kAfterAddressMs = 20;    // between the address and the data
inline constexpr std::uint32_t kAfterDataMs = 10;       // between the data and the checksum
inline constexpr std::uint32_t kPageReplyLimitMs = 3000;  // the answer, from the checksum
inline constexpr int kMaxTransmissions = 5;               // sends of one page, the first included
inline constexpr std::uint8_t kEndMarkerByte = 0xFF;      // the end marker: an address of all ones
inline constexpr int kEndMarkerBytes = 4;
inline constexpr std::uint32_t kAfterEndMarkerMs = 20;
inline constexpr std::uint32_t kClosingCommandPauseMs = 200;  // after the optional closing command
inline constexpr std::uint32_t kFinalPauseMs = 8000;  // the boot loader writes; the box waits

}  // namespace boot_loader

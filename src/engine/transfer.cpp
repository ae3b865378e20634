// The boot loader transfer: identification, version reply, ready byte, the pages with their
// retries, the end marker, and the report of the outcome.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "build_texts.h"
#include "engine/wait_cursor.h"
#include "ui/brisk_update_dlg.h"

namespace {

constexpr char kIdentification[] = "&%*-TQ-PHH-VT36-2.00";
constexpr char kExpectedVersion[] = "TQ-PH36-2.00";
constexpr std::size_t kVersionLength = 12;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kAccept = '!';
constexpr std::uint8_t kReject = '@';
constexpr int kMaxTransmissions = 5;
constexpr std::uint32_t kPageBytes = 256;
constexpr std::uint64_t kMaxPages = 65535;  // page numbers are 16 bits wide
constexpr std::uint32_t kVersionLimitMs = 3000;
constexpr std::uint32_t kReadyLimitMs = 2000;
constexpr std::uint32_t kPageReplyLimitMs = 3000;

constexpr char kPageImageName[] = "Hex.tmp";
constexpr char kErrorCaption[] = "Firmware Update Error";

enum class Failure {
  kNoResponse,
  kInvalidVersion,
  kNoReady,
  kInvalidReady,
  kStopped,       // the user asked the running transfer to stop
  kEmptyImage,    // the page image holds no page
  kTooManyPages,  // more pages than the 16-bit page numbers reach
  kReadError,     // the page image could not be read back
};

std::string Product() {
  return build_texts::kProductText;
}

std::string FailureHead(Failure failure) {
  switch (failure) {
    case Failure::kNoResponse:
      return "No response from the " + Product() + ".     ";
    case Failure::kInvalidVersion:
      return "Invalid version response from the " + Product() + ".     ";
    case Failure::kNoReady:
      return "No ready response from the " + Product() + ".     ";
    case Failure::kInvalidReady:
      return "Invalid ready response from the " + Product() + ".     ";
    case Failure::kStopped:
      return "The firmware update was stopped by the user; the " + Product() +
             " may hold incomplete firmware.     ";
    case Failure::kEmptyImage:
      return "The firmware image is empty; nothing was sent to the " + Product() + ".     ";
    case Failure::kTooManyPages:
      return "The firmware image is larger than the boot loader can address (more than 65535 "
             "pages); nothing was sent to the " +
             Product() + ".     ";
    case Failure::kReadError:
      return "Unable to read the temporary firmware file; the transfer to the " + Product() +
             " was broken off.     ";
  }
  return {};
}

std::string FailureDetails() {
  const std::string blanks = "     ";
  return std::string("\n\n") + "Firmware update terminated.\n" + "\n" +
         "If some of the hex file was transferred, the firmware in the " + Product() +
         " may be corrupt.     \n" + "\n" + "You should retry the firmware update procedure.\n" +
         "\n" + "If you continue to have problems, contact Quorvane Systems for support.\n" +
         blanks + "Office hours " + build_texts::kOfficeHours + "\n" + blanks +
         build_texts::kSupportPhone + "\n" + blanks + build_texts::kSupportEmail + "\n" + blanks +
         build_texts::kWebAddress + "\n" + "\n";
}

std::uint8_t Checksum(const std::uint8_t* data, std::uint32_t count) {
  std::uint32_t sum = 0;
  for (std::uint32_t i = 0; i < count; ++i) sum += data[i];
  return static_cast<std::uint8_t>(sum & 0xFF);
}

// The version reply as it arrives: at most 12 characters are kept; a longer reply is
// remembered as too long and can never be accepted.
class VersionReply {
 public:
  void Append(std::uint8_t byte) {
    if (length_ < kVersionLength) {
      text_[length_++] = static_cast<char>(byte);
      text_[length_] = '\0';
    } else {
      tooLong_ = true;
    }
  }
  bool Matches() const {
    return !tooLong_ && length_ == kVersionLength &&
           std::memcmp(text_, kExpectedVersion, kVersionLength) == 0;
  }
  const char* Text() const { return text_; }

 private:
  char text_[kVersionLength + 1] = {};
  std::size_t length_ = 0;
  bool tooLong_ = false;
};

}  // namespace

void CBrisk_UpdateDlg::FinishSession() {
  if (build_texts::kClosingCommand[0] != '\0') {
    m_port.WriteString(build_texts::kClosingCommand);
    WaitMs(200);
  }
  m_port.Close();
  m_wnd.SetDlgItemText(ctl::kStatusLine, "");
  EnablePortButtons();
  ReturnPortToTestTool();
}

void CBrisk_UpdateDlg::TransferFirmware() {
  WaitCursor waitCursor(m_wnd);

  // Every failure ends the same way: the port goes back, the status line and a box tell why.
  std::unique_ptr<File> file;
  auto fail = [&](Failure failure) {
    if (file) {
      file->Close();
      file.reset();
    }
    if (failure == Failure::kStopped) m_bStopRequested = false;
    FinishSession();
    m_wnd.SetDlgItemText(ctl::kStatusLine, "Firmware update failed");
    m_sessionOutcome = SessionOutcome::kFailed;
    m_wnd.MessageBox(FailureHead(failure) + FailureDetails(), std::string(kErrorCaption),
                     mb::kIconExclamation);
  };
  auto elapsedSince = [&](std::uint32_t start) {
    return static_cast<std::uint32_t>(m_clock.GetTickCount() - start);
  };
  auto readOne = [&]() {
    std::uint8_t byte = 0;
    if (m_port.Read(&byte, 1) != 1) return std::uint8_t{0};
    return byte;
  };

  if (!CheckFirmwareFile()) {
    // The check has told the user; the session still has to give its port back.
    FinishSession();
    m_sessionOutcome = SessionOutcome::kFailed;
    return;
  }
  m_wnd.SetDlgItemText(ctl::kBootLoaderLine, "");
  m_wnd.SetDlgItemText(ctl::kProgressLine, "");
  m_wnd.SetDlgItemText(ctl::kStatusLine, "");

  // Let the line settle, forget what came before, and introduce ourselves.
  NotePhase(SessionPhase::kIdentification);
  WaitMs(500);
  m_port.PurgeInput();
  m_port.WriteString(kIdentification);
  NotePhase(SessionPhase::kVersion);

  // The version reply must be complete, carriage return included, 3000 ms after we spoke.
  VersionReply reply;
  std::uint32_t start = m_clock.GetTickCount();
  for (;;) {
    if (elapsedSince(start) >= kVersionLimitMs) return fail(Failure::kNoResponse);
    if (m_bStopRequested) return fail(Failure::kStopped);
    if (m_port.BytesWaiting() == 0) continue;
    std::uint8_t byte = 0;
    if (m_port.Read(&byte, 1) != 1) return fail(Failure::kInvalidVersion);
    if (byte == kCarriageReturn) {
      if (!reply.Matches()) return fail(Failure::kInvalidVersion);
      break;
    }
    reply.Append(byte);
  }
  m_wnd.SetDlgItemText(ctl::kBootLoaderLine,
                       std::string("Boot loader version  =  ") + reply.Text());

  // The ready byte.
  NotePhase(SessionPhase::kReady);
  start = m_clock.GetTickCount();
  for (;;) {
    if (elapsedSince(start) >= kReadyLimitMs) return fail(Failure::kNoReady);
    if (m_bStopRequested) return fail(Failure::kStopped);
    if (m_port.BytesWaiting() == 0) continue;
    if (readOne() != kAccept) return fail(Failure::kInvalidReady);
    break;
  }

  file = m_files.Open(m_strTempFolder + kPageImageName, FileMode::kReadWriteExclusive);
  const std::optional<std::uint64_t> length = file ? file->GetLength() : std::nullopt;
  if (!file || !length || !file->Seek(0)) {
    if (file) file->Close();
    FinishSession();
    m_sessionOutcome = SessionOutcome::kFailed;
    m_wnd.MessageBox("Unable to open the temporary firmware file.               ",
                     std::string(kErrorCaption), mb::kOk);
    return;
  }
  const std::uint64_t pageCount = *length / kPageBytes;
  // An empty image has nothing to send, and a larger one than the page numbers reach would
  // wrap onto page 0: neither may touch the device.
  if (pageCount == 0) return fail(Failure::kEmptyImage);
  if (pageCount > kMaxPages) return fail(Failure::kTooManyPages);
  const auto lastPage = static_cast<std::uint16_t>(pageCount);

  std::uint8_t page[kPageBytes];
  std::uint16_t n = 0;
  int rejects = 0;
  for (;;) {
    if (rejects == 0) {
      if (m_bStopRequested) return fail(Failure::kStopped);
      m_wnd.SetDlgItemText(ctl::kProgressLine, "Sending firmware page  " + std::to_string(n + 1) +
                                                   "  of  " + std::to_string(lastPage));
      if (n % 8 == 0) m_wnd.InvalidateAndUpdate();
      m_wnd.PostMessage(wm::kPaint, 0, 0);
      m_wnd.PumpMessage();
      if (!file->Seek(std::uint64_t{n} * kPageBytes) ||
          file->Read(page, kPageBytes) != static_cast<std::int64_t>(kPageBytes)) {
        return fail(Failure::kReadError);
      }
    }

    NotePhase(SessionPhase::kPage, n + 1, lastPage);
    const std::uint32_t address =
        static_cast<std::uint32_t>(n) * static_cast<std::uint32_t>(m_nPageSize);
    m_port.WriteByte(static_cast<int>((address >> 24) & 0xFF));
    m_port.WriteByte(static_cast<int>((address >> 16) & 0xFF));
    m_port.WriteByte(static_cast<int>((address >> 8) & 0xFF));
    m_port.WriteByte(static_cast<int>(address & 0xFF));
    WaitMs(20);
    m_port.WriteBuffer(page, static_cast<int>(kPageBytes));
    WaitMs(10);
    m_port.WriteByte(Checksum(page, kPageBytes));

    start = m_clock.GetTickCount();
    std::uint8_t answer = 0;
    for (;;) {
      if (elapsedSince(start) >= kPageReplyLimitMs) return fail(Failure::kNoResponse);
      if (m_bStopRequested) return fail(Failure::kStopped);
      if (m_port.BytesWaiting() == 0) continue;
      answer = readOne();
      break;
    }
    if (answer == kAccept) {
      rejects = 0;
      ++n;
      if (n == lastPage) break;
    } else if (answer == kReject) {
      if (++rejects >= kMaxTransmissions) return fail(Failure::kInvalidReady);
    } else {
      return fail(Failure::kInvalidReady);
    }
  }

  // The end marker: an address of all ones with nothing behind it.
  NotePhase(SessionPhase::kEndMarker);
  for (int i = 0; i < 4; ++i) m_port.WriteByte(0xFF);
  WaitMs(20);
  file->Close();
  file.reset();
  m_profile.WriteProfileInt("Settings", "ComPort", m_port.GetPortNumber());
  FinishSession();
  m_wnd.SetDlgItemText(ctl::kStatusLine, Product() + " firmware successfully updated");
  // The boot loader is still writing; the user keeps the handheld application running until
  // this box appears.
  WaitMs(8000);
  m_sessionOutcome = SessionOutcome::kSucceeded;
  m_wnd.MessageBox("The " + Product() + " firmware has been successfully updated.     " +
                       build_texts::kSuccessNoteSuffix,
                   std::string("Firmware Update Complete"), mb::kIconInformation);
}

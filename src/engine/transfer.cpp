// The boot loader transfer: identification, version reply, ready byte, the pages with their
// retries, the end marker, and the report of the outcome.
#include <cstdint>
#include <memory>
#include <string>

#include "build_texts.h"
#include "config/program_names.h"
#include "engine/boot_loader_link.h"
#include "engine/boot_loader_protocol.h"
#include "engine/wait_cursor.h"
#include "ui/brisk_update_dlg.h"

namespace {

using namespace boot_loader;

std::string Product() {
  return build_texts::kProductText;
}

// The first line of the box that tells why a transfer broke off.
std::string FailureHead(SessionResult result, SessionFailure failure) {
  if (result == SessionResult::kStopped) {
    return "The firmware update was stopped by the user; the " + Product() +
           " may hold incomplete firmware.     ";
  }
  switch (failure) {
    case SessionFailure::kNoResponse:
      return "No response from the " + Product() + ".     ";
    case SessionFailure::kInvalidVersion:
      return "Invalid version response from the " + Product() + ".     ";
    case SessionFailure::kNoReady:
      return "No ready response from the " + Product() + ".     ";
    case SessionFailure::kInvalidReady:
      return "Invalid ready response from the " + Product() + ".     ";
    case SessionFailure::kEmptyImage:
      return "The firmware image is empty; nothing was sent to the " + Product() + ".     ";
    case SessionFailure::kTooManyPages:
      return "The firmware image is larger than the boot loader can address (more than 65535 "
             "pages); nothing was sent to the " +
             Product() + ".     ";
    case SessionFailure::kEndMarker:
      return "Unable to send the end of the firmware to the " + Product() +
             "; it may not have taken the new firmware.     ";
    case SessionFailure::kPageImageRead:
      return "Unable to read the temporary firmware file; the transfer to the " + Product() +
             " was broken off.     ";
    default:
      return {};
  }
}

// What an answer other than the awaited one means: a stop, no answer in time, or a wrong one.
std::optional<TransferBreak> BreakFor(BootLoaderLink::Reply reply, SessionFailure timedOut,
                                      SessionFailure invalid) {
  switch (reply) {
    case BootLoaderLink::Reply::kOk:
      return std::nullopt;
    case BootLoaderLink::Reply::kStopped:
      return TransferBreak{SessionResult::kStopped, SessionFailure::kNone};
    case BootLoaderLink::Reply::kTimedOut:
      return TransferBreak{SessionResult::kFailed, timedOut};
    default:
      return TransferBreak{SessionResult::kFailed, invalid};
  }
}

TransferBreak Failed(SessionFailure failure) {
  return {SessionResult::kFailed, failure};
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

}  // namespace

void CBrisk_UpdateDlg::FinishSession() {
  BootLoaderLink(m_port, m_clock, m_session.m_bStopRequested)
      .SendClosingCommand(build_texts::kClosingCommand);
  m_port.Close();
  m_wnd.SetDlgItemText(ctl::kStatusLine, "");
  EnablePortButtons();
  ReturnPortToTestTool();
}

std::optional<TransferBreak> CBrisk_UpdateDlg::GreetBootLoader(BootLoaderLink& link) {
  // Let the line settle, forget what came before, and introduce ourselves.
  NotePhase(SessionPhase::kIdentification);
  link.Identify();
  NotePhase(SessionPhase::kVersion);

  // The version reply must be complete, carriage return included, 3000 ms after we spoke.
  std::string version;
  if (auto broken = BreakFor(link.AwaitVersion(version), SessionFailure::kNoResponse,
                             SessionFailure::kInvalidVersion)) {
    return broken;
  }
  m_wnd.SetDlgItemText(ctl::kBootLoaderLine, "Boot loader version  =  " + version);
  if (m_phaseListener) m_phaseListener->OnBootLoaderVersion(version);

  // The ready byte.
  NotePhase(SessionPhase::kReady);
  return BreakFor(link.AwaitReady(), SessionFailure::kNoReady, SessionFailure::kInvalidReady);
}

std::optional<TransferBreak> CBrisk_UpdateDlg::SendPages(BootLoaderLink& link, File& image,
                                                        std::uint16_t lastPage) {
  std::uint8_t page[kPageBytes];
  for (std::uint16_t n = 0; n < lastPage; ++n) {
    if (m_session.m_bStopRequested) return TransferBreak{SessionResult::kStopped};
    m_wnd.SetDlgItemText(ctl::kProgressLine, "Sending firmware page  " + std::to_string(n + 1) +
                                                 "  of  " + std::to_string(lastPage));
    if (n % 8 == 0) m_wnd.InvalidateAndUpdate();
    m_wnd.PostMessage(wm::kPaint, 0, 0);
    m_wnd.PumpMessage();
    if (!image.Seek(std::uint64_t{n} * kPageBytes) ||
        image.Read(page, kPageBytes) != static_cast<std::int64_t>(kPageBytes)) {
      return Failed(SessionFailure::kPageImageRead);
    }

    // The retry policy: a page answered "@" is sent again at once, up to kMaxTransmissions
    // sends in all; any other answer but "!" ends the transfer.
    const std::uint32_t address =
        static_cast<std::uint32_t>(n) * static_cast<std::uint32_t>(m_nPageSize);
    for (int resends = 0;; ++resends) {
      if (m_phaseListener) m_phaseListener->OnPage({n + 1, lastPage, resends, m_nRejects});
      link.SendPage(address, page);
      const BootLoaderLink::Reply answer = link.AwaitPageAnswer();
      if (answer == BootLoaderLink::Reply::kOk) break;
      if (answer != BootLoaderLink::Reply::kRejected) {
        return BreakFor(answer, SessionFailure::kNoResponse, SessionFailure::kInvalidReady);
      }
      ++m_nRejects;
      if (resends + 1 >= kMaxTransmissions) return Failed(SessionFailure::kInvalidReady);
    }
  }
  return std::nullopt;
}

void CBrisk_UpdateDlg::TransferFirmware() {
  WaitCursor waitCursor(m_wnd);

  // Every failure ends the same way: the port goes back, the status line and a box tell why.
  std::unique_ptr<File> file;
  auto breakOff = [&](const TransferBreak& broken) {
    if (file) {
      file->Close();
      file.reset();
    }
    if (broken.result == SessionResult::kStopped) m_session.m_bStopRequested = false;
    FinishSession();
    m_wnd.SetDlgItemText(ctl::kStatusLine, "Firmware update failed");
    EndSession(broken.result, broken.failure);
    ShowMessageBox(FailureHead(broken.result, broken.failure) + FailureDetails(),
                   std::string(kErrorCaption), mb::kIconExclamation);
  };

  if (!CheckFirmwareFile()) {
    // The check has told the user; the session still has to give its port back.
    FinishSession();
    EndSession(SessionResult::kFailed, SessionFailure::kFirmwareFile);
    return;
  }
  m_wnd.SetDlgItemText(ctl::kBootLoaderLine, "");
  m_wnd.SetDlgItemText(ctl::kProgressLine, "");
  m_wnd.SetDlgItemText(ctl::kStatusLine, "");

  m_nRejects = 0;
  BootLoaderLink link(m_port, m_clock, m_session.m_bStopRequested);
  if (const auto broken = GreetBootLoader(link)) return breakOff(*broken);

  file = m_files.Open(m_strTempFolder + kPageImageName, FileMode::kReadWriteExclusive);
  const std::optional<std::uint64_t> length = file ? file->GetLength() : std::nullopt;
  if (!file || !length || !file->Seek(0)) {
    if (file) file->Close();
    FinishSession();
    EndSession(SessionResult::kFailed, SessionFailure::kPageImageOpen);
    ShowMessageBox("Unable to open the temporary firmware file.               ",
                   std::string(kErrorCaption), mb::kOk);
    return;
  }
  const std::uint64_t pageCount = *length / kPageBytes;
  // An empty image has nothing to send, and a larger one than the page numbers reach would
  // wrap onto page 0: neither may touch the device.
  if (pageCount == 0) return breakOff(Failed(SessionFailure::kEmptyImage));
  if (pageCount > kMaxPages) return breakOff(Failed(SessionFailure::kTooManyPages));
  const auto lastPage = static_cast<std::uint16_t>(pageCount);

  if (const auto broken = SendPages(link, *file, lastPage)) return breakOff(*broken);

  // The end marker: an address of all ones with nothing behind it.
  NotePhase(SessionPhase::kEndMarker);
  // Success is reported only once all of it went out.
  if (!link.SendEndMarker()) return breakOff(Failed(SessionFailure::kEndMarker));
  file->Close();
  file.reset();
  // Only a number the port map keeps is worth remembering: a number given out for this run
  // would pick another adapter next time.
  const int usedPort = m_port.GetPortNumber();
  const bool remembered = !m_deviceMap.KeepsPort(usedPort) ||
                          m_profile.WriteProfileInt("Settings", "ComPort", usedPort);
  FinishSession();
  // The boot loader is still writing; the user keeps the handheld application running until
  // this box appears. The pause is announced before the success line shows, so whoever reads
  // that line already knows a stop can no longer harm the device.
  NotePhase(SessionPhase::kFinalPause);
  m_wnd.SetDlgItemText(ctl::kStatusLine, Product() + " firmware successfully updated");
  WaitMs(kFinalPauseMs);
  EndSession(SessionResult::kUpdated);
  ShowMessageBox("The " + Product() + " firmware has been successfully updated.     " +
                     build_texts::kSuccessNoteSuffix,
                 std::string("Firmware Update Complete"), mb::kIconInformation);
  if (!remembered) WarnSettingsNotSaved();
}

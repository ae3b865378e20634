#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "build_texts.h"
#include "firmware/firmware_limits.h"
#include "ui/brisk_update_dlg.h"

namespace {

// Breaks a time into the calendar parts of the PC's time zone: the one call that differs
// between systems.
std::optional<std::tm> LocalCalendarParts(std::time_t t) {
  std::tm parts{};
#ifdef _WIN32
  if (localtime_s(&parts, &t) != 0) return std::nullopt;
#else
  if (localtime_r(&t, &parts) == nullptr) return std::nullopt;
#endif
  return parts;
}

// "     (7-17-2018,  2:05:09 PM)": month-day-year, then a 12-hour clock whose midnight is 0.
std::string TimeStamp(const std::tm& parts) {
  char date[64];
  std::snprintf(date, sizeof date, "     (%d-%d-%d, ", parts.tm_mon + 1, parts.tm_mday,
                parts.tm_year + 1900);

  int hour = parts.tm_hour;
  const char* marker = "AM";
  if (hour >= 12) {
    marker = "PM";
    if (hour > 12) hour -= 12;
  }
  char time[64];
  std::snprintf(time, sizeof time, "%2d:%2d:%2d %s)", hour, parts.tm_min, parts.tm_sec, marker);
  // Minutes and seconds always show two digits; the hour keeps its blank.
  if (time[3] == ' ') time[3] = '0';
  if (time[6] == ' ') time[6] = '0';
  return std::string(date) + time;
}

}  // namespace

std::int32_t CBrisk_UpdateDlg::CheckFirmwareFile() {
  std::string stamp;
  std::int32_t result = 1;

  // The warning names the file; the reason is the firmware image's, not the port's: an image
  // the boot loader cannot take is refused here, before any port is opened.
  auto refuse = [&](const std::string& head) {
    ShowMessageBox(head + "     \n     " + m_strFirmwareFile + "     ",
                   std::string(build_texts::kProductText) + " Update", mb::kIconExclamation);
    m_wnd.EnableDlgItem(ctl::kBeginCancel, false);
    result = 0;
  };
  constexpr char kUnopenable[] = "Unable to open the firmware hex file:";
  // Only an image this check accepts may be sent: what an earlier check read goes.
  m_verifiedFirmware.reset();

  const std::optional<std::string> path = FirmwareImagePath(m_strFirmwareFile);
  std::unique_ptr<File> file = path ? m_files.Open(*path, FileMode::kReadExclusive) : nullptr;
  if (!file) {
    refuse(kUnopenable);
  } else {
    const std::optional<std::uint64_t> length = file->GetLength();
    if (!length) {
      refuse(kUnopenable);
    } else if (*length == 0) {
      refuse("The firmware hex file is empty; there is nothing to send:");
    } else if (*length > firmware_limits::kMaxImageBytes) {
      refuse(
          "The firmware hex file is larger than the boot loader can take (more than 65535 "
          "pages):");
    } else if (const std::optional<std::time_t> written = file->GetLastWriteTime()) {
      // A time that cannot be read or broken into parts leaves the stamp empty.
      if (const std::optional<std::tm> parts = LocalCalendarParts(*written)) {
        stamp = TimeStamp(*parts);
      }
    }
    if (result == 1 && m_firmwareTrust) {
      // The image is read once, whole (the length is bounded above), and the page image is
      // made from these bytes.
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*length));
      std::size_t got = 0;
      bool readError = false;
      while (got < bytes.size()) {
        const std::int64_t n =
            file->Read(bytes.data() + got, static_cast<std::uint32_t>(
                                               std::min<std::size_t>(bytes.size() - got, 1 << 20)));
        if (n <= 0) {
          readError = n < 0 || got != bytes.size();
          break;
        }
        got += static_cast<std::size_t>(n);
      }
      std::string refusal;
      if (readError) {
        refusal = "Unable to read the firmware file " + m_strFirmwareFile +
                  " whole (it changed or could not be read while it was checked).";
      } else {
        refusal = CheckFirmwareSignature(*path, std::move(bytes));
      }
      if (!refusal.empty()) {
        ShowMessageBox(refusal, std::string(build_texts::kProductText) + " Update",
                       mb::kIconExclamation);
        m_wnd.EnableDlgItem(ctl::kBeginCancel, false);
        result = 0;
        stamp.clear();
      }
    }
    file->Close();
  }

  m_wnd.SetDlgItemText(ctl::kFirmwareFileLine, "Firmware file  =  " + m_strFirmwareFile + stamp);
  DescribeCheckedFirmware();
  return result;
}

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "build_texts.h"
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
  const std::string path = m_strProgramFolder + m_strFirmwareFile;
  std::string stamp;
  std::int32_t result = 1;

  std::unique_ptr<File> file = m_files.Open(path, FileMode::kReadExclusive);
  if (!file) {
    m_wnd.MessageBox(
        "Unable to open the firmware hex file:     \n     " + m_strFirmwareFile + "     ",
        std::string(build_texts::kProductText) + " Update", mb::kIconExclamation);
    m_wnd.EnableDlgItem(ctl::kBeginCancel, false);
    result = 0;
  } else {
    // A time that cannot be read or broken into parts leaves the stamp empty.
    if (const std::optional<std::time_t> written = file->GetLastWriteTime()) {
      if (const std::optional<std::tm> parts = LocalCalendarParts(*written)) {
        stamp = TimeStamp(*parts);
      }
    }
    file->Close();
  }

  m_wnd.SetDlgItemText(ctl::kFirmwareFileLine, "Firmware file  =  " + m_strFirmwareFile + stamp);
  return result;
}

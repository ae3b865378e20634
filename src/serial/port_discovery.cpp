// Finding the installed serial ports and laying them out on the 22 port buttons.
#include <cstdio>
#include <string>
#include <vector>

#include "ui/brisk_update_dlg.h"

namespace {

// The device map gives value names of up to 500 characters and data of up to 50 bytes, each
// with room for the terminating zero.
constexpr std::size_t kValueNameCapacity = 501;
constexpr std::size_t kValueDataCapacity = 51;
constexpr long kInvalidHandle = 6;  // what the map answers when it is not open
constexpr int kHighestPort = 100;

const char kNoPortsMessage[] = "There are no serial ports installed on this computer.     ";

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares two texts as zero-terminated strings without regard to the case of ASCII letters.
bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  const char* p = a.c_str();
  const char* q = b.c_str();
  for (; *p != '\0' && *q != '\0'; ++p, ++q) {
    if (AsciiLower(*p) != AsciiLower(*q)) return false;
  }
  return *p == *q;
}

std::string PortName(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "COM%d", n);
  return text;
}

}  // namespace

void CBrisk_UpdateDlg::OnRefreshSerialPorts() {
  m_wnd.BeginWaitCursor();
  m_wnd.EnableDlgItem(ctl::kBeginCancel, false);

  const bool overridden = m_app.m_nPortOverride != -1;
  const int preferred = overridden ? static_cast<int>(m_app.m_nPortOverride)
                                   : m_profile.GetProfileInt("Settings", "ComPort", -1);

  FindInstalledPorts();
  if (m_deviceMap.LastSaveFailed()) WarnSettingsNotSaved();

  // What the system tells of each port without opening it (no permission, held by another
  // program): the button says it, and such a port is not preselected while another is usable.
  // All ports are looked at together: where the system is asked about every program's
  // devices, once for all ports costs what once for one does.
  std::array<std::string, ctl::kPortButtonCount> obstacles;
  {
    std::vector<int> listed;
    for (int i = 0; i < ctl::kPortButtonCount; ++i) {
      if (m_nPortTable[i] != -1) listed.push_back(m_nPortTable[i]);
    }
    const std::vector<std::string> found = m_deviceMap.PortObstacles(listed);
    std::size_t k = 0;
    for (int i = 0; i < ctl::kPortButtonCount; ++i) {
      if (m_nPortTable[i] == -1) continue;
      if (k < found.size()) obstacles[static_cast<std::size_t>(i)] = found[k];
      ++k;
    }
  }
  for (int i = 0; i < ctl::kPortButtonCount; ++i) {
    const int button = ctl::kFirstPortButton + i;
    if (m_nPortTable[i] == -1) {
      m_wnd.ShowDlgItem(button, false);
      m_wnd.EnableDlgItem(button, false);
      m_wnd.SetDlgItemDescription(button, "");
    } else {
      m_wnd.ShowDlgItem(button, true);
      m_wnd.EnableDlgItem(button, true);
      m_wnd.SetDlgItemText(button, PortName(m_nPortTable[i]));
      const std::string& obstacle = obstacles[static_cast<std::size_t>(i)];
      m_wnd.SetDlgItemDescription(
          button, obstacle.empty()
                      ? ""
                      : PortName(m_nPortTable[i]) + " cannot be used now (" + obstacle + ")");
    }
  }

  int choice = -1;  // the button index to check
  if (preferred != -1) {
    for (int i = 0; i < ctl::kPortButtonCount; ++i) {
      if (m_nPortTable[i] == preferred) {
        choice = i;
        break;
      }
    }
  }
  const bool named = choice != -1 && overridden;
  if (choice == -1 && m_nPortTable[0] != -1) choice = 0;
  // The remembered or lowest port, known to be unusable, gives way to the first usable one; a
  // port named with /C<n> is the user's own choice and stays.
  if (choice != -1 && !named && !obstacles[static_cast<std::size_t>(choice)].empty()) {
    for (int i = 0; i < ctl::kPortButtonCount; ++i) {
      if (m_nPortTable[i] != -1 && obstacles[static_cast<std::size_t>(i)].empty()) {
        choice = i;
        break;
      }
    }
  }
  const bool checked = choice != -1;
  m_wnd.CheckRadioButton(ctl::kFirstPortButton, ctl::kLastPortButton,
                         checked ? ctl::kFirstPortButton + choice : -1);

  if (checked && !m_strFirmwareFile.empty()) m_wnd.EnableDlgItem(ctl::kBeginCancel, true);

  m_wnd.SetDlgItemText(ctl::kFirmwareVersionLine, "Firmware version  =  " + m_strFirmwareVersion);
  m_wnd.SetDlgItemText(ctl::kBootLoaderLine, "");
  m_wnd.SetDlgItemText(ctl::kProgressLine, "");
  m_wnd.SetDlgItemText(ctl::kStatusLine, "");
  m_wnd.EndWaitCursor();
}

void CBrisk_UpdateDlg::FindInstalledPorts() {
  m_bPortInstalled.fill(0);
  m_nPortTable.fill(-1);
  int recognised = 0;

  if (!OpenSerialCommKey()) {
    m_hSerialCommKey = nullptr;
    ShowMessageBox(kNoPortsMessage, std::nullopt, mb::kOk | mb::kIconExclamation);
    return;
  }

  std::string name;
  std::string data;
  for (std::uint32_t index = 0;; ++index) {
    name.clear();
    data.clear();
    if (EnumSerialCommValue(index, name, data) != devmap::kSuccess) break;
    for (int n = 1; n <= kHighestPort; ++n) {
      if (EqualIgnoringCase(data, PortName(n))) {
        m_bPortInstalled[n - 1] = 1;
        ++recognised;
        break;
      }
    }
  }

  CloseSerialCommKey();

  if (recognised > 0) {
    int next = 0;
    for (int n = 1; n <= kHighestPort && next < ctl::kPortButtonCount; ++n) {
      if (m_bPortInstalled[n - 1]) m_nPortTable[next++] = n;
    }
  }
}

std::int32_t CBrisk_UpdateDlg::OpenSerialCommKey() {
  if (!m_deviceMap.Open()) {
    m_hSerialCommKey = nullptr;
    return 0;
  }
  m_hSerialCommKey = &m_deviceMap;
  return 1;
}

long CBrisk_UpdateDlg::EnumSerialCommValue(std::uint32_t index, std::string& name,
                                           std::string& data) {
  if (m_hSerialCommKey == nullptr) return kInvalidHandle;
  return m_hSerialCommKey->EnumValue(index, name, kValueNameCapacity, data, kValueDataCapacity);
}

void CBrisk_UpdateDlg::CloseSerialCommKey() {
  if (m_hSerialCommKey != nullptr) m_hSerialCommKey->Close();
  m_hSerialCommKey = nullptr;
}

void CBrisk_UpdateDlg::WarnSettingsNotSaved() {
  if (m_bSettingsWarningShown) return;
  m_bSettingsWarningShown = true;
  const std::string where = m_profile.Location();
  ShowMessageBox("Your settings could not be saved" + (where.empty() ? "" : " in " + where) +
                     ".     \nNew serial port numbers and the port of the last update will not "
                     "be remembered until the file can be written.",
                 std::nullopt, mb::kOk | mb::kIconExclamation);
}

// The tests' one way into the update dialog's private state: the fields a test sets up (a port
// table, a firmware file, a page size, a running timer, a shell) or checks (the lent port, the
// open device map, the step colour), under the names they have in the hub. The hub names this
// struct as its friend; only the tests and the fuzz targets include it (the test
// hub_fields_stay_inside fails when a front end, the composition root or a tool does). Where the
// hub has an operation or a question for it (UseFolders, AnnounceSessionsTo, FirmwareFile(),
// ...), a test uses that instead.
//
//   DialogAccess(*rig.dlg).m_nLentPort = 3;
//   EXPECT_EQ(DialogAccess(*rig.dlg).m_nPageSize, 256);
#pragma once

#include "ui/brisk_update_dlg.h"

struct DialogAccess {
  explicit DialogAccess(CBrisk_UpdateDlg& dlg)
      : m_port(dlg.m_port),
        m_strProgramFolder(dlg.m_strProgramFolder),
        m_strTempFolder(dlg.m_strTempFolder),
        m_strFirmwareVersion(dlg.m_strFirmwareVersion),
        m_strFirmwareFile(dlg.m_strFirmwareFile),
        m_strWaitPrompt(dlg.m_strWaitPrompt),
        m_nTimer(dlg.m_nTimer),
        m_hSerialCommKey(dlg.m_hSerialCommKey),
        m_bPortInstalled(dlg.m_bPortInstalled),
        m_nPortTable(dlg.m_nPortTable),
        m_nPageSize(dlg.m_nPageSize),
        m_crStepColor(dlg.m_crStepColor),
        m_nLentPort(dlg.m_nLentPort),
        m_phaseListener(dlg.m_phaseListener),
        m_shell(dlg.m_shell) {}

  CRS232& m_port;
  std::string& m_strProgramFolder;
  std::string& m_strTempFolder;
  std::string& m_strFirmwareVersion;
  std::string& m_strFirmwareFile;
  std::string& m_strWaitPrompt;
  std::uintptr_t& m_nTimer;
  SerialDeviceMap*& m_hSerialCommKey;
  std::array<std::int32_t, 100>& m_bPortInstalled;
  std::array<std::int32_t, ctl::kPortButtonCount>& m_nPortTable;
  std::int32_t& m_nPageSize;
  Colour& m_crStepColor;
  std::int32_t& m_nLentPort;
  SessionListener*& m_phaseListener;
  Shell*& m_shell;
};

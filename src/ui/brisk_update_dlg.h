// The update dialog: the hub of the program. Its operations live in the folders of their
// subsystems (engine/, firmware/, serial/, ui/); its window is reached only through the
// DialogWindow seam, and the platform only through the services it is given.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/brisk_update_app.h"
#include "engine/session_events.h"
#include "engine/session_state.h"
#include "firmware/firmware_trust.h"
#include "platform/clock.h"
#include "platform/comm_api.h"
#include "platform/dialog_window.h"
#include "platform/file_system.h"
#include "platform/profile.h"
#include "platform/serial_device_map.h"
#include "platform/shell.h"
#include "platform/top_level_windows.h"
#include "serial/crs232.h"
#include "ui/dialog_ids.h"

class BootLoaderLink;

// How a transfer broke off (engine/transfer.cpp): stopped, or failed and why.
struct TransferBreak {
  SessionResult result = SessionResult::kFailed;
  SessionFailure failure = SessionFailure::kNone;
};

struct DialogServices {
  Clock& clock;
  CommApi& comm;
  DialogWindow& window;
  TopLevelWindows& topWindows;
  Profile& profile;
  SerialDeviceMap& deviceMap;
  FileSystem& files;
  Shell* shell = nullptr;  // optional: no links without it
};

// The bold font of the coloured lines, described; the window realises it.
struct FontSpec {
  std::string face;
  int tenthsOfPoint = 0;
  int weight = 0;
};

using Colour = std::uint32_t;  // 0x00BBGGRR
constexpr Colour Rgb(unsigned r, unsigned g, unsigned b) {
  return r | (g << 8) | (b << 16);
}

// How a control is drawn, as the dialog's colour handler decides it: with the bold font or the
// dialog's own, a text colour of its own or the usual one, a transparent background or not.
struct CtlColor {
  bool boldFont = false;
  bool textColour = false;
  Colour colour = 0;
  bool transparent = false;
  bool operator==(const CtlColor&) const = default;
};

class CBrisk_UpdateDlg {
 public:
  CBrisk_UpdateDlg(CBrisk_UpdateApp& app, const DialogServices& services);
  virtual ~CBrisk_UpdateDlg();
  CBrisk_UpdateDlg(const CBrisk_UpdateDlg&) = delete;
  CBrisk_UpdateDlg& operator=(const CBrisk_UpdateDlg&) = delete;

  // The message map. Every window must deliver every message and command through here (a
  // button, a key, the close box, a menu item, a message from the queue alike), never call a
  // handler itself: this is where a command the session has disabled is refused.
  std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
  // Whether WindowProc carries out this command (WM_COMMAND or WM_SYSCOMMAND) now: not while
  // its button or system menu item is disabled.
  bool AcceptsCommand(unsigned message, std::uintptr_t wParam) const;

  // ---- Opening and closing (ui/) ----
  int OnInitDialog();
  void OnOK() {}
  void OnDone();
  void OnDestroy();
  void OnContactInformation();
  void OnSysCommand(unsigned id);
  // The font and colour of control `id` as the dialog's state has it now.
  CtlColor OnCtlColor(int id) const;

  // ---- Update session controller (engine/session.cpp) ----
  void OnBeginUpdate();
  void StartOrCancelUpdate();
  void CancelSession();
  void OnTimer(std::uintptr_t timerId);
  std::intptr_t OnBootRequest(std::uintptr_t wParam, std::intptr_t lParam);
  std::intptr_t OnPreparationFailed(std::uintptr_t wParam, std::intptr_t lParam);
  std::intptr_t OnCancelRequest(std::uintptr_t wParam, std::intptr_t lParam);

  // ---- Device wake-up and preparation (engine/prepare_device.cpp) ----
  void PrepareDevice();

  // ---- Boot loader transfer (engine/transfer.cpp) ----
  void TransferFirmware();
  void FinishSession();

  // ---- Firmware files (firmware/) ----
  void LoadFirmwareDescription();
  std::int32_t BuildPageImage(std::string firmwareFile);
  void RemovePageImage();
  std::int32_t CheckFirmwareFile();
  // The program folder followed by `name`, when that leads to a file inside the program
  // folder; nothing when it leads out of it or to nothing at all.
  std::optional<std::string> FirmwareImagePath(const std::string& name) const;

  // ---- Serial link (serial/) ----
  void RequestPortFromTestTool(int port);
  void ReturnPortToTestTool();
  void OnRefreshSerialPorts();
  void FindInstalledPorts();
  std::int32_t OpenSerialCommKey();
  long EnumSerialCommValue(std::uint32_t index, std::string& name, std::string& data);
  void CloseSerialCommKey();

  // ---- What a front end asks of the dialog ----
  // The session's state: the one handle a front end holds (engine/session_state.h).
  SessionState& Session() { return m_session; }
  const SessionState& Session() const { return m_session; }
  // The ports the port buttons offer, in the buttons' order.
  std::vector<int> OfferedPorts() const;
  // The port of the checked port button, or -1 when none is checked.
  int CheckedPort() const;
  // Whether a usable firmware file was found (the description names one that is there).
  bool HasFirmware() const { return !m_strFirmwareFile.empty(); }
  const std::string& ProgramFolder() const { return m_strProgramFolder; }
  // The firmware's version and file as the description names them.
  const std::string& FirmwareVersion() const { return m_strFirmwareVersion; }
  const std::string& FirmwareFile() const { return m_strFirmwareFile; }
  // The image the last firmware check accepted (its bytes, SHA-256 and signer); nothing when
  // none was accepted or no signatures are checked.
  const std::optional<VerifiedFirmware>& CheckedFirmware() const { return m_verifiedFirmware; }
  // The keys and the pinned SHA-256 the firmware check holds images to; nullptr: none.
  void TrustFirmwareBy(const FirmwareTrust* trust) { m_firmwareTrust = trust; }
  // The folders the dialog works in, handed over before it opens: the program folder holds the
  // firmware description and its image, the temporary folder the page image. File names are
  // joined to them as they stand, so each ends in a separator (or is empty).
  void UseFolders(std::string programFolder, std::string tempFolder) {
    m_strProgramFolder = std::move(programFolder);
    m_strTempFolder = std::move(tempFolder);
  }
  // Who is told of what each session does (engine/session_events.h): phases, pages, message
  // boxes, the outcome. One listener or none (nullptr); a front end with several hands them a
  // fan-out.
  void AnnounceSessionsTo(SessionListener* listener) { m_phaseListener = listener; }
  // The bold font of the coloured lines, for the window to realise.
  const FontSpec& BoldFont() const { return m_fontBold; }

  // ---- Shared helpers ----
  void EnablePortButtons();
  void WaitMs(std::uint32_t ms) { ::WaitMs(m_clock, ms); }

  // ---- Members, in their declaration order (the dialog's state) ----
 private:
  // All of it is private: the composition root hands over what it sets up through the
  // operations above (UseFolders, AnnounceSessionsTo, TrustFirmwareBy, DialogServices), a front
  // end reads Session() and the questions above. The tests reach the fields through their one
  // rig, tests/support/dialog_access.h.
  friend struct DialogAccess;
  // The session's state is a part of the hub: at a signal it closes the port (EndForSignal).
  friend class SessionState;

  CRS232 m_port;
  std::string m_strProgramFolder;
  std::string m_strTempFolder;
  std::string m_strFirmwareVersion;
  std::string m_strFirmwareFile;
  std::string m_strWaitPrompt;
  FontSpec m_fontBold;
  std::uintptr_t m_nTimer = 0;
  int m_bmpLogo = 0;
  int m_hLogo = 0;
  SerialDeviceMap* m_hSerialCommKey = nullptr;  // the open device map during a refresh
  std::array<std::int32_t, 100> m_bPortInstalled{};
  std::array<std::int32_t, ctl::kPortButtonCount> m_nPortTable{};
  std::uint32_t m_dwBlinkTick = 0;
  std::int32_t m_bBlinkShown = 0;
  std::int32_t m_nPageSize = 0;
  Colour m_crStepColor = 0;
  std::int32_t m_nLentPort = -1;
  int m_hIcon = 0;

  // Told of what each session does (AnnounceSessionsTo); nullptr: no one.
  SessionListener* m_phaseListener = nullptr;
  // Optional: no links in the About box without it.
  Shell* m_shell;

  // Our additions: whether the page image is being written. The timer leaves the port alone
  // meanwhile, and a failed build keeps a boot request from starting a transfer.
  bool m_bBuildingPageImage = false;
  bool m_bPageImageFailed = false;

  // ---- Further additions, one block per subsystem (keep each to its own block) ----
  // engine/:
  // The session's flags (waiting, boot request, stop request, the way the next cancel ends it)
  // and how the last session ended: the handle a front end holds, through Session().
  SessionState m_session;
  void NotePhase(SessionPhase phase) {
    if (m_phaseListener) m_phaseListener->OnPhase(phase);
  }
  // Ends the session: keeps its outcome in m_session and announces the outcome and the end to
  // the listener.
  void EndSession(SessionResult result, SessionFailure failure = SessionFailure::kNone);
  // "@" answers in the running transfer, for the page events.
  int m_nRejects = 0;
  // The steps of TransferFirmware: each says how the transfer broke off, or nothing when it
  // goes on.
  // The identification, the version reply and the ready byte.
  std::optional<TransferBreak> GreetBootLoader(BootLoaderLink& link);
  // Pages 1 to `lastPage` of the page image, each until the boot loader accepts it.
  std::optional<TransferBreak> SendPages(BootLoaderLink& link, File& image,
                                         std::uint16_t lastPage);
  // Every message box of the dialog goes through here: announced, then shown.
  int ShowMessageBox(const std::string& text, const std::optional<std::string>& caption,
                     unsigned style);

 public:
  // firmware/:
  // The description file as it was read: its size, last-write time and first bytes. "Begin
  // Update" reads the file again when it changed since, so the version on the screen is always
  // the one of the image that is sent.
  struct DescriptionSnapshot {
    std::optional<std::uint64_t> size;
    std::optional<std::time_t> written;
    std::string content;
    bool operator==(const DescriptionSnapshot&) const = default;
  };

 private:
  std::optional<DescriptionSnapshot> m_descriptionRead;  // nothing: not read (or unreadable)
  // True when the description file read before is no longer the same (replaced, edited, gone).
  bool FirmwareDescriptionChanged();
  // Reads the description again when it changed; false when it is no longer usable (the
  // reading has told the user and disabled "Begin Update").
  bool ReloadChangedFirmwareDescription();
  // Signatures and the pinned SHA-256 (firmware/firmware_trust.h); nullptr: none are checked.
  const FirmwareTrust* m_firmwareTrust = nullptr;
  // The image the last successful check read, kept for the page image; emptied by a failed one.
  std::optional<VerifiedFirmware> m_verifiedFirmware;
  // Checks the image at `path`, read into `bytes`, against m_firmwareTrust; "" when it may be
  // used (m_verifiedFirmware then holds it), otherwise the refusal's text.
  std::string CheckFirmwareSignature(const std::string& path, std::vector<std::uint8_t> bytes);
  // The firmware lines' description (tool tip, screen reader): the accepted image's SHA-256 and
  // signer, or nothing.
  void DescribeCheckedFirmware();
  // "Firmware <file>: SHA-256 ..., signed by ..." for the About dialog; "" when none was
  // accepted.
  std::string CheckedFirmwareText() const;
  std::int32_t BuildPageImageFromVerified(const std::string& firmwareFile,
                                          const std::string& target, std::uint32_t pageSize);

  // serial/:
  // Tells the user, once in the dialog's life, that the settings file cannot be written, so
  // new port numbers and the port of the last update are not remembered.
  void WarnSettingsNotSaved();
  bool m_bSettingsWarningShown = false;

  // app/ and front ends:

  // The services the dialog reaches the platform through.
  CBrisk_UpdateApp& m_app;
  Clock& m_clock;
  DialogWindow& m_wnd;
  TopLevelWindows& m_topWindows;
  Profile& m_profile;
  SerialDeviceMap& m_deviceMap;
  FileSystem& m_files;
};

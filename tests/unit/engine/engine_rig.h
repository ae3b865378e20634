// A whole update dialog ready for one session against the device model, in virtual time, and
// the host's writes read back as the boot loader exchange they make up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "build_texts.h"
#include "support/dialog_access.h"
#include "support/dialog_rig.h"

namespace engine_test {

inline constexpr int kPort = 3;
inline constexpr char kIdentification[] = "&%*-TQ-PHH-VT36-2.00";
inline const std::string kProduct = build_texts::kProductText;
inline constexpr char kFirmwareName[] = "VT36_base.bin";

// A firmware image of whole pages whose bytes differ from page to page.
inline std::vector<std::uint8_t> PatternImage(std::size_t pages) {
  std::vector<std::uint8_t> image(pages * 256);
  for (std::size_t i = 0; i < image.size(); ++i) {
    image[i] = static_cast<std::uint8_t>(i * 7 + i / 256 + 1);
  }
  return image;
}

// The serial test tool: a window that lets go of the port when it is asked to.
class ReleasingTestTool : public ScriptedTopLevelWindows {
 public:
  explicit ReleasingTestTool(SimulatedLine& line, bool releases = true)
      : line_(line), releases_(releases) {
    windows.push_back({"Quorvane Serial Test Program - COM3", true});
  }
  bool PostMessage(WindowRef w, unsigned message, std::uintptr_t wParam,
                   std::intptr_t lParam) override {
    if (releases_ && message == wm::kApp + 101 && wParam == 1001) {
      line_.HoldPort(static_cast<int>(lParam), false);
    }
    return ScriptedTopLevelWindows::PostMessage(w, message, wParam, lParam);
  }

 private:
  SimulatedLine& line_;
  bool releases_;
};

struct PageTransmission {
  std::uint32_t address = 0;
  std::vector<std::uint8_t> data;
  std::uint8_t checksum = 0;
  std::uint64_t lastAddressUs = 0;  // host write times
  std::uint64_t dataUs = 0;
  std::uint64_t checksumUs = 0;
  std::vector<std::vector<std::uint8_t>> calls;  // the six write calls as made
};

struct Exchange {
  bool identified = false;
  std::uint64_t identificationUs = 0;
  std::vector<PageTransmission> pages;  // every transmission, resends included
  bool endMarker = false;
  std::uint64_t endMarkerUs = 0;  // the last 0xFF write
  int pollsBeforeIdentification = 0;
  std::vector<std::uint64_t> pollUs;  // every poll byte write
};

// Reads the host's write calls: polls, the identification, pages and the end marker.
inline Exchange ReadExchange(const std::vector<SimulatedLine::WriteCall>& writes) {
  Exchange ex;
  std::size_t i = 0;
  for (; i < writes.size(); ++i) {
    const auto& w = writes[i];
    if (w.bytes == std::vector<std::uint8_t>{0xC0}) {
      ex.pollUs.push_back(w.atUs);
      if (!ex.identified) ++ex.pollsBeforeIdentification;
    }
    if (std::string(w.bytes.begin(), w.bytes.end()) == kIdentification) {
      ex.identified = true;
      ex.identificationUs = w.atUs;
      ++i;
      break;
    }
  }
  if (!ex.identified) return ex;
  while (i + 6 <= writes.size() && writes[i + 4].bytes.size() == 256) {
    PageTransmission p;
    for (int k = 0; k < 4; ++k) p.address = (p.address << 8) | writes[i + k].bytes.at(0);
    p.lastAddressUs = writes[i + 3].atUs;
    p.data = writes[i + 4].bytes;
    p.dataUs = writes[i + 4].atUs;
    p.checksum = writes[i + 5].bytes.at(0);
    p.checksumUs = writes[i + 5].atUs;
    for (int k = 0; k < 6; ++k) p.calls.push_back(writes[i + k].bytes);
    ex.pages.push_back(std::move(p));
    i += 6;
  }
  if (i + 4 <= writes.size()) {
    bool marker = true;
    for (int k = 0; k < 4; ++k)
      marker = marker && writes[i + k].bytes == std::vector<std::uint8_t>{0xFF};
    ex.endMarker = marker;
    if (marker) ex.endMarkerUs = writes[i + 3].atUs;
  }
  return ex;
}

// The failure details every failure box ends with.
inline std::string FailureDetails() {
  return std::string("\n\nFirmware update terminated.\n\n") +
         "If some of the hex file was transferred, the firmware in the " + kProduct +
         " may be corrupt.     \n\nYou should retry the firmware update procedure.\n\n"
         "If you continue to have problems, contact Quorvane Systems for support.\n" +
         "     Office hours " + build_texts::kOfficeHours + "\n" + "     " +
         build_texts::kSupportPhone + "\n" + "     " + build_texts::kSupportEmail + "\n" + "     " +
         build_texts::kWebAddress + "\n\n";
}

// One dialog with ports 1, 3 and 7 behind its first three buttons, COM3 chosen and present on
// the line, and a firmware image in its program folder.
class EngineRig {
 public:
  explicit EngineRig(FaultPlan plan = {}, std::vector<std::uint8_t> image = PatternImage(2))
      : rig(std::move(plan)), image_(std::move(image)) {
    rig.line.AddPort(kPort);
    Setup(*rig.dlg);
  }

  // Rebuilds the dialog over other top-level windows (a serial test tool).
  void UseTopWindows(TopLevelWindows& windows) {
    rig.dlg = std::make_unique<CBrisk_UpdateDlg>(
        rig.app, DialogServices{rig.clock, rig.line, rig.window, windows, rig.profile,
                                rig.deviceMap, rig.files, nullptr});
    rig.dlg->UseFolders(rig.programDir.folder(), rig.tempDir.folder());
    Setup(*rig.dlg);
  }

  // Rebuilds the dialog over comm calls that stand in front of the line (a wire trace).
  void UseComm(CommApi& comm) {
    rig.dlg = std::make_unique<CBrisk_UpdateDlg>(
        rig.app, DialogServices{rig.clock, comm, rig.window, rig.topWindows, rig.profile,
                                rig.deviceMap, rig.files, nullptr});
    rig.dlg->UseFolders(rig.programDir.folder(), rig.tempDir.folder());
    Setup(*rig.dlg);
  }

  CBrisk_UpdateDlg& dlg() { return *rig.dlg; }
  RecordingWindow& window() { return rig.window; }

  // A click of the Begin/Cancel button, handled at once.
  void Press() {
    rig.window.PostMessage(wm::kCommand, ctl::kBeginCancel, 0);
    while (rig.window.queuedMessages() > 0) rig.window.DispatchOne();
  }
  bool RunUntilWaiting(std::uint32_t timeoutMs = 10000) {
    return rig.window.RunUntil([&] { return dlg().Session().IsWaiting(); }, timeoutMs);
  }
  // Runs the host's loop until the session is over, whatever its end.
  bool RunUntilIdle(std::uint32_t timeoutMs = 600000) {
    return rig.window.RunUntil(
        [&] {
          return !dlg().Session().IsWaiting() &&
                 dlg().Session().Result() != std::nullopt;
        },
        timeoutMs);
  }
  // Press, then run to the end of the session.
  bool RunSession() {
    Press();
    return RunUntilIdle();
  }
  Exchange ReadExchange() const { return engine_test::ReadExchange(rig.line.Writes()); }
  const std::vector<std::uint8_t>& image() const { return image_; }

  DialogRig rig;

 private:
  void Setup(CBrisk_UpdateDlg& d) {
    DialogAccess hub(d);
    hub.m_nPortTable.fill(-1);
    hub.m_nPortTable[0] = 1;
    hub.m_nPortTable[1] = kPort;
    hub.m_nPortTable[2] = 7;
    rig.window.CheckRadioButton(ctl::kFirstPortButton, ctl::kLastPortButton,
                                ctl::kFirstPortButton + 1);
    rig.window.SetDlgItemText(ctl::kBeginCancel, "Begin Update");
    rig.programDir.Write(kFirmwareName, image_);
    hub.m_strFirmwareFile = kFirmwareName;
    hub.m_nTimer = rig.window.SetTimer(kUpdateTimerId, kUpdateTimerPeriodMs);
  }

  std::vector<std::uint8_t> image_;
};

}  // namespace engine_test

/*
 * Crosses a table of faults with the phases of a firmware update session and plays each resulting
 * cell, with and without a lent port. RunCell() turns a cell's fault into a device plan and host
 * hooks, builds a fresh dialog over a simulated line on a virtual clock, presses the button and
 * pumps messages until a result stands. The dialog's comm calls pass through a wrapper whose hooks
 * can request a stop or refuse a write at a chosen point. CheckInvariants() then holds the rig's
 * end state against the outcome in the table and collects each mismatch as text. Hooks must be
 * armed before the button is pressed.
 */
#include "support/fault_matrix.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "build_texts.h"
#include "support/dialog_access.h"
#include "support/dialog_rig.h"
#include "unit/engine/engine_rig.h"
#include "unit/firmware/faulty_files.h"

namespace fault_matrix {
namespace {

using engine_test::kPort;
using DialogOutcome = SessionResult;

// The comm calls of the simulated line, with a look at every write and read on the way.
class WatchedComm : public CommApi {
 public:
  // Keeps a reference, so the wrapped line has to outlive this object.
  explicit WatchedComm(CommApi& inner) : inner_(inner) {}
  // Runs after the inner write has succeeded, so whatever the hook does takes effect once the
  // bytes are already on the line.
  std::function<void(const std::uint8_t*, std::uint32_t)> onWrite;
  // Runs with the bytes really read; a poll that returns nothing is not reported.
  std::function<void(const std::uint8_t*, std::uint32_t)> onRead;
  // Returns true for a write the line refuses (nothing is sent).
  std::function<bool(const std::uint8_t*, std::uint32_t)> refuseWrite;

  CommHandle CreateFile(const std::string& name) override { return inner_.CreateFile(name); }
  bool SetupComm(CommHandle h, std::uint32_t in, std::uint32_t out) override {
    return inner_.SetupComm(h, in, out);
  }
  bool SetCommTimeouts(CommHandle h, const CommTimeouts& t) override {
    return inner_.SetCommTimeouts(h, t);
  }
  bool SetCommState(CommHandle h, const Dcb& dcb) override { return inner_.SetCommState(h, dcb); }
  bool SetCommMask(CommHandle h, std::uint32_t mask) override {
    return inner_.SetCommMask(h, mask);
  }
  bool WriteFile(CommHandle h, const std::uint8_t* data, std::uint32_t count,
                 std::uint32_t* written) override {
    // The refusal is decided before the inner call, so refused bytes never reach the simulated
    // line or its record of writes, and onWrite does not see them either.
    if (refuseWrite && refuseWrite(data, count)) {
      if (written) *written = 0;
      return false;
    }
    const bool ok = inner_.WriteFile(h, data, count, written);
    if (ok && onWrite) onWrite(data, count);
    return ok;
  }
  bool ClearCommError(CommHandle h, std::uint32_t* inQueue) override {
    return inner_.ClearCommError(h, inQueue);
  }
  bool ReadFile(CommHandle h, std::uint8_t* buffer, std::uint32_t count,
                std::uint32_t* read) override {
    const bool ok = inner_.ReadFile(h, buffer, count, read);
    if (ok && read && *read > 0 && onRead) onRead(buffer, *read);
    return ok;
  }
  bool PurgeComm(CommHandle h, std::uint32_t flags) override { return inner_.PurgeComm(h, flags); }
  bool EscapeCommFunction(CommHandle h, std::uint32_t f) override {
    return inner_.EscapeCommFunction(h, f);
  }
  bool CloseHandle(CommHandle h) override { return inner_.CloseHandle(h); }
  void WaitForInput(CommHandle h, std::uint32_t timeoutMs) override {
    inner_.WaitForInput(h, timeoutMs);
  }

 private:
  CommApi& inner_;
};

// Zero-based index of the page a phase stands for, or -1 when the phase is not about a page.
// Callers that count from one add 1 themselves.
int PageOf(Phase phase) {
  switch (phase) {
    case Phase::kFirstPage:
      return 0;
    case Phase::kMiddlePage:
      return kPages / 2;
    case Phase::kLastPage:
      return kPages - 1;
    default:
      return -1;
  }
}

std::string Product() {
  return build_texts::kProductText;
}

// The box each outcome ends with, or nothing for a cancel.
std::optional<RecordedBox> ExpectedBox(Outcome outcome) {
  const std::string details = engine_test::FailureDetails();
  const std::optional<std::string> error("Firmware Update Error");
  // Failure boxes share caption and icon and end with the same details; only the sentence in front
  // differs. The trailing spaces in the sentences count, since the text is compared exactly.
  auto failure = [&](const std::string& head) {
    return RecordedBox{head + details, error, mb::kIconExclamation, 0};
  };
  switch (outcome) {
    case Outcome::kSuccess:
      return RecordedBox{"The " + Product() + " firmware has been successfully updated.     " +
                             build_texts::kSuccessNoteSuffix,
                         std::string("Firmware Update Complete"), mb::kIconInformation, 0};
    case Outcome::kNoResponse:
      return failure("No response from the " + Product() + ".     ");
    case Outcome::kInvalidVersion:
      return failure("Invalid version response from the " + Product() + ".     ");
    case Outcome::kNoReady:
      return failure("No ready response from the " + Product() + ".     ");
    case Outcome::kInvalidReady:
      return failure("Invalid ready response from the " + Product() + ".     ");
    case Outcome::kStopped:
      return failure("The firmware update was stopped by the user; the " + Product() +
                     " may hold incomplete firmware.     ");
    case Outcome::kReadError:
      return failure("Unable to read the temporary firmware file; the transfer to the " +
                     Product() + " was broken off.     ");
    case Outcome::kPortUnavailable:
      // Built without the helper because this box carries no failure details after its sentence.
      return RecordedBox{"Unable to open serial port COM" + std::to_string(kPort) + "     ", error,
                         mb::kIconExclamation, 0};
    case Outcome::kCancelled:
      return std::nullopt;
    // With an empty head the expected text is just the details, and CheckInvariants() compares it
    // with the end of the box instead of the whole text.
    case Outcome::kWriteFailed:
      return failure("");  // only the details are checked
  }
  return std::nullopt;
}

// Cancelling and failing to open the port both leave the status line empty; the remaining outcomes
// apart from success share one failure text.
std::string StatusAfter(Outcome outcome) {
  switch (outcome) {
    case Outcome::kSuccess:
      return Product() + " firmware successfully updated";
    case Outcome::kCancelled:
    case Outcome::kPortUnavailable:
      return "";
    default:
      return "Firmware update failed";
  }
}

// The session's own result is coarser than the table: the outcomes that fall to the default all
// come back as kFailed, so the box text is what tells them apart.
DialogOutcome DialogOutcomeFor(Outcome outcome) {
  switch (outcome) {
    case Outcome::kSuccess:
      return DialogOutcome::kUpdated;
    case Outcome::kCancelled:
      return DialogOutcome::kCancelled;
    case Outcome::kPortUnavailable:
      return DialogOutcome::kNotStarted;
    case Outcome::kStopped:
      return DialogOutcome::kStopped;
    default:
      return DialogOutcome::kFailed;
  }
}

using P = Phase;
// Faults() copies this vector at its first call, so that call has to come after this file's
// globals are initialised.
const std::vector<P> kPagePhases = {P::kFirstPage, P::kMiddlePage, P::kLastPage};
// Adapts an edit that needs no page to the two-argument form RunCell() calls. It takes a plain
// function pointer, so the lambdas in the table cannot capture anything.
auto Plan(void (*edit)(FaultPlan&)) {
  return [edit](FaultPlan& p, int) { edit(p); };
}
// Like Plan(), but hands on the page index of the cell's phase. Use it just for rows with page
// phases, since other phases would pass -1.
auto PagePlan(void (*edit)(FaultPlan&, int)) {
  return [edit](FaultPlan& p, int page) { edit(p, page); };
}
// For faults that come from the host side alone, where the device behaves normally.
void NoPlan(FaultPlan&, int) {}

// A row lists its name, phases, expected outcome, device plan, host act and pendingMend text; the
// last two may be left out. A name may appear in several rows, as StopRequest does, as long as the
// phases don't overlap, because the cell name is built from phase and fault name. The table is a
// function-local static because cells keep pointers to its rows.
const std::vector<Fault>& Faults() {
  static const std::vector<Fault> faults = {
      // Wake-up.
      {"ChatterAfterTheModeCommand", {P::kWakeUp}, Outcome::kSuccess, Plan([](FaultPlan& p) {
         p.floodDuringWakeUpMs = 300;
       })},
      {"ChatterLongerThanTheDrainLimit", {P::kWakeUp}, Outcome::kSuccess, Plan([](FaultPlan& p) {
         p.floodDuringWakeUpMs = 8000;
       })},
      {"PortHeldByAnotherProgram",
       {P::kWakeUp},
       Outcome::kPortUnavailable,
       NoPlan,
       HostAct::kPortHeld},
      // Waiting for the boot request.
      {"NoBootRequestUntilCancelled",
       {P::kWaiting},
       Outcome::kCancelled,
       Plan([](FaultPlan& p) { p.silentBootRequest = true; }),
       HostAct::kCancelWhileWaiting},
      {"BootRequestAfterFourPolls", {P::kWaiting}, Outcome::kSuccess, Plan([](FaultPlan& p) {
         p.pollsBeforeBootRequest = 4;
       })},
      {"NoiseBeforeTheBootRequest", {P::kWaiting}, Outcome::kSuccess, Plan([](FaultPlan& p) {
         // The noise includes bytes that mean something later in the session: '@' is a reject and
         // 0x0D ends the version reply. Here they must have no effect.
         p.noiseBeforeBootRequest = {0x00, 0xC0, 0xFF, '!', '@', 0x0D};
       })},
      // Identification.
      {"NoVersionReply", {P::kIdentification}, Outcome::kNoResponse, Plan([](FaultPlan& p) {
         p.silentVersion = true;
       })},
      {"StopRequest",
       {P::kIdentification, P::kVersion, P::kReady},
       Outcome::kStopped,
       NoPlan,
       HostAct::kStopRequest},
      // Version reply.
      {"OtherVersion", {P::kVersion}, Outcome::kInvalidVersion, Plan([](FaultPlan& p) {
         // Twelve characters long; the next two rows cut the text to eleven and stretch it to
         // thirteen.
         p.versionText = "TQ-PH36-2.01";
       })},
      {"ElevenCharacters", {P::kVersion}, Outcome::kInvalidVersion, Plan([](FaultPlan& p) {
         p.versionText = "TQ-PH36-2.0";
       })},
      {"ThirteenCharacters", {P::kVersion}, Outcome::kInvalidVersion, Plan([](FaultPlan& p) {
         p.versionText = "TQ-PH36-2.001";
       })},
      {"FarTooLong", {P::kVersion}, Outcome::kInvalidVersion, Plan([](FaultPlan& p) {
         p.versionText = std::string(300, 'X');
       })},
      {"EmptyReply", {P::kVersion}, Outcome::kInvalidVersion, Plan([](FaultPlan& p) {
         p.versionText = "";
       })},
      {"LineFeedBeforeCr", {P::kVersion}, Outcome::kInvalidVersion, Plan([](FaultPlan& p) {
         p.lineFeedBeforeCr = true;
       })},
      {"ReplyLateButInTime", {P::kVersion}, Outcome::kSuccess, Plan([](FaultPlan& p) {
         // Together with the next row this brackets the reply limit: 2900 ms must still succeed
         // and 3100 ms must end as no response. Changing the host's limit means moving both
         // values.
         p.versionDelayMs = 2900;
       })},
      {"ReplyTooLate", {P::kVersion}, Outcome::kNoResponse, Plan([](FaultPlan& p) {
         p.versionDelayMs = 3100;
       })},
      {"CarriageReturnTooLate", {P::kVersion}, Outcome::kNoResponse, Plan([](FaultPlan& p) {
         // The characters arrive slowly instead of starting late, and the expected result is no
         // response, not an invalid version.
         p.versionCharGapMs = 250;
       })},
      // Ready byte.
      {"NoReadyByte", {P::kReady}, Outcome::kNoReady, Plan([](FaultPlan& p) {
         p.silentReady = true;
       })},
      {"ReadyLateButInTime", {P::kReady}, Outcome::kSuccess, Plan([](FaultPlan& p) {
         // Brackets the ready limit with the next row: 1900 ms is in time, 2100 ms is not.
         p.readyDelayMs = 1900;
       })},
      {"ReadyTooLate", {P::kReady}, Outcome::kNoReady, Plan([](FaultPlan& p) {
         p.readyDelayMs = 2100;
       })},
      {"RejectInPlaceOfReady", {P::kReady}, Outcome::kInvalidReady, Plan([](FaultPlan& p) {
         p.readyByte = '@';
       })},
      {"OtherByteInPlaceOfReady", {P::kReady}, Outcome::kInvalidReady, Plan([](FaultPlan& p) {
         p.readyByte = 0x00;
       })},
      {"LineFeedAfterCr", {P::kReady}, Outcome::kInvalidReady, Plan([](FaultPlan& p) {
         // The extra byte arrives where the ready byte is due, hence an invalid ready response,
         // whereas a line feed before the carriage return spoils the version itself.
         p.lineFeedAfterCr = true;
       })},
      // Pages.
      {"RejectedFourTimes", kPagePhases, Outcome::kSuccess, PagePlan([](FaultPlan& p, int page) {
         // Four rejects leave room for a fifth transmission, which is accepted. The next row
         // rejects that one too and the session must fail, so the two rows pin the limit at five
         // attempts per page.
         p.rejectPage = page;
         p.rejectCount = 4;
       })},
      {"RejectedFiveTimes", kPagePhases, Outcome::kInvalidReady,
       PagePlan([](FaultPlan& p, int page) {
         p.rejectPage = page;
         p.rejectCount = 5;
       })},
      {"OtherReply", kPagePhases, Outcome::kInvalidReady, PagePlan([](FaultPlan& p, int page) {
         p.otherReplyPage = page;
         p.otherReplyByte = 'x';
       })},
      {"ReadyByteAsReply", kPagePhases, Outcome::kInvalidReady,
       PagePlan([](FaultPlan& p, int page) {
         p.otherReplyPage = page;
         p.otherReplyByte = 0xD0;
       })},
      {"DeviceFallsSilent", kPagePhases, Outcome::kNoResponse,
       PagePlan([](FaultPlan& p, int page) { p.hangUpPage = page; })},
      {"StopRequest", kPagePhases, Outcome::kStopped, NoPlan, HostAct::kStopRequest},
      {"PageImageReadError", kPagePhases, Outcome::kReadError, NoPlan, HostAct::kPageReadError},
      {"SlowPageWriteInTime", {P::kFirstPage}, Outcome::kSuccess, Plan([](FaultPlan& p) {
         // Brackets the wait for a page's reply: a page write of 2900 ms passes, and one of 3100
         // ms in the next row counts as no response.
         p.pageWriteMs = 2900;
       })},
      {"PageWriteTooSlow", {P::kFirstPage}, Outcome::kNoResponse, Plan([](FaultPlan& p) {
         p.pageWriteMs = 3100;
       })},
      // End marker: nothing is left to stop once the last page is accepted.
      {"StopRequest", {P::kEndMarker}, Outcome::kSuccess, NoPlan, HostAct::kStopRequest},
      {"EndMarkerWriteFails",
       {P::kEndMarker},
       Outcome::kWriteFailed,
       NoPlan,
       HostAct::kEndMarkerNotSent,
       "a failed end-marker write reported as failure"},
  };
  return faults;
}

// One session's dialog over the watched line, a serial test tool and faulty files.
struct CellRig {
  // The initialisers use members set up before them, so they depend on the declaration order
  // below. The test tool's flag is false just for the held-port fault, where the port must stay
  // unavailable. For a read error, the page index plus one selects the failing read of Hex.tmp:
  // the first page gives 1, the last gives kPages.
  explicit CellRig(const Cell& cell, FaultPlan plan)
      : clock(1000),
        device(std::move(plan)),
        line(clock, device),
        comm(line),
        window(clock),
        tool(line, cell.fault->host != HostAct::kPortHeld),
        files(cell.fault->host == HostAct::kPageReadError
                  ? FileFaults::ReadFailsAt(tempDir.folder() + "Hex.tmp", PageOf(cell.phase) + 1)
                  : FileFaults{}) {
    line.AddPort(kPort);
    // A lent port starts out held as well, by the test tool. In the held-port fault it is held
    // even in the PortFree cells, where the dialog finds no tool to ask.
    if (cell.portLent || cell.fault->host == HostAct::kPortHeld) line.HoldPort(kPort, true);
    // Without a lent port there is no test tool to ask.
    TopLevelWindows& windows =
        cell.portLent ? static_cast<TopLevelWindows&>(tool) : static_cast<TopLevelWindows&>(none);
    // The dialog gets the watching wrapper, not the line itself; otherwise the hooks would see
    // none of its traffic.
    dlg = std::make_unique<CBrisk_UpdateDlg>(
        app, DialogServices{clock, comm, window, windows, profile, deviceMap, files, nullptr});
    // Both folders belong to this rig, so the page image lands where the read fault and the
    // leftover check look for it.
    dlg->UseFolders(programDir.folder(), tempDir.folder());
    DialogAccess hub(*dlg);
    // The table maps port buttons to COM numbers, with -1 for unused entries. Three buttons are
    // filled and the second is checked below, so the session runs on kPort.
    hub.m_nPortTable.fill(-1);
    hub.m_nPortTable[0] = 1;
    hub.m_nPortTable[1] = kPort;
    hub.m_nPortTable[2] = 7;
    window.CheckRadioButton(ctl::kFirstPortButton, ctl::kLastPortButton, ctl::kFirstPortButton + 1);
    window.SetDlgItemText(ctl::kBeginCancel, "Begin Update");
    programDir.Write(engine_test::kFirmwareName, image);
    hub.m_strFirmwareFile = engine_test::kFirmwareName;
    hub.m_nTimer = window.SetTimer(kUpdateTimerId, kUpdateTimerPeriodMs);
    // The hook runs before the dialog handles the message, so a stop requested there is in place
    // before the identification is sent. The handler captures this, so the rig must not be moved
    // or copied.
    window.SetDispatcher([this](const PostedMessage& m) {
      if (m.message == WM_BOOT_REQUEST && onBootRequest) onBootRequest();
      dlg->WindowProc(m.message, m.wParam, m.lParam);
    });
  }

  // Also handles the messages that the press itself brings about, until the queue is empty. The
  // same button cancels once a session is waiting.
  void Press() {
    window.PostMessage(wm::kCommand, ctl::kBeginCancel, 0);
    while (window.queuedMessages() > 0) window.DispatchOne();
  }

  // Declaration order matters here: the line needs the clock and device, the wrapper needs the
  // line, and the file faults need the temporary folder. The dialog is declared after the services
  // it uses, so it is destroyed before them.
  std::vector<std::uint8_t> image = engine_test::PatternImage(kPages);
  TempDir programDir;
  TempDir tempDir;
  VirtualClock clock;
  DeviceModel device;
  SimulatedLine line;
  WatchedComm comm;
  RecordingWindow window;
  engine_test::ReleasingTestTool tool;
  ScriptedTopLevelWindows none;
  InMemoryProfile profile;
  ListedDeviceMap deviceMap;
  FaultyFileSystem files;
  CBrisk_UpdateApp app;
  std::unique_ptr<CBrisk_UpdateDlg> dlg;
  std::function<void()> onBootRequest;
};

// Arms the stop request at the cell's phase.
void ArmStopRequest(CellRig& r, Phase phase) {
  auto stop = [&r] { r.dlg->Session().RequestStop(); };
  const std::string id = engine_test::kIdentification;
  switch (phase) {
    case Phase::kIdentification:  // before the identification goes out
      r.onBootRequest = stop;
      break;
    case Phase::kVersion:  // while the version reply is awaited
      // Matches when the identification goes out as one write; the stop then falls between that
      // write and the reply.
      r.comm.onWrite = [&r, id, stop](const std::uint8_t* d, std::uint32_t n) {
        if (std::string(d, d + n) == id) stop();
      };
      break;
    case Phase::kReady:  // while the ready byte is awaited
      // The carriage return that ends the version reply has to come in as a read of its own for
      // this to match. The stop then falls just before the ready byte is awaited.
      r.comm.onRead = [stop](const std::uint8_t* d, std::uint32_t n) {
        if (n == 1 && d[0] == 0x0D) stop();
      };
      break;
    case Phase::kFirstPage:
    case Phase::kMiddlePage:
    case Phase::kLastPage:
    case Phase::kEndMarker: {
      // While the page's reply is awaited; for the end marker, as it goes out.
      const int page = phase == Phase::kEndMarker ? kPages : PageOf(phase);
      const bool atEnd = phase == Phase::kEndMarker;
      // Shared, because std::function may copy the lambda and the copies must go on with one
      // count.
      auto pagesWritten = std::make_shared<int>(0);
      r.comm.onWrite = [pagesWritten, page, atEnd, stop](const std::uint8_t* d, std::uint32_t n) {
        // A 256-byte write counts as a page, and the count goes up before it is compared. For the
        // first page the index is 0, so the stop comes with the first such write, when the count
        // is 1. A repeated page would count again, but the stop rows plan no rejects.
        if (n == 256) ++*pagesWritten;
        if (!atEnd && n == 256 && *pagesWritten == page + 1) stop();
        // A lone 0xFF counts as the end marker only after kPages page writes, since the same byte
        // could turn up earlier. The hook runs after the write, so the stop comes too late to
        // change the result.
        if (atEnd && n == 1 && d[0] == 0xFF && *pagesWritten == page) stop();
      };
      break;
    }
    default:
      break;
  }
}

// The page transmissions the host made after the identification: address, data, checksum.
struct Sent {
  std::uint32_t address;
  std::vector<std::uint8_t> data;
  std::uint8_t checksum;
};

// Collects violations instead of ending at the first, so one run shows everything that is wrong
// with a cell.
void CheckInvariants(CellRig& r, const Cell& cell, CellResult& result, bool ended) {
  auto& v = result.violations;
  // The message is built before the call even when the check holds. That is why messages that
  // quote the first box or complaint test for an empty list first.
  auto require = [&v](bool holds, const std::string& what) {
    if (!holds) v.push_back(what);
  };
  const Outcome expected = cell.fault->outcome;
  CBrisk_UpdateDlg& dlg = *r.dlg;
  RecordingWindow& w = r.window;

  require(ended, "the session did not end");
  require(result.sessionUs <= kSessionBoundUs,
          "the session took " + std::to_string(result.sessionUs / 1000) + " ms of virtual time");

  // The outcome, and success only when the device holds exactly the firmware.
  const bool succeeded = dlg.Session().Result() == DialogOutcome::kUpdated;
  // A session without a result holds an empty optional, which equals no outcome, so an unfinished
  // session fails here as well.
  require(dlg.Session().Result() == DialogOutcomeFor(expected),
          std::string("the session did not end as ") + OutcomeName(expected));
  if (succeeded) {
    require(r.device.Completed(), "success reported but the device did not complete");
    require(r.device.Image() == r.image, "success reported but the device holds another image");
  }
  const std::string successStatus = Product() + " firmware successfully updated";
  if (!succeeded) {
    require(w.GetDlgItemText(ctl::kStatusLine) != successStatus, "success text after a failure");
    require(!r.profile.Has("Settings", "ComPort"), "\"ComPort\" written after a failure");
  } else {
    // The default of -1 keeps a missing entry from passing as kPort. The write count covers the
    // whole profile, so saving any second value would show too.
    require(r.profile.GetProfileInt("Settings", "ComPort", -1) == kPort && r.profile.writes() == 1,
            "\"ComPort\" not written once with the port");
  }
  require(w.GetDlgItemText(ctl::kStatusLine) == StatusAfter(expected),
          "status line \"" + w.GetDlgItemText(ctl::kStatusLine) + "\"");

  // The box.
  const std::optional<RecordedBox> box = ExpectedBox(expected);
  if (!box) {
    // A cancel must end silently, without any box.
    require(w.boxes().empty(), "a box was shown: " + (w.boxes().empty() ? "" : w.boxes()[0].text));
  } else {
    require(w.boxes().size() == 1, std::to_string(w.boxes().size()) + " boxes were shown");
    if (!w.boxes().empty()) {
      const RecordedBox& b = w.boxes()[0];
      // For a failed write the box must end with the details and have some text before them. With
      // 40 characters of details and a box of 100, the comparison starts at 60; the size test
      // comes first so that this subtraction cannot wrap around.
      const bool textHolds = expected == Outcome::kWriteFailed
                                 ? b.text.size() > box->text.size() &&
                                       b.text.compare(b.text.size() - box->text.size(),
                                                      std::string::npos, box->text) == 0
                                 : b.text == box->text;
      require(textHolds, "box text \"" + b.text + "\"");
      require(b.caption == box->caption, "box caption");
      require(b.style == box->style, "box icon");
    }
  }

  // The port closed, the page image gone, the dialog given back.
  require(!r.line.IsOpen(), "the port is still open");
  require(!r.tempDir.Exists("Hex.tmp"), "the page image is left behind");
  // The rig set this caption before the session, so the dialog has to put it back whatever the
  // outcome.
  require(w.GetDlgItemText(ctl::kBeginCancel) == "Begin Update", "button caption");
  // The port buttons checked are the three that the rig filled in the port table.
  for (int id : {ctl::kBeginCancel, ctl::kDone, ctl::kRefreshPorts, ctl::kContactInformation,
                 ctl::kFirstPortButton, ctl::kFirstPortButton + 1, ctl::kFirstPortButton + 2}) {
    require(w.IsDlgItemEnabled(id), "control " + std::to_string(id) + " left disabled");
  }
  require(w.IsSystemMenuItemEnabled(sysmenu::kClose), "Close left greyed");
  require(w.IsSystemMenuItemEnabled(sysmenu::kAbout), "About left greyed");
  require(w.waitCursorDepth() == 0, "wait cursor left on");
  require(!dlg.Session().IsWaiting() && !dlg.Session().BootRequestSeen(), "session flags left set");

  // A lent port goes back to the serial test tool.
  require(DialogAccess(dlg).m_nLentPort == -1, "the lent port was not returned");
  // The release must be the last message posted to the tool. When the port could not be opened
  // there is no loan to give back, so those cells are left out.
  if (cell.portLent && expected != Outcome::kPortUnavailable) {
    require(!r.tool.posts.empty() && r.tool.posts.back().wParam == 1002 &&
                r.tool.posts.back().lParam == kPort,
            "the serial test tool was not told the port is free");
  }

  // The host kept to the protocol, and sent nothing that is not in the file.
  require(
      r.device.Complaints().empty(),
      "the device complained: " + (r.device.Complaints().empty() ? "" : r.device.Complaints()[0]));
  const engine_test::Exchange ex = engine_test::ReadExchange(r.line.Writes());
  for (const auto& p : ex.pages) {
    const std::size_t at = p.address;
    // Alignment and bounds are tested before the bytes, so the iterator into the image stays in
    // range. A page sent for address 256 is compared with the image from byte 256 and has to fit
    // up to byte 511.
    const bool inFile = at % 256 == 0 && at + 256 <= r.image.size() &&
                        std::equal(p.data.begin(), p.data.end(), r.image.begin() + at);
    require(inFile,
            "page data sent for address " + std::to_string(p.address) + " that is not in the file");
  }
  // This holds for a refused end marker too, since the wrapper keeps it from the line's record and
  // the session must not count as a success.
  require(ex.endMarker == succeeded,
          succeeded ? "success without an end marker" : "end marker sent in a failed session");
  // In these two outcomes the session ends before the identification is sent, so not even that may
  // appear on the line.
  if (expected == Outcome::kPortUnavailable || expected == Outcome::kCancelled) {
    require(!ex.identified, "the transfer began");
  }
}

}  // namespace

// Gives the first part of each cell's name, so a changed text here renames the cells.
const char* PhaseName(Phase phase) {
  switch (phase) {
    case Phase::kWakeUp:
      return "WakeUp";
    case Phase::kWaiting:
      return "Waiting";
    case Phase::kIdentification:
      return "Identification";
    case Phase::kVersion:
      return "Version";
    case Phase::kReady:
      return "Ready";
    case Phase::kFirstPage:
      return "FirstPage";
    case Phase::kMiddlePage:
      return "MiddlePage";
    case Phase::kLastPage:
      return "LastPage";
    case Phase::kEndMarker:
      return "EndMarker";
  }
  return "?";
}

// CellsOf() walks this list, so a phase missing from it yields no cells even if rows name it. The
// order here is also the order of the cells.
std::vector<Phase> AllPhases() {
  return {P::kWakeUp,    P::kWaiting,    P::kIdentification, P::kVersion,  P::kReady,
          P::kFirstPage, P::kMiddlePage, P::kLastPage,       P::kEndMarker};
}

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kSuccess:
      return "success";
    case Outcome::kNoResponse:
      return "no response";
    case Outcome::kInvalidVersion:
      return "invalid version";
    case Outcome::kNoReady:
      return "no ready response";
    case Outcome::kInvalidReady:
      return "invalid ready response";
    case Outcome::kStopped:
      return "stopped by the user";
    case Outcome::kReadError:
      return "page image read error";
    case Outcome::kCancelled:
      return "cancelled";
    case Outcome::kPortUnavailable:
      return "port unavailable";
    case Outcome::kWriteFailed:
      return "write failure";
  }
  return "?";
}

namespace {
// Yields two cells for each phase a row lists: RejectedFourTimes has three page phases and so
// gives six, among them "FirstPage.RejectedFourTimes.PortFree".
std::vector<Cell> CellsOf(bool pending) {
  std::vector<Cell> all;
  for (Phase phase : AllPhases()) {
    for (const Fault& fault : Faults()) {
      // A row with a pendingMend text goes to the pending list and the others to the regular one,
      // so no cell is in both.
      if ((fault.pendingMend != nullptr) != pending ||
          std::find(fault.phases.begin(), fault.phases.end(), phase) == fault.phases.end()) {
        continue;
      }
      for (bool lent : {false, true}) {
        all.push_back(Cell{std::string(PhaseName(phase)) + "." + fault.name + "." +
                               (lent ? "PortLent" : "PortFree"),
                           phase, &fault, lent});
      }
    }
  }
  return all;
}
}  // namespace

// Built once at the first call; the reference and the fault pointers inside stay valid for the
// rest of the run.
const std::vector<Cell>& AllCells() {
  static const std::vector<Cell> cells = CellsOf(false);
  return cells;
}

const std::vector<Cell>& PendingCells() {
  static const std::vector<Cell> cells = CellsOf(true);
  return cells;
}

CellResult RunCell(const Cell& cell) {
  FaultPlan plan;
  // The plan has to be complete before the rig exists, because the device receives it during
  // construction.
  cell.fault->plan(plan, PageOf(cell.phase));
  CellRig r(cell, plan);
  // Armed before the press, which already pumps messages and may carry the session past the chosen
  // point.
  if (cell.fault->host == HostAct::kStopRequest) ArmStopRequest(r, cell.phase);
  if (cell.fault->host == HostAct::kEndMarkerNotSent) {
    auto pages = std::make_shared<int>(0);
    // Asked before each write is passed on, so the count includes the page about to go out. Once
    // kPages pages have been sent, a lone 0xFF is refused each time, and a repeated attempt would
    // fail as well.
    r.comm.refuseWrite = [pages](const std::uint8_t* d, std::uint32_t n) {
      if (n == 256) ++*pages;
      return *pages == kPages && n == 1 && d[0] == 0xFF;
    };
  }

  CellResult result;
  result.expected = cell.fault->outcome;
  // Time is counted from the first press, so the cancel cell's ten seconds of waiting count
  // against the session bound.
  const std::uint64_t pressedUs = r.clock.NowUs();
  r.Press();
  bool ended = true;
  if (cell.fault->host == HostAct::kCancelWhileWaiting) {
    // The user gives up after ten seconds of waiting.
    ended = r.window.RunUntil([&] { return r.dlg->Session().IsWaiting(); }, 10000);
    // The condition is never met, so this simply lets ten seconds of virtual time pass before the
    // second press.
    r.window.RunUntil([] { return false; }, 10000);
    r.Press();
  }
  // If the session never began to wait, ended is already false and this run is skipped. An empty
  // queue is required too, so that closing messages are handled before the checks. The limit is
  // twice the bound, turned from microseconds into milliseconds: 1000000 would give 2000. A
  // session somewhat over the bound can thus still finish and be reported with its real duration.
  ended = ended && r.window.RunUntil(
                       [&] {
                         return !r.dlg->Session().IsWaiting() &&
                                r.dlg->Session().Result() != std::nullopt &&
                                r.window.queuedMessages() == 0;
                       },
                       static_cast<std::uint32_t>(2 * kSessionBoundUs / 1000));
  result.sessionUs = r.clock.NowUs() - pressedUs;
  CheckInvariants(r, cell, result, ended);
  return result;
}

}  // namespace fault_matrix

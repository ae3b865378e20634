// A whole update session in virtual time against a far end the fuzzer controls: its bytes set
// the device's fault plan and then decide, byte by byte, what of the device's answers reaches
// the host, altered how, and how late. The far end never forges the device's "!": every
// acceptance the host sees is the device's own, so the promise stands that success is reported
// only when the device holds exactly the firmware. Whatever the far end does, the session ends
// within a bound of virtual time with the port closed, the page image gone and the dialog
// given back, and the host never sends a byte of a new frame before the device answered the
// last one, unless a byte the far end forged reached the host after its last write (then the
// host cannot tell it from the device's answer).
// VT_FUZZ_TRACE=1 prints what the host wrote and read, with virtual times, and the device's
// complaints: run a finding with it to see what happened.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "platform/posix/posix_file_system.h"
#include "sim/device_model.h"
#include "sim/fifo.h"
#include "sim/simulated_line.h"
#include "sim/virtual_clock.h"
#include "support/dialog_access.h"
#include "support/fake_services.h"
#include "support/recording_window.h"
#include "support/temp_dir.h"
#include "ui/brisk_update_dlg.h"

namespace {

constexpr int kPort = 3;
constexpr std::uint8_t kAccept = '!';
// Waiting for a boot request has no limit; the user gives up after this long.
constexpr std::uint64_t kPatienceUs = 12ull * 1000 * 1000;
constexpr std::uint64_t kBoundUs = 150ull * 1000 * 1000;

bool Tracing() {
  static const bool on = [] {
    const char* v = std::getenv("VT_FUZZ_TRACE");
    return v != nullptr && *v != '\0' && *v != '0';
  }();
  return on;
}

// A byte on its way to the host, and whether the far end made it up (garbled or injected).
struct HeldByte {
  std::uint64_t atUs = 0;
  std::uint8_t value = 0;
  bool forged = false;
};

// The device's answers on their way to the host, through the fuzzer's hands.
class FuzzedFarEnd : public CommApi {
 public:
  FuzzedFarEnd(SimulatedLine& line, VirtualClock& clock, FuzzInput& script)
      : line_(line), clock_(clock), script_(script) {}

  CommHandle CreateFile(const std::string& name) override {
    Clear();
    return line_.CreateFile(name);
  }
  bool SetupComm(CommHandle h, std::uint32_t in, std::uint32_t out) override {
    return line_.SetupComm(h, in, out);
  }
  bool SetCommTimeouts(CommHandle h, const CommTimeouts& t) override {
    return line_.SetCommTimeouts(h, t);
  }
  bool SetCommState(CommHandle h, const Dcb& dcb) override {
    Clear();  // a new line setting discards the receive buffer
    return line_.SetCommState(h, dcb);
  }
  bool SetCommMask(CommHandle h, std::uint32_t mask) override { return line_.SetCommMask(h, mask); }
  bool WriteFile(CommHandle h, const std::uint8_t* data, std::uint32_t count,
                 std::uint32_t* written) override {
    lastWriteUs_ = clock_.NowUs();
    if (Tracing()) {
      std::fprintf(stderr, "%10llu us  host writes %u byte(s):",
                   static_cast<unsigned long long>(lastWriteUs_), count);
      for (std::uint32_t i = 0; i < count && i < 8; ++i) std::fprintf(stderr, " %02X", data[i]);
      std::fprintf(stderr, "%s\n", count > 8 ? " ..." : "");
    }
    return line_.WriteFile(h, data, count, written);
  }
  bool ClearCommError(CommHandle h, std::uint32_t* inQueue) override {
    const bool ok = line_.ClearCommError(h, nullptr);
    if (inQueue) *inQueue = 0;
    if (!ok) return false;
    Pull(h);
    if (inQueue) *inQueue = static_cast<std::uint32_t>(Ready());
    return true;
  }
  bool ReadFile(CommHandle h, std::uint8_t* buffer, std::uint32_t count,
                std::uint32_t* read) override {
    if (read) *read = 0;
    std::uint32_t dummy = 0;
    if (!line_.ReadFile(h, nullptr, 0, &dummy)) return false;
    Pull(h);
    std::uint32_t n = 0;
    const std::uint64_t now = clock_.NowUs();
    while (n < count && !held_.empty() && held_.front().atUs <= now) {
      const HeldByte& b = held_.front();
      // A forged byte that came after the host's last write is, to the host, the answer.
      if (b.forged && b.atUs >= lastWriteUs_) forgedAnswer_ = true;
      if (Tracing()) {
        std::fprintf(stderr, "%10llu us  host reads %02X (due at %llu us)%s\n",
                     static_cast<unsigned long long>(now), b.value,
                     static_cast<unsigned long long>(b.atUs), b.forged ? ", forged" : "");
      }
      buffer[n++] = b.value;
      PopFront();
    }
    if (read) *read = n;
    return true;
  }
  bool PurgeComm(CommHandle h, std::uint32_t flags) override {
    if (flags & comm::kPurgeRxClear) {
      const std::uint64_t now = clock_.NowUs();
      while (!held_.empty() && held_.front().atUs <= now) {
        if (Tracing()) {
          std::fprintf(stderr, "%10llu us  host purges %02X%s\n",
                       static_cast<unsigned long long>(now), held_.front().value,
                       held_.front().forged ? ", forged" : "");
        }
        PopFront();
      }
    }
    return line_.PurgeComm(h, flags);
  }
  bool EscapeCommFunction(CommHandle h, std::uint32_t f) override {
    return line_.EscapeCommFunction(h, f);
  }
  // Until a byte is due or the time is up: virtual time jumps to the next byte the line
  // delivers or the next held byte that becomes due, whichever comes first.
  void WaitForInput(CommHandle h, std::uint32_t timeoutMs) override {
    Pull(h);
    const std::uint64_t deadlineUs = clock_.NowUs() + std::uint64_t{timeoutMs} * 1000;
    while (Ready() == 0 && clock_.NowUs() < deadlineUs) {
      std::uint64_t untilUs = deadlineUs;
      if (held_.size() > due_) untilUs = std::min(untilUs, held_[due_].atUs);
      if (untilUs <= clock_.NowUs()) break;
      const std::uint64_t ms = (untilUs - clock_.NowUs() + 999) / 1000;
      const std::uint64_t before = clock_.NowUs();
      line_.WaitForInput(h, static_cast<std::uint32_t>(ms));
      if (clock_.NowUs() == before) clock_.AdvanceUs(untilUs - before);
      Pull(h);
    }
  }
  bool CloseHandle(CommHandle h) override {
    Clear();
    return line_.CloseHandle(h);
  }

  // True once the host read a forged byte that arrived after its last write.
  bool ForgedAnswer() const { return forgedAnswer_; }

 private:
  // How many held bytes are due. Their times never go down (a line keeps its order), so the
  // count only grows with time: kept as an index, not counted from the front on every read.
  std::size_t Ready() {
    const std::uint64_t now = clock_.NowUs();
    while (due_ < held_.size() && held_[due_].atUs <= now) ++due_;
    return due_;
  }
  void PopFront() {
    held_.pop_front();
    if (due_ > 0) --due_;
  }
  void Clear() {
    held_.clear();
    due_ = 0;
  }
  void Hold(std::uint8_t value, std::uint64_t atUs, bool forged = false) {
    if (!held_.empty()) atUs = std::max(atUs, held_.back().atUs);  // a line keeps its order
    held_.push_back(HeldByte{atUs, value, forged});
  }
  static std::uint8_t NotAccept(std::uint8_t b) { return b == kAccept ? '?' : b; }

  // Takes what the device sent, a block at a time, and lets the script decide what becomes of
  // each byte.
  void Pull(CommHandle h) {
    std::uint8_t block[256];
    std::uint32_t got = 0;
    const std::uint64_t now = clock_.NowUs();
    while (line_.ReadFile(h, block, sizeof block, &got) && got > 0) {
      for (std::uint32_t i = 0; i < got; ++i) Decide(block[i], now);
    }
  }
  void Decide(std::uint8_t b, std::uint64_t now) {
    switch (script_.Byte() % 8) {
      case 4:  // lost
        break;
      case 5: {  // garbled
        const std::uint8_t g = NotAccept(script_.Byte());
        Hold(g, now, g != b);
        break;
      }
      case 6:  // late, and everything behind it too
        Hold(b, now + std::uint64_t{script_.Byte()} * 20000);
        break;
      case 7:  // followed by noise
        Hold(b, now);
        Hold(NotAccept(script_.Byte()), now, true);
        break;
      default:
        Hold(b, now);
        break;
    }
  }

  SimulatedLine& line_;
  VirtualClock& clock_;
  FuzzInput& script_;
  Fifo<HeldByte> held_;
  std::size_t due_ = 0;  // held_[0, due_) are due
  std::uint64_t lastWriteUs_ = 0;
  bool forgedAnswer_ = false;
};

FaultPlan PlanFrom(FuzzInput& in) {
  FaultPlan p;
  const std::uint8_t flags = in.Byte();
  if (flags & 0x01) p.floodDuringWakeUpMs = in.Byte() * 40u;
  p.pollsBeforeBootRequest = in.Byte() % 6;
  if (flags & 0x02) {
    for (std::uint8_t n = in.Byte() % 6; n > 0; --n) p.noiseBeforeBootRequest.push_back(in.Byte());
  }
  if (flags & 0x04) p.versionDelayMs = in.Byte() * 13u;
  if (flags & 0x08) p.versionCharGapMs = in.Byte();
  if (flags & 0x10) p.readyDelayMs = in.Byte() * 9u;
  if (flags & 0x20) {
    p.rejectPage = in.Byte() % 4;
    p.rejectCount = in.Byte() % 7;
  }
  if (flags & 0x40) {
    p.otherReplyPage = in.Byte() % 4;
    p.otherReplyByte = in.Byte();
  }
  if (flags & 0x80) p.hangUpPage = in.Byte() % 4;
  p.pageWriteMs = in.Byte() * 13u;
  const std::uint8_t more = in.Byte();
  p.silentVersion = more & 0x01;
  p.silentReady = more & 0x02;
  p.lineFeedBeforeCr = more & 0x04;
  p.lineFeedAfterCr = more & 0x08;
  if (more & 0x10) p.readyByte = in.Byte();
  if (more & 0x20) p.versionText = in.Text(16);
  return p;
}

void Require(bool holds, const char* what) {
  if (!holds) FuzzFailure(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const FaultPlan plan = PlanFrom(in);
  const int pages = 1 + in.Byte() % 3;

  static TempDir programDir;
  static TempDir tempDir;
  std::vector<std::uint8_t> image(static_cast<std::size_t>(pages) * 256);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 5);
  // One firmware file per size, written by the first session that needs it.
  static bool written[4] = {};
  const std::string firmwareFile = "fw" + std::to_string(pages) + ".bin";
  if (!written[pages]) {
    programDir.Write(firmwareFile, image);
    written[pages] = true;
  }

  VirtualClock clock(1000, 1000);  // coarse steps: busy waits cost fewer turns
  DeviceModel device(plan);
  SimulatedLine line(clock, device);
  line.AddPort(kPort);
  line.ForgetDelivered();
  FuzzedFarEnd farEnd(line, clock, in);
  RecordingWindow window(clock);
  ScriptedTopLevelWindows topWindows;
  InMemoryProfile profile;
  ListedDeviceMap deviceMap;
  PosixFileSystem files;
  CBrisk_UpdateApp app;
  CBrisk_UpdateDlg dlg(
      app, DialogServices{clock, farEnd, window, topWindows, profile, deviceMap, files, nullptr});
  dlg.UseFolders(programDir.folder(), tempDir.folder());
  DialogAccess hub(dlg);
  hub.m_strFirmwareFile = firmwareFile;
  hub.m_nPortTable.fill(-1);
  hub.m_nPortTable[0] = kPort;
  window.CheckRadioButton(ctl::kFirstPortButton, ctl::kLastPortButton, ctl::kFirstPortButton);
  window.SetDlgItemText(ctl::kBeginCancel, "Begin Update");
  hub.m_nTimer = window.SetTimer(kUpdateTimerId, kUpdateTimerPeriodMs);
  window.SetDispatcher(
      [&dlg](const PostedMessage& m) { dlg.WindowProc(m.message, m.wParam, m.lParam); });

  using Outcome = SessionResult;
  const std::uint64_t pressedUs = clock.NowUs();
  window.PostMessage(wm::kCommand, ctl::kBeginCancel, 0);
  std::uint64_t waitingSinceUs = 0;
  bool cancelled = false;
  auto over = [&] {
    return !dlg.Session().IsWaiting() && dlg.Session().Result() != std::nullopt &&
           window.queuedMessages() == 0;
  };
  while (!over()) {
    Require(clock.NowUs() - pressedUs <= kBoundUs, "the session outlasted its bound");
    window.RunUntil(over, 1000);
    if (dlg.Session().IsWaiting() && dlg.Session().BootRequestSeen() == false) {
      if (waitingSinceUs == 0) waitingSinceUs = clock.NowUs();
      if (!cancelled && clock.NowUs() - waitingSinceUs > kPatienceUs) {
        cancelled = true;
        window.PostMessage(wm::kCommand, ctl::kBeginCancel, 0);
      }
    }
  }

  if (Tracing()) {
    for (const std::string& c : device.Complaints()) std::fprintf(stderr, "device: %s\n", c.c_str());
  }
  // No byte of a frame before the device answered the last one (the ready byte, or the reply to
  // a page): the device model complains of such a byte. A forged byte that came after the
  // host's last write, or a version reply that holds a carriage return of its own (the device
  // itself then sends what reads as its ready byte early), leaves the host no way to tell.
  const bool ownEarlyAnswer = plan.versionText && plan.versionText->find('\r') != std::string::npos;
  if (!farEnd.ForgedAnswer() && !ownEarlyAnswer) {
    for (const std::string& complaint : device.Complaints()) {
      if (complaint.find(" arrived before the ") != std::string::npos) {
        FuzzFailure("the host sent before the device answered: " + complaint);
      }
    }
  }

  // Success only when the device holds exactly the firmware.
  if (dlg.Session().Result() == Outcome::kUpdated) {
    Require(device.Completed(), "success reported but the device did not complete");
    Require(device.Image() == image, "success reported but the device holds another image");
    Require(profile.GetProfileInt("Settings", "ComPort", -1) == kPort, "ComPort not written");
  } else {
    Require(!profile.Has("Settings", "ComPort"), "ComPort written after a failure");
  }
  Require(!line.IsOpen(), "the port was left open");
  Require(!tempDir.Exists("Hex.tmp"), "the page image was left behind");
  Require(window.GetDlgItemText(ctl::kBeginCancel) == "Begin Update", "button caption");
  for (int id : {ctl::kBeginCancel, ctl::kDone, ctl::kRefreshPorts, ctl::kContactInformation,
                 ctl::kFirstPortButton}) {
    Require(window.IsDlgItemEnabled(id), "a control was left disabled");
  }
  Require(window.IsSystemMenuItemEnabled(sysmenu::kClose), "Close left greyed");
  Require(window.waitCursorDepth() == 0, "the wait cursor was left on");
  return 0;
}

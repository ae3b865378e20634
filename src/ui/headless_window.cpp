/*
 * Keeps the dialog's state in memory and turns its message loop on the clock it was given. Setters
 * make a control's record on first use, while queries only look it up and fall back to defaults.
 * Posted messages and the timer meet in queue_: DispatchOne takes one item and hands it to the
 * dispatcher, and RunUntil repeats that, sleeping when nothing waits. A due tick is noticed only
 * when DispatchOne runs.
 */
#include "ui/headless_window.h"

#include "ui/about_dlg.h"
#include "ui/dialog_ids.h"

HeadlessWindow::HeadlessWindow(Clock& clock) : clock_(clock) {}

void HeadlessWindow::DoModalAbout(CAboutDlg& about) {
  ++aboutOpenings_;
  aboutFirmware_ = about.FirmwareText();
}

void HeadlessWindow::SetDlgItemText(int id, const std::string& text) { At(id).text = text; }

std::string HeadlessWindow::GetDlgItemText(int id) const {
  const Control* c = Find(id);
  return c ? c->text : std::string();
}

void HeadlessWindow::EnableDlgItem(int id, bool enable) { At(id).enabled = enable; }

bool HeadlessWindow::IsDlgItemEnabled(int id) const {
  const Control* c = Find(id);
  // An id no setter has touched reads as enabled, as a fresh Control would.
  return c ? c->enabled : true;
}

void HeadlessWindow::ShowDlgItem(int id, bool show) { At(id).visible = show; }

bool HeadlessWindow::IsDlgItemVisible(int id) const {
  const Control* c = Find(id);
  return c ? c->visible : true;
}

void HeadlessWindow::CheckRadioButton(int first, int last, int check) {
  // Clears the rest of the range while setting one; a `check` outside first..last leaves none
  // checked.
  for (int id = first; id <= last; ++id) At(id).checked = (id == check);
}

int HeadlessWindow::GetCheckedRadioButton(int first, int last) const {
  for (int id = first; id <= last; ++id) {
    const Control* c = Find(id);
    if (c && c->checked) return id;
  }
  return 0;
}

void HeadlessWindow::PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  queue_.Post({message, wParam, lParam});
}

void HeadlessWindow::EnableSystemMenuItem(unsigned command, bool enable) {
  if (hasSystemMenu_) systemMenu_[command] = enable;
}

bool HeadlessWindow::IsSystemMenuItemEnabled(unsigned command) const {
  auto it = systemMenu_.find(command);
  return it == systemMenu_.end() ? true : it->second;
}

std::uintptr_t HeadlessWindow::SetTimer(unsigned id, unsigned periodMs) {
  queue_.StartTimer(id);
  timerPeriod_ = periodMs;
  // The first period counts from here, also when a running timer is set again.
  timerLastTick_ = clock_.GetTickCount();
  return id;
}

void HeadlessWindow::KillTimer(std::uintptr_t timer) {
  queue_.StopTimer(timer);
}

bool HeadlessWindow::DispatchOne() {
  // The unsigned difference survives a wrap of the tick count: from 0xFFFFFFF0 to 0x10 is 32 ms.
  if (queue_.timerId() != 0 &&
      static_cast<std::uint32_t>(clock_.GetTickCount() - timerLastTick_) >= timerPeriod_) {
    queue_.MarkTimerDue();
  }
  PostedMessage msg;
  const DialogMessageQueue::Taken taken = queue_.TakeNext(msg);
  if (taken == DialogMessageQueue::Taken::kNothing) return false;
  // The next period runs from the taking, so late ticks are not made up: period 100, taken at 250,
  // next due at 350.
  if (taken == DialogMessageQueue::Taken::kTimerTick) timerLastTick_ = clock_.GetTickCount();
  if (dispatcher_) dispatcher_(msg);
  return true;
}

bool HeadlessWindow::RunUntil(const std::function<bool()>& done, std::uint32_t timeoutMs) {
  const std::uint32_t start = clock_.GetTickCount();
  // Checked ahead of the timeout, so a condition already met wins even with timeoutMs 0.
  while (!endResult_ && !(done && done())) {
    if (static_cast<std::uint32_t>(clock_.GetTickCount() - start) >= timeoutMs) return false;
    if (!DispatchOne()) {
      std::uint32_t idle = 10;
      if (queue_.timerId() != 0) {
        const std::uint32_t since = clock_.GetTickCount() - timerLastTick_;
        // Sleeps up to the next tick, at most 10 ms: period 100 with 97 gone gives 3.
        idle = since >= timerPeriod_ ? 0 : timerPeriod_ - since;
        if (idle > 10) idle = 10;
      }
      clock_.Sleep(idle == 0 ? 1 : idle);
    }
  }
  return true;
}

const HeadlessWindow::Control* HeadlessWindow::Find(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}

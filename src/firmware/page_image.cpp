#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/program_names.h"
#include "ui/brisk_update_dlg.h"

namespace {

constexpr std::size_t kPageBufferSize = 512;

}  // namespace

std::int32_t CBrisk_UpdateDlg::BuildPageImage(std::string firmwareFile) {
  const std::optional<std::string> source = FirmwareImagePath(firmwareFile);
  const std::string target = m_strTempFolder + kPageImageName;
  const std::int32_t pageSize = m_nPageSize;

  // Every page goes through the one buffer, so a page must fit in it.
  if (pageSize < 1 || pageSize > static_cast<std::int32_t>(kPageBufferSize)) {
    ShowMessageBox("Invalid firmware page size.", std::string(kErrorCaption), mb::kOk);
    return 0;
  }
  const auto p = static_cast<std::uint32_t>(pageSize);

  if (m_firmwareTrust) return BuildPageImageFromVerified(firmwareFile, target, p);

  std::unique_ptr<File> in = source ? m_files.Open(*source, FileMode::kReadExclusive) : nullptr;
  if (!in) {
    RemovePageImage();  // a page image left by an earlier update must not be sent
    ShowMessageBox("Unable to open the firmware file.", std::string(kErrorCaption), mb::kOk);
    return 0;
  }

  // Always a new file: a page image this run did not write itself is never sent.
  std::unique_ptr<File> out = m_files.Open(target, FileMode::kCreateReadWriteExclusive);
  if (!out) {
    in->Close();
    ShowMessageBox("Unable to create the temporary firmware file.", std::string(kErrorCaption),
                   mb::kOk);
    return 0;
  }

  // A read or write error must never leave a page image that looks complete: the half-written
  // file goes and the update is cancelled.
  auto fail = [&](const char* text) -> std::int32_t {
    in->Close();
    out->Close();
    RemovePageImage();
    ShowMessageBox(text, std::string(kErrorCaption), mb::kOk);
    return 0;
  };
  constexpr char kReadError[] = "Unable to read the firmware file.";
  constexpr char kWriteError[] = "Unable to write the temporary firmware file.";

  const std::optional<std::uint64_t> length = in->GetLength();
  if (!length) return fail(kReadError);
  const std::uint32_t sourceLength = static_cast<std::uint32_t>(*length);  // the low 32 bits
  const auto required = static_cast<std::uint32_t>((std::uint64_t{sourceLength} + p - 1) / p);

  if (!in->Seek(0)) return fail(kReadError);
  if (!out->Seek(0)) return fail(kWriteError);

  std::array<std::uint8_t, kPageBufferSize> page;
  std::uint32_t written = 0;
  for (;;) {
    page.fill(0xFF);
    const std::int64_t got = in->Read(page.data(), p);
    if (got < 0) return fail(kReadError);
    if (got == 0) break;
    if (!out->Write(page.data(), p)) return fail(kWriteError);
    ++written;
    if (got < static_cast<std::int64_t>(p)) break;
  }

  in->Close();
  if (!out->Close()) {
    RemovePageImage();
    ShowMessageBox(kWriteError, std::string(kErrorCaption), mb::kOk);
    return 0;
  }

  if (written != required) {
    // The page image stays; the cancel path of the caller removes it.
    char text[160];
    std::snprintf(text, sizeof text,
                  "Invalid binary output file: \n    Number of pages required = %d\n"
                  "    Number of pages written = %d",
                  static_cast<int>(required), static_cast<int>(written));
    ShowMessageBox(text, std::nullopt, mb::kOk);
    return 0;
  }
  return 1;
}

// The page image from the bytes the firmware check read and accepted, never from a second
// read of the file: an image replaced since is not what was checked.
std::int32_t CBrisk_UpdateDlg::BuildPageImageFromVerified(const std::string& firmwareFile,
                                                          const std::string& target,
                                                          std::uint32_t p) {
  if (!m_verifiedFirmware || m_verifiedFirmware->file != firmwareFile) {
    RemovePageImage();
    ShowMessageBox("Unable to open the firmware file.", std::string(kErrorCaption), mb::kOk);
    return 0;
  }
  const std::vector<std::uint8_t>& image = m_verifiedFirmware->bytes;
  std::unique_ptr<File> out = m_files.Open(target, FileMode::kCreateReadWriteExclusive);
  if (!out) {
    ShowMessageBox("Unable to create the temporary firmware file.", std::string(kErrorCaption),
                   mb::kOk);
    return 0;
  }
  constexpr char kWriteError[] = "Unable to write the temporary firmware file.";
  std::array<std::uint8_t, kPageBufferSize> page;
  bool ok = out->Seek(0);
  for (std::size_t at = 0; ok && at < image.size(); at += p) {
    page.fill(0xFF);
    const std::size_t k = std::min<std::size_t>(p, image.size() - at);
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(at), k, page.begin());
    ok = out->Write(page.data(), p);
  }
  if (!out->Close() || !ok) {
    RemovePageImage();
    ShowMessageBox(kWriteError, std::string(kErrorCaption), mb::kOk);
    return 0;
  }
  return 1;
}

void CBrisk_UpdateDlg::RemovePageImage() {
  const std::string path = m_strTempFolder + kPageImageName;
  // Nothing is reported: a page image that cannot be removed is overwritten by the next update.
  if (m_files.Exists(path)) m_files.Remove(path);
}

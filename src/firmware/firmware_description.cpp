#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "build_texts.h"
#include "config/program_names.h"
#include "firmware/variant_tables.h"
#include "ui/brisk_update_dlg.h"

namespace {

constexpr const char* kDescriptionFileName = kFirmwareDescriptionName;

// Reads a file as text, line by line: a line ends with LF or CR LF and the line end is not
// part of it; a lone CR stays in the line; a last line without a line end still counts.
class LineReader {
 public:
  enum class Result { kLine, kMissing, kError };

  explicit LineReader(File& file) : file_(file) {}

  Result ReadLine(std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
      if (pos_ == len_) {
        if (atEnd_) return any ? Result::kLine : Result::kMissing;
        const std::int64_t n = file_.Read(buffer_.data(), buffer_.size());
        if (n < 0) return Result::kError;
        if (n == 0) {
          atEnd_ = true;
          continue;
        }
        pos_ = 0;
        len_ = static_cast<std::size_t>(n);
      }
      const char c = buffer_[pos_++];
      any = true;
      if (c == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return Result::kLine;
      }
      line.push_back(c);
    }
  }

 private:
  File& file_;
  std::array<char, 512> buffer_{};
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool atEnd_ = false;
};

// The description's first bytes kept to tell a change; a description is a few lines long.
constexpr std::uint32_t kSnapshotBytes = 64 * 1024;

// Size, last-write time and first bytes of an open file, read from its start; the file is left
// at its start again. Nothing when it cannot be read.
std::optional<CBrisk_UpdateDlg::DescriptionSnapshot> TakeSnapshot(File& file) {
  CBrisk_UpdateDlg::DescriptionSnapshot snapshot;
  snapshot.size = file.GetLength();
  snapshot.written = file.GetLastWriteTime();
  std::array<char, 4096> buffer{};
  while (snapshot.content.size() < kSnapshotBytes) {
    const std::int64_t n = file.Read(buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    snapshot.content.append(buffer.data(), static_cast<std::size_t>(n));
  }
  if (!file.Seek(0)) return std::nullopt;
  return snapshot;
}

}  // namespace

bool CBrisk_UpdateDlg::FirmwareDescriptionChanged() {
  if (!m_descriptionRead) return false;
  std::unique_ptr<File> file =
      m_files.Open(m_strProgramFolder + kDescriptionFileName, FileMode::kReadExclusive);
  if (!file) return true;
  const std::optional<DescriptionSnapshot> now = TakeSnapshot(*file);
  file->Close();
  return !now || !(*now == *m_descriptionRead);
}

bool CBrisk_UpdateDlg::ReloadChangedFirmwareDescription() {
  if (FirmwareDescriptionChanged()) LoadFirmwareDescription();
  return !m_strFirmwareFile.empty();
}

void CBrisk_UpdateDlg::LoadFirmwareDescription() {
  const std::string product = build_texts::kProductText;
  const std::string caption = product + " Update";
  m_strWaitPrompt.clear();
  std::string productLine = "Use to update the " + product +
                            " firmware in Kadro Mobile via the Docking Station serial port.";
  const std::string path = m_strProgramFolder + kDescriptionFileName;
  bool usable = true;
  m_descriptionRead.reset();

  std::unique_ptr<File> file = m_files.Open(path, FileMode::kReadExclusive);
  if (!file) {
    ShowMessageBox("Unable to open the firmware description file:     \n     " + path +
                       "     \n\nFirmware update wil be disabled.",
                   caption, mb::kIconExclamation);
    usable = false;
  } else {
    LineReader reader(*file);
    m_descriptionRead = TakeSnapshot(*file);
    bool readError = !m_descriptionRead;
    LineReader::Result r =
        readError ? LineReader::Result::kError : reader.ReadLine(m_strFirmwareVersion);
    if (r == LineReader::Result::kLine) r = reader.ReadLine(m_strFirmwareFile);
    if (r == LineReader::Result::kLine) {
      std::string variant;
      r = reader.ReadLine(variant);
      if (r == LineReader::Result::kLine && variant.size() > 3) {
        if (auto text = LookUpVariant(kProductVariants, variant)) productLine = *text;
        if (auto text = LookUpVariant(kWaitingTextVariants, variant)) m_strWaitPrompt = *text;
      }
      // A missing third line is fine; a read error is not.
      readError = r == LineReader::Result::kError;
    } else {
      usable = false;
      readError = readError || r == LineReader::Result::kError;
    }
    file->Close();
    if (readError) {
      usable = false;
      ShowMessageBox("Unable to read the firmware description file:     \n     " + path +
                         "     \n\nFirmware update will be disabled.",
                     caption, mb::kIconExclamation);
    }
  }

  m_wnd.SetDlgItemText(ctl::kProductLine, productLine);

  if (usable && CheckFirmwareFile() == 0) usable = false;
  if (!usable) {
    m_strFirmwareVersion.clear();
    m_strFirmwareFile.clear();
  }

  m_wnd.SetDlgItemText(ctl::kFirmwareVersionLine, "Firmware version  =  " + m_strFirmwareVersion);
  if (!usable) m_verifiedFirmware.reset();
  DescribeCheckedFirmware();
  m_wnd.SetDlgItemText(ctl::kBootLoaderLine, "");
  m_wnd.SetDlgItemText(ctl::kProgressLine, "");
  m_wnd.SetDlgItemText(ctl::kStatusLine, "");
  if (!usable) m_wnd.EnableDlgItem(ctl::kBeginCancel, false);
}

// Where the firmware image is read from: the name from the description file, taken in the
// program folder. A description from elsewhere must not be able to send any other file to the
// device, so the name has to lead to a file inside that folder ("..", an absolute name with no
// program folder, or a link pointing out are refused).
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/utf8_path.h"
#include "ui/brisk_update_dlg.h"

namespace {

namespace fs = std::filesystem;

bool LiesInsideFolder(const std::string& folder, const std::string& path) {
  std::error_code error;
  const fs::path base = fs::canonical(folder.empty() ? fs::path(".") : Utf8Path(folder), error);
  if (error) return false;
  const fs::path target = fs::canonical(Utf8Path(path), error);
  if (error) return false;
  const auto [inBase, inTarget] =
      std::mismatch(base.begin(), base.end(), target.begin(), target.end());
  return inBase == base.end() && inTarget != target.end();
}

}  // namespace

std::optional<std::string> CBrisk_UpdateDlg::FirmwareImagePath(const std::string& name) const {
  std::string path = m_strProgramFolder + name;  // joined as they stand
  if (name.empty() || !LiesInsideFolder(m_strProgramFolder, path)) return std::nullopt;
  return path;
}

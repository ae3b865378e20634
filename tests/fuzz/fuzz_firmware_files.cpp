// The firmware description file and the firmware image, as the dialog reads them when it opens
// and as the page image build copies them. The fuzzer writes both files; the description's
// second line names the image. Whatever they hold: a usable description leaves both fields set
// and "Begin Update" alone, an unusable one empties both; a page image, when one is built, is
// the image in whole pages filled with 0xFF; and the page image never outlives its removal.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "platform/posix/posix_file_system.h"
#include "sim/device_model.h"
#include "sim/simulated_line.h"
#include "sim/virtual_clock.h"
#include "support/dialog_access.h"
#include "support/fake_services.h"
#include "support/recording_window.h"
#include "support/temp_dir.h"
#include "ui/brisk_update_dlg.h"

namespace {

void Require(bool holds, const char* what) {
  if (!holds) FuzzFailure(what);
}

// Names that stay inside the program folder and name a plain file the fuzzer wrote. A name
// leading elsewhere (a device, a pipe, another folder) is a separate matter of the firmware
// check; the fuzzer must not wander the machine's files.
bool StaysInTheFolder(const std::string& name) {
  return name.find('/') == std::string::npos && name.find('\0') == std::string::npos &&
         name != "." && name != ".." && !name.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const std::size_t descriptionLength = in.Byte() | (std::size_t{in.Byte()} << 8);
  const std::string rest = in.Rest();
  const std::string description = rest.substr(0, descriptionLength);
  const std::string image = rest.size() > descriptionLength ? rest.substr(descriptionLength) : "";

  static TempDir programDir;
  static TempDir tempDir;
  programDir.Write("Kadro_VT36_Psion_Base.txt", description);

  // The second line names the image; write the image under that name when it stays inside.
  std::string second;
  {
    const std::size_t firstEnd = description.find('\n');
    if (firstEnd != std::string::npos) {
      // A CR belongs to the line end only before an LF; a lone CR, even the file's last byte,
      // stays in the line.
      const std::size_t secondEnd = description.find('\n', firstEnd + 1);
      second = description.substr(firstEnd + 1, secondEnd == std::string::npos
                                                    ? std::string::npos
                                                    : secondEnd - firstEnd - 1);
      if (secondEnd != std::string::npos && !second.empty() && second.back() == '\r') {
        second.pop_back();
      }
    }
  }
  const bool named = StaysInTheFolder(second) && second != "Kadro_VT36_Psion_Base.txt";
  if (!named) return 0;  // see StaysInTheFolder
  programDir.Write(second, image);
  // The image goes on every path out, so no earlier input's image answers for this one's name.
  struct RemoveImage {
    std::string path;
    ~RemoveImage() { std::remove(path.c_str()); }
  } removeImage{programDir.folder() + second};

  VirtualClock clock;
  DeviceModel device;
  SimulatedLine line(clock, device);
  RecordingWindow window(clock);
  ScriptedTopLevelWindows topWindows;
  InMemoryProfile profile;
  ListedDeviceMap deviceMap;
  PosixFileSystem files;
  CBrisk_UpdateApp app;
  CBrisk_UpdateDlg dlg(
      app, DialogServices{clock, line, window, topWindows, profile, deviceMap, files, nullptr});
  dlg.UseFolders(programDir.folder(), tempDir.folder());

  dlg.LoadFirmwareDescription();
  const bool usable = !dlg.FirmwareFile().empty();
  if (!usable) {
    Require(dlg.FirmwareVersion().empty(), "the version was kept for an unusable description");
    Require(!window.IsDlgItemEnabled(ctl::kBeginCancel), "Begin Update left enabled");
    return 0;
  }
  Require(dlg.FirmwareFile() == second, "the image name is not the second line");
  Require(window.IsDlgItemEnabled(ctl::kBeginCancel), "Begin Update disabled for usable firmware");
  Require(
      window.GetDlgItemText(ctl::kFirmwareFileLine).rfind("Firmware file  =  " + second, 0) == 0,
      "the firmware file line does not name the image");

  DialogAccess(dlg).m_nPageSize = 256;
  const std::int32_t built = dlg.BuildPageImage(dlg.FirmwareFile());
  if (built) {
    std::string expected = image;
    expected.append((256 - expected.size() % 256) % 256, '\xFF');
    const std::vector<std::uint8_t> pageImage = tempDir.Read("Hex.tmp");
    Require(std::string(pageImage.begin(), pageImage.end()) == expected,
            "the page image is not the image in whole pages");
  } else {
    Require(!window.boxes().empty(), "the page image failed without a word");
  }
  dlg.RemovePageImage();
  Require(!tempDir.Exists("Hex.tmp"), "the page image outlived its removal");
  return 0;
}

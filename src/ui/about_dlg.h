// The About dialog (template 100): the product, version and release, what the program is for,
// and the maker's contact information with three live links. The window that shows it (Qt, a
// native Windows dialog) sets the texts below and hands every mouse message on a link and every
// focus change to a link to this class, which decides what happens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/shell.h"

class CAboutDlg {
 public:
  // Without a shell the links open nothing. `firmware`: the checked firmware image, its SHA-256
  // and signer, which the window tells beside its texts (a tool tip, the description screen
  // readers give); "" when none was checked.
  explicit CAboutDlg(Shell* shell, std::string firmware = {})
      : m_shell(shell), m_strFirmware(std::move(firmware)) {}

  // "Firmware <file>: SHA-256 <hex>, signed by <name> <key>", or "".
  const std::string& FirmwareText() const { return m_strFirmware; }

  // The link fields and the OK button.
  static constexpr int kOk = 1;
  static constexpr int kWebLink = 1081;
  static constexpr int kSalesLink = 1082;
  static constexpr int kSupportLink = 1083;

  // "About <product> Update".
  static std::string Caption();
  // The texts set when the dialog opens, in the order they are set: 1019, 1015, 1014, 1013,
  // 1018, then the link fields 1081, 1082, 1083 (each shown whole as one link).
  static std::vector<std::pair<int, std::string>> InitialTexts();

  // The target a link's text leads to: the sales address, else the support address, else the
  // web address; nothing when it holds none of them.
  static std::optional<std::string> LinkTarget(const std::string& linkText);

  // A mouse message reported over a link (window message number, e.g. 0x0201 for the left
  // button going down) and the link's text. Only a left-button press opens the target.
  // Returns the notification's result, always 0.
  std::intptr_t OnLinkClick(unsigned mouseMessage, const std::string& linkText);

  // A link field received the keyboard focus: the id of the control that takes it instead.
  static int OnLinkSetFocus() { return kOk; }

  static bool IsLinkField(int id) {
    return id == kWebLink || id == kSalesLink || id == kSupportLink;
  }

 private:
  Shell* m_shell;
  std::string m_strFirmware;
};

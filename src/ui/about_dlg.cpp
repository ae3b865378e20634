/*
 * Supplies the About dialog's texts and turns a press on one of its links into a target for the
 * shell. The link fields show the build's address constants unchanged, and LinkTarget later
 * searches the reported text for those same constants, so both places must keep using the same
 * ones.
 */
#include "ui/about_dlg.h"

#include "build_texts.h"
#include "ui/dialog_ids.h"

namespace {
// The subject of a new mail, percent-encoded: a target with blanks is no valid URL, and a
// strict parser (the Qt shell's) refuses to hand it to the mail program at all.
constexpr char kMailSubject[] = "?Subject=Firmware%20Update%20Program";
}  // namespace

std::string CAboutDlg::Caption() {
  return std::string("About ") + build_texts::kProductText + " Update";
}

std::vector<std::pair<int, std::string>> CAboutDlg::InitialTexts() {
  return {
      {1019, std::string(build_texts::kProductFamilyText) + " Firmware Update"},
      {1015, std::string("Version ") + build_texts::kVersionText},
      {1014, std::string("Released ") + build_texts::kReleaseDateText},
      {1013, build_texts::kCopyright},
      {1018,
       "This update utility can only be used to update the Tallyvane\n"
       "VT3.6 Vavar Azidor Eviv firmware in Kadro Mobile.\n"
       "This update requires the Handheld to be placed in the Docking Station."},
      {kWebLink, build_texts::kWebAddress},
      {kSalesLink, build_texts::kSalesEmail},
      {kSupportLink, build_texts::kSupportEmail},
  };
}

std::optional<std::string> CAboutDlg::LinkTarget(const std::string& linkText) {
  // An empty address must be ruled out first, because find("") succeeds at position 0 in every
  // text and a blank sales address would claim every link.
  auto contains = [&](const char* address) {
    return address[0] != '\0' && linkText.find(address) != std::string::npos;
  };
  if (contains(build_texts::kSalesEmail)) {
    return std::string("mailto:") + build_texts::kSalesEmail + kMailSubject;
  }
  if (contains(build_texts::kSupportEmail)) {
    return std::string("mailto:") + build_texts::kSupportEmail + kMailSubject;
  }
  // Tested last: if the web address is a bare domain that the mail addresses end in, an earlier
  // test would send their links to the web site.
  if (contains(build_texts::kWebAddress)) {
    return std::string("http://") + build_texts::kWebAddress;
  }
  return std::nullopt;
}

std::intptr_t CAboutDlg::OnLinkClick(unsigned mouseMessage, const std::string& linkText) {
  if (mouseMessage != wm::kLButtonDown) return 0;
  const std::optional<std::string> target = LinkTarget(linkText);
  // Text without a known address gives no target, and m_shell may be null; either way the press
  // does nothing.
  if (target && m_shell) m_shell->Open(*target);
  return 0;
}

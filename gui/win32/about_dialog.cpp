#include "about_dialog.h"

#include <richedit.h>

#include <string>
#include <vector>

#include "control_descriptions.h"
#include "in_memory_template.h"
#include "screen_fit.h"
#include "ui/dialog_template.h"

namespace win32ui {
namespace {

struct AboutContext {
  CAboutDlg* about;
  // The checked firmware's SHA-256 and signer, told over the dialog's texts.
  ControlDescriptions descriptions;
};

// The whole text of a link field is one link that reports mouse messages.
void MakeLink(HWND field) {
  // The dialog's face colour behind the text, where the control draws no transparency.
  SendMessageA(field, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(GetSysColor(COLOR_BTNFACE)));
  CHARRANGE all{0, -1};
  SendMessageA(field, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&all));
  const LRESULT mask = SendMessageA(field, EM_GETEVENTMASK, 0, 0);
  SendMessageA(field, EM_SETEVENTMASK, 0, mask | ENM_LINK);
  CHARFORMAT2A format{};
  format.cbSize = sizeof(format);
  format.dwMask = CFM_LINK | CFM_COLOR;
  format.dwEffects = CFE_LINK;
  // The colour the system gives hyperlinks.
  format.crTextColor = GetSysColor(COLOR_HOTLIGHT);
  SendMessageA(field, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
}

void OnInitDialog(HWND hwnd) {
  PlaceInWorkArea(hwnd);
  SetWindowTextA(hwnd, CAboutDlg::Caption().c_str());
  for (const auto& [id, text] : CAboutDlg::InitialTexts()) {
    SetDlgItemTextA(hwnd, id, text.c_str());
    if (CAboutDlg::IsLinkField(id)) MakeLink(GetDlgItem(hwnd, id));
  }
}

std::string LinkText(HWND field, const CHARRANGE& range) {
  if (range.cpMax <= range.cpMin) return {};
  std::vector<char> buffer(static_cast<std::size_t>(range.cpMax - range.cpMin) + 1, '\0');
  TEXTRANGEA text{range, buffer.data()};
  SendMessageA(field, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&text));
  return std::string(buffer.data());
}

INT_PTR CALLBACK AboutProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
    OnInitDialog(hwnd);
    auto* context = reinterpret_cast<AboutContext*>(lParam);
    context->descriptions.Attach(hwnd);
    context->descriptions.Set(ControlDescriptions::kWholeDialog, context->about->FirmwareText());
    return TRUE;  // the focus goes to OK, the only tab stop
  }
  auto* context = reinterpret_cast<AboutContext*>(GetWindowLongPtrA(hwnd, DWLP_USER));
  if (!context) return FALSE;
  switch (message) {
    case WM_NOTIFY: {
      const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->code != EN_LINK || !CAboutDlg::IsLinkField(static_cast<int>(header->idFrom))) {
        return FALSE;
      }
      const ENLINK* link = reinterpret_cast<const ENLINK*>(lParam);
      const LRESULT result =
          context->about->OnLinkClick(link->msg, LinkText(header->hwndFrom, link->chrg));
      SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, result);
      return TRUE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (HIWORD(wParam) == EN_SETFOCUS && CAboutDlg::IsLinkField(id)) {
        // A link field never keeps the focus: it goes to OK, which stays the default button.
        SendMessageA(hwnd, WM_NEXTDLGCTL,
                     reinterpret_cast<WPARAM>(GetDlgItem(hwnd, CAboutDlg::OnLinkSetFocus())), TRUE);
        return TRUE;
      }
      if (HIWORD(wParam) == BN_CLICKED && (id == IDOK || id == IDCANCEL)) {
        EndDialog(hwnd, id);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

bool LoadRichEdit() {
  return LoadLibraryA("riched20.dll") != nullptr;
}

INT_PTR RunAboutDialog(HINSTANCE instance, HWND owner, CAboutDlg& about) {
  // On a small screen the dialog shrinks to fit, like the update dialog.
  const std::vector<std::uint16_t> block =
      BuildDialogTemplate(tpl::AboutDialog(), FittingPointSize(tpl::AboutDialog(), owner));
  AboutContext context{&about, {}};
  const INT_PTR result =
      DialogBoxIndirectParamA(instance, reinterpret_cast<LPCDLGTEMPLATEA>(block.data()), owner,
                              AboutProc, reinterpret_cast<LPARAM>(&context));
  context.descriptions.Detach();
  return result;
}

}  // namespace win32ui

#include "in_memory_template.h"

#include <cstring>
#include <string>

namespace win32ui {
namespace {

// The predefined window classes a template names by atom.
constexpr std::uint16_t kButtonAtom = 0x0080;
constexpr std::uint16_t kStaticAtom = 0x0082;

class Writer {
 public:
  void Word(std::uint16_t w) { words_.push_back(w); }
  void Dword(std::uint32_t d) {
    Word(static_cast<std::uint16_t>(d & 0xFFFF));
    Word(static_cast<std::uint16_t>(d >> 16));
  }
  // Our texts are plain ASCII (the tables' texts), so each byte is one UTF-16 unit.
  void Text(const char* s) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) Word(*p);
    Word(0);
  }
  void AlignToDword() {
    if (words_.size() % 2 != 0) Word(0);
  }
  std::vector<std::uint16_t> Take() { return std::move(words_); }

 private:
  std::vector<std::uint16_t> words_;
};

}  // namespace

std::vector<std::uint16_t> BuildDialogTemplate(const tpl::DialogTemplate& dialog, int fontPoints) {
  Writer w;
  w.Dword(tpl::Win32DialogStyle(dialog));
  w.Dword(tpl::Win32DialogExStyle(dialog));
  w.Word(static_cast<std::uint16_t>(dialog.controls.size()));
  w.Word(0);  // x, y: the window places itself when it opens
  w.Word(0);
  w.Word(static_cast<std::uint16_t>(dialog.cx));
  w.Word(static_cast<std::uint16_t>(dialog.cy));
  w.Word(0);  // no menu
  w.Word(0);  // the dialog's own window class
  w.Text(dialog.caption);
  w.Word(
      static_cast<std::uint16_t>(fontPoints > 0 ? fontPoints : dialog.fontPoints));  // DS_SETFONT
  w.Text(dialog.fontFace);

  for (const tpl::ControlTemplate& c : dialog.controls) {
    w.AlignToDword();
    w.Dword(tpl::Win32Style(c));
    w.Dword(tpl::Win32ExStyle(c));
    w.Word(static_cast<std::uint16_t>(c.x));
    w.Word(static_cast<std::uint16_t>(c.y));
    w.Word(static_cast<std::uint16_t>(c.cx));
    w.Word(static_cast<std::uint16_t>(c.cy));
    w.Word(
        static_cast<std::uint16_t>(c.id));  // -1 (no id) is 0xFFFF, as resource compilers write it
    const char* className = tpl::Win32ClassName(c);
    if (std::strcmp(className, "Button") == 0) {
      w.Word(0xFFFF);
      w.Word(kButtonAtom);
    } else if (std::strcmp(className, "Static") == 0) {
      w.Word(0xFFFF);
      w.Word(kStaticAtom);
    } else {
      w.Text(className);
    }
    // An icon names its resource; the logo picture gets its bitmap only when the window
    // shows the logo (a bitmap named here would size the control to the picture at once).
    if (c.resource != 0 && c.kind == tpl::Kind::kIcon) {
      w.Word(0xFFFF);
      w.Word(static_cast<std::uint16_t>(c.resource));
    } else {
      w.Text(c.text);
    }
    w.Word(0);  // no creation data
  }
  return w.Take();
}

}  // namespace win32ui

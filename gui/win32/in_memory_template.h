// A dialog template table (src/ui) as the DLGTEMPLATE / DLGITEMTEMPLATE block that
// DialogBoxIndirectParamA takes: the places stay in dialog units of the template's font, so
// the system's dialog manager lays the controls out exactly as a compiled template would.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/dialog_template.h"

namespace win32ui {

// The block, aligned as the dialog manager needs it (the vector's storage is suitably aligned
// for DWORDs). Texts are the tables' texts; a picture or icon control names its resource by
// number. The dialog font is the template's face at `fontPoints` (0: the template's own size);
// a smaller size shrinks the dialog units, and with them the whole dialog, in proportion.
std::vector<std::uint16_t> BuildDialogTemplate(const tpl::DialogTemplate& dialog,
                                               int fontPoints = 0);

}  // namespace win32ui

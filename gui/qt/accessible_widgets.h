// What a screen reader learns of the dialogs' own widgets: the static texts as labels named by
// what they show, the group frames as groupings named by their titles, the About dialog's link
// fields as links that name their targets and can be pressed.
#pragma once

namespace qtui {

// Registers the accessible interfaces of the template widgets; once per program, before the
// first dialog opens.
void EnsureAccessibility();

}  // namespace qtui

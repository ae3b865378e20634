// The logo's two rules, the same in every window: its corners are rounded off into the
// dialog's face colour, and a build without a logo gives the logo's row to the instructions.
#pragma once

#include <vector>

struct PixelPoint {
  int x = 0;
  int y = 0;
};

// The logo's pixels that take the face colour: in each corner of a `width` x `height` picture,
// the six whose distances from the corner along x and y add up to at most 2.
std::vector<PixelPoint> LogoCornerPixels(int width, int height);

// True when the build shows a logo (it has a caption for it).
bool HasLogo();

// The instructions' top edge: their own, or, without a logo, that of the logo's caption, so
// that they stretch up over the logo's row (the dialog hides the logo and its caption then).
int InstructionsTop(int instructionsTop, int logoCaptionTop);

/*
 * Computes which logo pixels to recolour and where the instructions begin, both without drawing.
 */
#include "ui/logo_layout.h"

#include "build_texts.h"

std::vector<PixelPoint> LogoCornerPixels(int width, int height) {
  std::vector<PixelPoint> pixels;
  const int lastX = width - 1;
  const int lastY = height - 1;
  for (int dx = 0; dx <= 2; ++dx) {
    for (int dy = 0; dx + dy <= 2; ++dy) {
      // Mirrors each offset into four corners: (1, 1) in a 100 x 50 picture also gives (98, 1),
      // (1, 48) and (98, 48).
      for (int x : {dx, lastX - dx}) {
        for (int y : {dy, lastY - dy}) pixels.push_back({x, y});
      }
    }
  }
  return pixels;
}

bool HasLogo() {
  return build_texts::kLogoCaption[0] != '\0';
}

int InstructionsTop(int instructionsTop, int logoCaptionTop) {
  return HasLogo() ? instructionsTop : logoCaptionTop;
}

// brisk-update: the firmware update window.
#include "gui_main.h"

int main(int argc, char** argv) {
  return RunBriskUpdate(argc, argv);
}

// A tool that borrows the tests' rig.
#include "support/dialog_access.h"

// The test support library is mostly headers; this keeps the library non-empty.
#include "support/recording_window.h"

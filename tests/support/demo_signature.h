// Signs firmware in a test the way tools/sign-firmware.sh does, with the demo key of res/demo
// (the key the test build trusts): "<image>.minisig" beside the image, prehashed, with the
// trusted comment "version=<version> file=<file>".
#pragma once

#include <string>

// `folder` ends in a separator. Fails the running test when the demo key cannot be read.
void SignWithDemoKey(const std::string& folder, const std::string& version,
                     const std::string& file);

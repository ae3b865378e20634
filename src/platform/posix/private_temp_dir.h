// The user's private temporary folder. Each run writes its page image in a folder of its own
// inside it (RunFolder).
#pragma once

#include <optional>
#include <string>

// $TMPDIR, or "/tmp" when it is unset or empty.
std::string TempBaseFolder();

// A folder under `base` (TempBaseFolder() when empty) that only the effective user can reach,
// ending in "/". First choice is the fixed per-user folder base + "/vt36-update-<uid>",
// created with mode 0700, or reused when it is a real directory (not a link) owned by the
// user; a group or other permission on it is taken away. When that name is unusable (a link,
// a file, another user's folder) a fresh folder made by mkdtemp is used instead. Nothing when
// no private folder can be made.
std::optional<std::string> MakePrivateTempFolder(const std::string& base = {});

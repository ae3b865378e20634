// The variant tables of the firmware description. A third line of the description names a
// variant; the first row whose key equals it exactly (case included) replaces a text. A vendor
// build fills the rows in; here every key and text is empty, so no variant ever matches (a key
// is looked up only when it is longer than three characters).
#pragma once

#include <array>
#include <optional>
#include <string>

struct VariantText {
  const char* key;
  const char* text;
};

using VariantTable = std::array<VariantText, 4>;

// Replaces the product line (control 1017).
inline constexpr VariantTable kProductVariants{{{"", ""}, {"", ""}, {"", ""}, {"", ""}}};

// Replaces the text that the status line blinks while the dialog waits for the device.
inline constexpr VariantTable kWaitingTextVariants{{{"", ""}, {"", ""}, {"", ""}, {"", ""}}};

// The text of the first row whose key is `key`, or nothing.
inline std::optional<std::string> LookUpVariant(const VariantTable& table, const std::string& key) {
  for (const VariantText& row : table) {
    if (key == row.key) return std::string(row.text);
  }
  return std::nullopt;
}

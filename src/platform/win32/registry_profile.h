// The user's settings in the registry, as the application object's profile functions keep
// them: HKEY_CURRENT_USER\Software\<company>\<application>\<section>, integers as REG_DWORD.
#pragma once

#include <string>

#include "platform/profile.h"

inline constexpr char kCompanyKey[] = "Quorvane Systems";

class RegistryProfile : public Profile {
 public:
  explicit RegistryProfile(std::string applicationName, std::string company = kCompanyKey);

  int GetProfileInt(const std::string& section, const std::string& entry,
                    int defaultValue) override;
  bool WriteProfileInt(const std::string& section, const std::string& entry, int value) override;

  // "Software\<company>\<application>\<section>"
  std::string SectionKeyPath(const std::string& section) const;

 private:
  std::string applicationName_;
  std::string company_;
};

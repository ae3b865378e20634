// The support record's facts on Windows: the system's version, the port's name, SHA-256 from
// the system's own crypto API (CNG, bcrypt).
#pragma once

#include "platform/support_facts.h"

class Win32SupportFacts : public SupportFacts {
 public:
  std::string System() override;
  std::vector<std::string> Port(const std::string& deviceName) override;
  std::unique_ptr<Sha256> NewSha256() override;
};

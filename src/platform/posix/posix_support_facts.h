// The support record's facts on Linux: uname, the port check's findings, SHA-256 from libsodium.
#pragma once

#include "platform/port_path_resolver.h"
#include "platform/support_facts.h"

class PosixSupportFacts : public SupportFacts {
 public:
  explicit PosixSupportFacts(PortPathResolver& resolver) : resolver_(resolver) {}
  std::string System() override;
  std::vector<std::string> Port(const std::string& deviceName) override;
  std::unique_ptr<Sha256> NewSha256() override;

 private:
  PortPathResolver& resolver_;
};



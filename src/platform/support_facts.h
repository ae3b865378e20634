// What a support record needs of the system: its name and version, what it knows of the device
// behind a port, and a SHA-256 to name the firmware image exactly. Linux realises it over
// uname, sysfs and Nettle (platform/posix), Windows over its own calls and the CNG crypto API
// (platform/win32).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Sha256 {
 public:
  virtual ~Sha256() = default;
  virtual void Update(const std::uint8_t* data, std::size_t size) = 0;
  // The digest of everything given; the object is done with afterwards.
  virtual std::array<std::uint8_t, 32> Finish() = 0;
};

class SupportFacts {
 public:
  virtual ~SupportFacts() = default;
  // The system and its version ("Linux 6.1.0-18-amd64 #1 SMP ... x86_64").
  virtual std::string System() = 0;
  // What the system tells of the device behind a port named like "\\.\COM3": the device, its
  // driver, USB vendor and product ids, serial number, latency timer; one "name: value" a line.
  virtual std::vector<std::string> Port(const std::string& deviceName) = 0;
  // A fresh SHA-256; nullptr when the system has none to give.
  virtual std::unique_ptr<Sha256> NewSha256() = 0;
};

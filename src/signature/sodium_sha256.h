// SHA-256 from libsodium, the same on every system: the support record's checksum of the
// firmware image, and the one the firmware check pins.
#pragma once

#include <memory>

#include "platform/support_facts.h"

std::unique_ptr<Sha256> NewSodiumSha256();

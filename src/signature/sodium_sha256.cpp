/*
 * Puts libsodium's streaming SHA-256 behind the Sha256 interface: construction starts the state,
 * Update adds data in order, and Finish ends the computation, so it comes last and once per
 * object.
 */
#include "signature/sodium_sha256.h"

#include <sodium.h>

namespace {

class SodiumSha256 : public Sha256 {
 public:
  SodiumSha256() { crypto_hash_sha256_init(&state_); }
  void Update(const std::uint8_t* data, std::size_t size) override {
    crypto_hash_sha256_update(&state_, data, size);
  }
  std::array<std::uint8_t, 32> Finish() override {
    std::array<std::uint8_t, 32> digest{};
    crypto_hash_sha256_final(&state_, digest.data());
    return digest;
  }

 private:
  crypto_hash_sha256_state state_{};
};

}  // namespace

std::unique_ptr<Sha256> NewSodiumSha256() { return std::make_unique<SodiumSha256>(); }

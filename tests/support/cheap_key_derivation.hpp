#pragma once
// A cheap Argon2id cost for the key slots tests make, so that suites stay
// fast. Tests that check the real cost or a fixed vector say so and use the
// stored or real parameters. (Header only: tests that use it link bk_crypto.)

#include <optional>

#include "engine/crypto/argon2_kdf.hpp"

namespace bk::test {

// New key slots get the cheap cost while it lives.
struct CheapKeySlots {
  CheapKeySlots() { crypto::override_new_slot_cost_for_tests(crypto::Argon2Cost{8, 1, 1}); }
  ~CheapKeySlots() { crypto::override_new_slot_cost_for_tests(std::nullopt); }
};

}  // namespace bk::test

#pragma once
// A cheap Argon2id cost for the key slots tests make, so that suites stay
// fast. A test program that links bk_test_cheap_key_derivation makes all its
// slots with it (through `test_slot_cost`, which the test contexts use); tests
// that check the real cost or a fixed vector say so and use the stored or real
// parameters. (Header only: tests that use it link bk_crypto.)

#include "engine/crypto/argon2_kdf.hpp"

namespace bk::test {

inline constexpr crypto::Argon2Cost kCheapSlotCost{8, 1, 1};

// The cost of the new key slots of this test program.
inline crypto::Argon2Cost test_slot_cost() {
#ifdef BK_TEST_CHEAP_KEY_DERIVATION
  return kCheapSlotCost;
#else
  return crypto::kNewSlotCost;
#endif
}

}  // namespace bk::test

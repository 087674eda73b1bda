// New key slots in these tests use a cheap Argon2id cost so the suite stays fast.
#include <gtest/gtest.h>

#include "engine/crypto/argon2_kdf.hpp"

namespace {

class CheapKeyDerivation : public ::testing::Environment {
 public:
  void SetUp() override { bk::crypto::override_new_slot_cost_for_tests(bk::crypto::Argon2Cost{8, 1, 1}); }
  void TearDown() override { bk::crypto::override_new_slot_cost_for_tests(std::nullopt); }
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new CheapKeyDerivation);

}  // namespace

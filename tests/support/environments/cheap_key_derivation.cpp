// Linked into a test program: every new key slot of its tests gets the cheap
// key derivation cost.
#include <gtest/gtest.h>

#include <optional>

#include "support/cheap_key_derivation.hpp"

namespace {

class CheapKeyDerivation : public ::testing::Environment {
 public:
  void SetUp() override { cheap_.emplace(); }
  void TearDown() override { cheap_.reset(); }

 private:
  std::optional<bk::test::CheapKeySlots> cheap_;
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new CheapKeyDerivation);

}  // namespace

#include <gtest/gtest.h>

#include "platform/credentials/secret_memory.hpp"

namespace bk::platform {
namespace {

TEST(SecretMemory, MovesLeaveNothingBehindAndGrowthKeepsContent) {
  SecretString a("passphrase");
  SecretString b = std::move(a);
  EXPECT_TRUE(a.empty());  // NOLINT: checking the moved-from state on purpose
  EXPECT_EQ(b.view(), "passphrase");
  for (int i = 0; i < 100; ++i) b.append("-more");
  EXPECT_EQ(b.size(), 10u + 500u);
  EXPECT_TRUE(b.view().starts_with("passphrase-more-more"));
  SecretString c = b.clone();
  EXPECT_EQ(c, b);
  c.clear();
  EXPECT_TRUE(c.empty());

  SecretBytes bytes(4);
  bytes.resize(2);
  bytes.resize(6);
  EXPECT_EQ(bytes.size(), 6u);
  for (std::size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0);
}

}  // namespace
}  // namespace bk::platform

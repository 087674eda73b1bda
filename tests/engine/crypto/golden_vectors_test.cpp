// Fixed vectors of the stored key formats. They were computed independently of
// this code (make_golden_vectors.py) and must never change: every existing
// repository depends on them.
#include <gtest/gtest.h>

#include "engine/crypto/hex_text.hpp"
#include "engine/crypto/key_file.hpp"
#include "engine/crypto/key_slots.hpp"
#include "engine/crypto/recovery_key.hpp"
#include "engine/crypto/repository_keys.hpp"
#include "engine/crypto/sealed_object.hpp"
#include "engine/crypto/unlock.hpp"
#include "engine/record/record.hpp"
#include "crypto_test_support.hpp"

namespace bk::crypto {
namespace {

using test::bytes_of;
using test::counting_key;

constexpr std::string_view kRepoId = "0123456789abcdef0123456789abcdef";

constexpr std::string_view kKeyFileText = R"({
  "slots": [
    {
      "type": "passphrase",
      "salt": "101112131415161718191a1b1c1d1e1f",
      "m_cost": 65536,
      "t_cost": 3,
      "p_cost": 1,
      "wrapped_mk": "4657453101505152535455565758595a5b5c5d5e5f6061626364656667732849e2e7fbdad7c35ae00a390034b9381aa276a99a6316d6593837558f71e7954876f0d406669b86ef43712d0ab447"
    },
    {
      "type": "recovery_key",
      "salt": "202122232425262728292a2b2c2d2e2f",
      "wrapped_mk": "4657453101707172737475767778797a7b7c7d7e7f80818283848586873c60bb6ad3cb8edf3e18b3dd46258eed1a39484492b8531c406dcf3438fd796cd8ce319fc7f35b6a9134a22f9ae84a75"
    }
  ]
})";
constexpr std::string_view kComposedPassphrase = "Cr\u00e8me br\u00fbl\u00e9e, 12+ chars";
constexpr std::string_view kDecomposedPassphrase = "Cre\u0300me bru\u0302le\u0301e, 12+ chars";
constexpr std::string_view kRecoveryText = "W3GY-5RZ4-WQKE-FT79-XBNY-SVFE-XZRF-3WQK-YKTZ-DXZR-Z7XF-QZ7X-ZVZG";

TEST(GoldenVectors, SealedObjectWithFixedNonce) {
  Nonce24 nonce;
  for (std::size_t i = 0; i < nonce.size(); ++i) nonce[i] = static_cast<std::uint8_t>(0xA0 + i);
  auto sealed = seal_object_with_nonce(counting_key(0x40), "aad text", bytes_of("BrightKeeper sealed object"), nonce);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(encode_hex_lower(*sealed),
            "4657453101a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b729a8789f15969c2e4f6af2164c71c59261d3b1ca3629"
            "51be777b03ac3a407524136f2c57b66d07c9cf5c");
  auto opened = open_sealed_file(counting_key(0x40), "aad text", *sealed);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, bytes_of("BrightKeeper sealed object"));
}

TEST(GoldenVectors, WorkingKeysAndAssociatedData) {
  RepositoryKeys keys = derive_repository_subkeys(counting_key(0), kRepoId);
  EXPECT_EQ(encode_hex_lower(keys.object_key.span()),
            "292b23588b2bd3f895631ad22b2b42d88e20b19f73d495ff3618b804f1530d53");
  EXPECT_EQ(encode_hex_lower(keys.name_key.span()),
            "bffc427458f19da61f3dbac7405b78ffdd6e392238c6c62286399fa1e018af6f");
  EXPECT_EQ(keyed_object_name(keys, std::string(64, 'a')),
            "f3364e7d4f13e6073b738578845aef9ff0c7db57dbc8ad6aae1bdb655d55e7ec");
  const std::array<std::string_view, kObjectKindCount> expected = {
      "0123456789abcdef0123456789abcdef|pack|v1",           "0123456789abcdef0123456789abcdef|pack-index|v1",
      "0123456789abcdef0123456789abcdef|snapshot|v1",       "0123456789abcdef0123456789abcdef|image-manifest|v1",
      "0123456789abcdef0123456789abcdef|image-object|v1",   "0123456789abcdef0123456789abcdef|report|v1"};
  for (std::size_t k = 0; k < kObjectKindCount; ++k) EXPECT_EQ(keys.aad[k], expected[k]);
}

TEST(GoldenVectors, RecoveryKeyTextAndSetupDigest) {
  Key32 secret = counting_key(0xE0);
  EXPECT_EQ(recovery_key_text(secret.span()).view(), kRecoveryText);
  Key32 digest = setup_recovery_digest(counting_key(0), bytes_of("setup claim 42"));
  EXPECT_EQ(encode_hex_lower(digest.span()), "bad6bce25ae2da67e1430f981e5645571871d079493fe60a0df912f50a4df74f");
}

// Uses the real Argon2id cost stored in the file.
TEST(GoldenVectors, KeyFileOpensWithEitherSecretAndKeepsItsForm) {
  auto file = parse_key_file(kKeyFileText);
  ASSERT_TRUE(file) << file.error().to_string();
  EXPECT_EQ(key_file_text(*file), kKeyFileText);
  EXPECT_EQ(key_file_digest(*file), "b58b8c5a8eec907422b87b7e45b8d22b7913a79177dbd82e4efc3ef15372fb54");

  Key32 expected = counting_key(0);
  for (std::string_view secret : {kComposedPassphrase, kDecomposedPassphrase, kRecoveryText}) {
    auto master = unlock_key_file(*file, secret);
    ASSERT_TRUE(master) << master.error().to_string();
    EXPECT_TRUE(*master == expected);
  }
}

}  // namespace
}  // namespace bk::crypto

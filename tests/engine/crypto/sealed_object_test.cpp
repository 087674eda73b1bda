#include <gtest/gtest.h>

#include <cerrno>

#include "engine/crypto/repository_keys.hpp"
#include "engine/crypto/sealed_object.hpp"
#include "support/failing_random.hpp"
#include "crypto_test_support.hpp"

namespace bk::crypto {
namespace {

using test::bytes_of;
using test::counting_key;

constexpr std::string_view kDecryptText = "aead decrypt failed (wrong key, tampered, or wrong aad)";

std::string open_error(const Key32& key, Aad aad, std::span<const std::uint8_t> sealed) {
  auto opened = open_sealed_file(key, aad, sealed);
  return opened ? std::string("opened") : opened.error().to_string();
}

TEST(SealedObject, EmptyPlaintextIsJustTheEnvelope) {
  auto sealed = seal_object(counting_key(1), "a", {});
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->size(), 45u);
  auto opened = open_sealed_file(counting_key(1), "a", *sealed);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->empty());
}

TEST(SealedObject, IntoCallerBuffers) {
  auto plain = bytes_of("into a buffer the caller keeps");
  std::vector<std::uint8_t> sealed(plain.size() + 45);
  ASSERT_TRUE(seal_object_into(counting_key(2), "a", plain, sealed));
  std::vector<std::uint8_t> opened(plain.size());
  ASSERT_TRUE(open_sealed_file_into(counting_key(2), "a", sealed, opened));
  EXPECT_EQ(opened, plain);
  EXPECT_EQ(open_sealed_file(counting_key(2), "a", sealed).value(), plain);
  std::vector<std::uint8_t> wrong(plain.size() + 1);
  EXPECT_FALSE(open_sealed_file_into(counting_key(2), "a", sealed, wrong));
  EXPECT_FALSE(seal_object_into(counting_key(2), "a", plain, wrong));
}

TEST(SealedObject, FreshNonceEachTime) {
  auto a = seal_object(counting_key(1), "a", bytes_of("same"));
  auto b = seal_object(counting_key(1), "a", bytes_of("same"));
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(open_sealed_file(counting_key(1), "a", *a));
  EXPECT_TRUE(open_sealed_file(counting_key(1), "a", *b));
}

TEST(SealedObject, EveryAlteredByteFailsToOpen) {
  auto sealed = seal_object(counting_key(1), "a", bytes_of("payload of a pack"));
  ASSERT_TRUE(sealed);
  // Nonce, ciphertext and tag: every byte after the header's format byte.
  for (std::size_t i = 5; i < sealed->size(); ++i) {
    auto copy = *sealed;
    copy[i] ^= 0x01;
    EXPECT_EQ(open_error(counting_key(1), "a", copy), kDecryptText) << "byte " << i;
  }
}

TEST(SealedObject, HeaderChecksInOrder) {
  auto sealed = seal_object(counting_key(1), "a", bytes_of("x")).value();
  std::vector<std::uint8_t> short28(28, 0);
  EXPECT_EQ(open_error(counting_key(1), "a", short28), "sealed buffer too short");

  std::vector<std::uint8_t> header29(sealed.begin(), sealed.begin() + 29);
  EXPECT_EQ(open_error(counting_key(1), "a", header29), kDecryptText);

  auto version2 = sealed;
  version2[4] = 2;
  EXPECT_EQ(open_error(counting_key(1), "a", version2), "unsupported sealed-file version 2");

  auto bad_magic_and_version = version2;
  bad_magic_and_version[0] = 'X';
  EXPECT_EQ(open_error(counting_key(1), "a", bad_magic_and_version), "bad sealed-file magic");
}

TEST(SealedObject, WrongKeyKindOrRepositoryFails) {
  RepositoryKeys mine = derive_repository_subkeys(counting_key(0), "0123456789abcdef0123456789abcdef");
  RepositoryKeys other_repo = derive_repository_subkeys(counting_key(0), "fedcba9876543210fedcba9876543210");
  RepositoryKeys other_key = derive_repository_subkeys(counting_key(9), "0123456789abcdef0123456789abcdef");
  auto sealed = seal_repository_object(mine, ObjectKind::RestorePoint, bytes_of("{\"id\":1}")).value();

  EXPECT_TRUE(open_repository_object(mine, ObjectKind::RestorePoint, sealed));
  for (std::size_t k = 0; k < kObjectKindCount; ++k) {
    if (static_cast<ObjectKind>(k) == ObjectKind::RestorePoint) continue;
    auto as_other_kind = open_repository_object(mine, static_cast<ObjectKind>(k), sealed);
    ASSERT_FALSE(as_other_kind);
    EXPECT_EQ(as_other_kind.error().to_string(), kDecryptText);
  }
  auto in_other_repo = open_repository_object(other_repo, ObjectKind::RestorePoint, sealed);
  ASSERT_FALSE(in_other_repo);
  EXPECT_EQ(in_other_repo.error().to_string(), kDecryptText);
  auto with_other_key = open_repository_object(other_key, ObjectKind::RestorePoint, sealed);
  ASSERT_FALSE(with_other_key);
  EXPECT_EQ(with_other_key.error().to_string(), kDecryptText);
}

TEST(SealedObject, AssociatedDataDiffersByKindAndRepository) {
  RepositoryKeys a = derive_repository_subkeys(counting_key(0), "0123456789abcdef0123456789abcdef");
  RepositoryKeys b = derive_repository_subkeys(counting_key(0), "fedcba9876543210fedcba9876543210");
  for (std::size_t i = 0; i < kObjectKindCount; ++i) {
    EXPECT_NE(a.aad[i], b.aad[i]);
    for (std::size_t j = i + 1; j < kObjectKindCount; ++j) EXPECT_NE(a.aad[i], a.aad[j]);
  }
}

TEST(SealedObject, RandomSourceFailureIsReported) {
  auto sealed = seal_object(counting_key(1), "a", bytes_of("x"), bk::test::FailingRandom(EIO));
  ASSERT_FALSE(sealed);
  EXPECT_TRUE(sealed.error().to_string().starts_with("rng: ")) << sealed.error().to_string();
}

}  // namespace
}  // namespace bk::crypto

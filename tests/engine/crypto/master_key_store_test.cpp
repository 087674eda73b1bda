#include <gtest/gtest.h>

#include "engine/crypto/hex_text.hpp"
#include "engine/crypto/master_key_store.hpp"
#include "support/keyring_session.hpp"
#include "crypto_test_support.hpp"
#include "fake_credential_store.hpp"

namespace bk::crypto {
namespace {

using platform::CredentialFailureKind;
using test::counting_key;
using test::failure;
using test::FakeCredentialStore;

constexpr std::string_view kRepo = "0123456789abcdef0123456789abcdef";

struct Fixture : ::testing::Test {
  std::shared_ptr<FakeCredentialStore> fake = std::make_shared<FakeCredentialStore>();
  CredentialMasterKeyStore store{fake};

  void save_raw(std::string secret) { fake->entries[{"BrightKeeper", std::string(kRepo)}] = std::move(secret); }
};

using MasterKeyStoreTest = Fixture;

TEST_F(MasterKeyStoreTest, SavedKeyRoundTripInEitherCase) {
  ASSERT_TRUE(store.save(kRepo, counting_key(3)));
  std::string stored = fake->entries.at({"BrightKeeper", std::string(kRepo)});
  EXPECT_EQ(stored, encode_hex_lower(counting_key(3).span()));
  for (bool upper : {false, true}) {
    std::string text = stored;
    if (upper)
      for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    save_raw(text);
    auto loaded = store.load(kRepo);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->found);
    EXPECT_TRUE(loaded->key == counting_key(3));
    EXPECT_FALSE(loaded->notice);
  }
}

TEST_F(MasterKeyStoreTest, NeverSavedIsLockedQuietly) {
  ::testing::internal::CaptureStderr();
  auto loaded = store.load(kRepo);
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->found);
  EXPECT_FALSE(loaded->notice);
  EXPECT_EQ(err, "");
  EXPECT_TRUE(store.forget(kRepo));  // forgetting what was never saved succeeds
}

TEST_F(MasterKeyStoreTest, MalformedSavedSecretsFail) {
  struct Case {
    std::string secret;
    std::string error;
  } cases[] = {
      {std::string(63, 'a'), "bad keychain MK length"},
      {std::string(65, 'a'), "bad keychain MK length"},
      {std::string(63, 'a') + "g", "keychain hex: invalid digit found in string"},
  };
  for (const auto& c : cases) {
    save_raw(c.secret);
    auto loaded = store.load(kRepo);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().to_string(), c.error);
  }
}

TEST_F(MasterKeyStoreTest, UnreadableStoreCountsAsLockedWithANotice) {
  fake->read_failure = failure(CredentialFailureKind::NoStorageAccess, "collection is locked");
  ::testing::internal::CaptureStderr();
  auto loaded = store.load(kRepo);
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->found);
  EXPECT_TRUE(loaded->key == Key32());
  EXPECT_EQ(loaded->notice, "This computer's keychain couldn't be read.");
  EXPECT_EQ(err, "[keychain] could not read a saved key; treating the backup as locked: collection is locked\n");
}

TEST_F(MasterKeyStoreTest, UnusableStoreKeepsTheKeyInMemory) {
  fake->write_failure = failure(CredentialFailureKind::NoDefaultStore, "no session bus");
  ::testing::internal::CaptureStderr();
  auto notice = store.save_or_keep(kRepo, counting_key(5));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(notice, std::string(kKeptInMemoryNotice));
  EXPECT_EQ(err, "[keychain] could not save the unlocked key; keeping it in memory: keychain: no session bus\n");

  int reads_before = fake->reads;
  auto loaded = store.load(kRepo);
  ASSERT_TRUE(loaded && loaded->found);
  EXPECT_TRUE(loaded->key == counting_key(5));
  EXPECT_EQ(fake->reads, reads_before);  // the memory copy comes first
  EXPECT_EQ(store.memory_only_notice(kRepo), std::string(kMemoryOnlyNotice));

  fake->write_failure.reset();  // the store works again: a save drops the memory copy
  ASSERT_TRUE(store.save(kRepo, counting_key(6)));
  EXPECT_FALSE(store.memory_only_notice(kRepo));
  EXPECT_TRUE(store.load(kRepo)->key == counting_key(6));

  store.keep_in_memory(kRepo, counting_key(7));
  ASSERT_TRUE(store.forget(kRepo));
  EXPECT_FALSE(store.memory_only_notice(kRepo));
  EXPECT_FALSE(store.load(kRepo)->found);
}

TEST_F(MasterKeyStoreTest, WriteAndDeleteFailureKinds) {
  struct Case {
    CredentialFailureKind kind;
    bool unavailable;
  } cases[] = {
      {CredentialFailureKind::PlatformFailure, true}, {CredentialFailureKind::NoStorageAccess, true},
      {CredentialFailureKind::NoDefaultStore, true},  {CredentialFailureKind::BadEncoding, false},
      {CredentialFailureKind::Other, false},
  };
  for (const auto& c : cases) {
    fake->write_failure = failure(c.kind, "boom");
    fake->delete_failure = failure(c.kind, "boom");
    for (const auto& result : {store.save(kRepo, counting_key(1)), store.forget(kRepo)}) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().to_string(), "keychain: boom");
      EXPECT_EQ(result.error().is_user(ErrorKind::KeychainUnavailable), c.unavailable);
      EXPECT_EQ(result.error().which() == EngineError::Case::Other, !c.unavailable);
    }
  }
}

TEST(MasterKeyStoreKeyring, AgainstARealKeyringDaemon) {
  if (bk::test::inside_keyring_session()) GTEST_SKIP() << "started from outside the keyring session";
  auto run = bk::test::run_inside_keyring_session("MasterKeyStoreSession.*");
  if (run.outcome == bk::test::KeyringSessionRun::Outcome::Unavailable)
    GTEST_SKIP() << "no Secret Service can be started here: " << run.output;
  EXPECT_EQ(run.outcome, bk::test::KeyringSessionRun::Outcome::Passed) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

TEST(MasterKeyStoreSession, SaveLoadForget) {
  if (!bk::test::inside_keyring_session()) GTEST_SKIP() << "runs inside the keyring session only";
  auto credentials = platform::make_secret_service_store();
  CredentialMasterKeyStore store(credentials);
  EXPECT_FALSE(store.load(kRepo).value().found);
  ASSERT_TRUE(store.save(kRepo, counting_key(9)));
  EXPECT_EQ(credentials->read_secret("BrightKeeper", kRepo).value().view(), encode_hex_lower(counting_key(9).span()));
  auto loaded = store.load(kRepo);
  ASSERT_TRUE(loaded && loaded->found);
  EXPECT_TRUE(loaded->key == counting_key(9));
  EXPECT_FALSE(store.save_or_keep(kRepo, counting_key(10)));
  EXPECT_FALSE(store.memory_only_notice(kRepo));
  ASSERT_TRUE(store.forget(kRepo));
  EXPECT_FALSE(store.load(kRepo).value().found);
}

}  // namespace
}  // namespace bk::crypto

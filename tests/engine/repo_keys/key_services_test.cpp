#include <gtest/gtest.h>

#include "engine/repo/pins.hpp"
#include "engine/repo_keys/key_services.hpp"
#include "repo_keys_fixture.hpp"
#include "support/test_context.hpp"

namespace bk::repo_keys {
namespace {

using namespace testing;

TEST(PrepareWriteKeys, InstallsKeysOnlyWithASavedKey) {
  RepoWorld world("PC");
  MemoryKeyStore keys;
  EncryptedLocal local = make_encrypted_local(world, keys);
  ASSERT_TRUE(store::put_sealed_durable_object(repo::repository_store(local.repo), "snapshots/first.json",
                                               bytes_of("restore point")));

  auto handle = repo::open_local_repository_handle(world.context(), local.root, "PC").value();
  ASSERT_FALSE(handle.keys);
  MemoryKeyStore empty;
  EXPECT_FALSE(prepare_write_keys(handle, key_source_of(empty), true).value());
  EXPECT_FALSE(handle.keys);

  EXPECT_TRUE(prepare_write_keys(handle, key_source_of(keys), true).value());
  ASSERT_TRUE(handle.keys);
  auto read = store::read_sealed_repository_object(repo::repository_store(handle), "snapshots/first.json",
                                                   static_cast<std::uint8_t>(crypto::ObjectKind::RestorePoint));
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(text_of(*read), "restore point");

  auto failing = [](std::string_view) -> Result<crypto::SavedMasterKey> { return fail_other("keychain: broken"); };
  auto refused = prepare_write_keys(handle, failing, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "keychain: broken");
}

TEST(PrepareWriteKeys, PlainSettingsBesideAKeyFileAreRefused) {
  RepoWorld world("PC");
  fs::path root = repo::testing::make_repository(world.folder("plain"), "PC");
  auto handle = repo::open_repository_at_root(world.context(), root).value();
  MemoryKeyStore keys;
  EXPECT_TRUE(prepare_write_keys(handle, key_source_of(keys), true).value());

  bk::test::write_file(root / "keys.json",
                       crypto::key_file_text(crypto::create_key_file(kPassphrase, bk::test::test_slot_cost())->file));
  auto refused = prepare_write_keys(handle, key_source_of(keys), true);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_user(ErrorKind::RepoCorrupt));
  EXPECT_EQ(refused.error().to_string(),
            "This backup has encryption keys, but its settings file says it isn't encrypted. BrightKeeper won't "
            "write unencrypted data to it.");
}

TEST(PrepareWriteKeys, PinnedLocationWithPlainSettingsIsRefusedWhenAsked) {
  RepoWorld world("PC");
  fs::path root = repo::testing::make_repository(world.folder("pinned"), "PC");
  auto handle = repo::open_repository_at_root(world.context(), root);
  ASSERT_TRUE(handle) << handle.error().to_string();
  repo::record_encryption_pin(world.context(), root, "00112233445566778899aabbccddeeff");  // pinned after it was opened
  MemoryKeyStore keys;
  EXPECT_TRUE(prepare_write_keys(*handle, key_source_of(keys), false).value());
  auto refused = prepare_write_keys(*handle, key_source_of(keys), true);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_user(ErrorKind::EncryptionRemoved)) << refused.error().to_string();
}

TEST(PendingSetupKeys, StagingTwiceGivesTheSameRecoveryKey) {
  auto context = bk::test::make_test_context();
  bk::test::TempDir dir;
  auto claim = bytes_of("setup claim 1");
  auto first = stage_pending_setup_keys(*context, dir.path(), kPassphrase, claim);
  ASSERT_TRUE(first) << first.error().to_string();
  ASSERT_TRUE(first->recovery_key);
  auto second = stage_pending_setup_keys(*context, dir.path(), kPassphrase, claim);
  ASSERT_TRUE(second);
  ASSERT_TRUE(second->recovery_key);
  EXPECT_EQ(second->recovery_key->view(), first->recovery_key->view());
  EXPECT_TRUE(second->master_key == first->master_key);

  auto other_claim = stage_pending_setup_keys(*context, dir.path(), kPassphrase, bytes_of("setup claim 2"));
  ASSERT_TRUE(other_claim);
  EXPECT_FALSE(other_claim->recovery_key);
  EXPECT_TRUE(other_claim->master_key == first->master_key);

  auto wrong = stage_pending_setup_keys(*context, dir.path(), "not the passphrase", claim);
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().is_user(ErrorKind::InvalidSecret));
}

TEST(PendingSetupKeys, InstallAndRecoverTheSetupsRecoveryKey) {
  RepoWorld world("PC");
  MemoryKeyStore keys;
  EncryptedLocal local = make_encrypted_local(world, keys);
  auto claim = bytes_of("setup claim 9");

  EXPECT_FALSE(recover_setup_recovery_key(local.repo, key_source_of(keys), claim).value());
  auto installed = install_setup_recovery_slot(local.repo, kPassphrase, claim);
  ASSERT_TRUE(installed) << installed.error().to_string();
  auto recovered = recover_setup_recovery_key(local.repo, key_source_of(keys), claim);
  ASSERT_TRUE(recovered && *recovered);
  EXPECT_EQ((*recovered)->view(), installed->view());
  EXPECT_TRUE(test_repository_recovery_key(local.repo, installed->view())->ok);
  MemoryKeyStore empty;
  EXPECT_FALSE(recover_setup_recovery_key(local.repo, key_source_of(empty), claim).value());

  // An ordinary new recovery key ends the setup's.
  crypto::KeyFile file = load_repository_key_file(local.repo).value();
  ASSERT_TRUE(crypto::replace_recovery_key(file, kPassphrase));
  ASSERT_TRUE(crypto::write_key_file_atomically(file, local.root / "keys.json", platform::default_file_system()));
  EXPECT_FALSE(recover_setup_recovery_key(local.repo, key_source_of(keys), claim).value());
}

TEST(PendingSetupKeys, ProviderWriteIsReadBack) {
  auto context = bk::test::make_test_context();
  EncryptedProvider p = make_encrypted_provider();
  auto claim = bytes_of("setup claim 3");
  auto installed = install_setup_recovery_slot(p.repo, kPassphrase, claim);
  ASSERT_TRUE(installed) << installed.error().to_string();
  EXPECT_TRUE(test_repository_recovery_key(p.repo, installed->view())->ok);

  // A store that keeps something other than what was written.
  std::string before = text_of(backend::read_whole(*p.backend, "keys.json").value());
  auto probe = std::make_shared<repo::testing::ProbeBackend>();
  probe->inner = p.backend->inner;
  probe->on_write = [&](const std::string& key, backend::ByteView bytes) {
    backend::Bytes out(bytes.begin(), bytes.end());
    if (key == "keys.json") out.back() = ' ';
    return out;
  };
  auto liar = repo::open_provider_repository(*context, probe, "PC", "cloud:liar").value();
  auto refused = install_setup_recovery_slot(liar, kPassphrase, claim);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "Recovery-key metadata could not be verified after provider write. The passphrase slot was retained; "
            "contact support before retrying.");
}

TEST(SecretTests, AnswersWithoutFailing) {
  RepoWorld world("PC");
  MemoryKeyStore keys;
  EncryptedLocal local = make_encrypted_local(world, keys);
  using R = SecretTestResult;
  EXPECT_EQ(test_repository_secret(local.repo, kPassphrase).value(), (R{true, std::nullopt}));
  EXPECT_EQ(test_repository_secret(local.repo, local.recovery_key).value(), (R{true, std::nullopt}));
  EXPECT_EQ(test_repository_secret(local.repo, "wrong passphrase").value(),
            (R{false, "Incorrect passphrase or recovery key."}));
  EXPECT_EQ(test_repository_recovery_key(local.repo, local.recovery_key).value(), (R{true, std::nullopt}));
  EXPECT_EQ(test_repository_recovery_key(local.repo, kPassphrase).value(), (R{false, "Incorrect recovery key."}));
  EXPECT_FALSE(local.repo.keys == nullptr);  // the handle is as it was

  fs::path plain = repo::testing::make_repository(world.folder("plain"), "PC");
  auto handle = repo::open_repository_at_root(world.context(), plain).value();
  EXPECT_EQ(test_repository_secret(handle, kPassphrase).value(), (R{false, "Repository is not encrypted."}));
}

}  // namespace
}  // namespace bk::repo_keys

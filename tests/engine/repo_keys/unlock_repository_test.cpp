#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine/repo/config_access.hpp"
#include "engine/repo_keys/key_mirror.hpp"
#include "engine/repo_keys/unlock_repository.hpp"
#include "repo_keys_fixture.hpp"

namespace bk::repo_keys {
namespace {

using namespace testing;

TEST(UnlockRepository, PassphraseRecoveryKeyAndStoreForms) {
  RepoWorld world("PC");
  MemoryKeyStore keys;
  EncryptedLocal local = make_encrypted_local(world, keys);
  ASSERT_TRUE(store::put_sealed_durable_object(repo::repository_store(local.repo), "snapshots/a.json",
                                               bytes_of("restore point")));
  auto readable = [](const repo::Repo& r) {
    return static_cast<bool>(store::read_sealed_repository_object(
        repo::repository_store(r), "snapshots/a.json", static_cast<std::uint8_t>(crypto::ObjectKind::RestorePoint)));
  };

  auto handle = repo::open_local_repository_handle(world.context(), local.root, "PC").value();
  ASSERT_TRUE(unlock_repository(handle, kPassphrase));
  EXPECT_TRUE(readable(handle));

  auto by_recovery = repo::open_local_repository_handle(world.context(), local.root, "PC").value();
  std::string typed = local.recovery_key;
  for (char& c : typed) c = c == '-' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ASSERT_TRUE(unlock_repository(by_recovery, typed));
  EXPECT_TRUE(readable(by_recovery));

  MemoryKeyStore remembered;
  auto for_run = repo::open_local_repository_handle(world.context(), local.root, "PC").value();
  EXPECT_EQ(unlock_repository_for_this_run(for_run, kPassphrase, remembered).value(), kUnlockedForThisRunNotice);
  EXPECT_TRUE(remembered.holds(local.repo_id));
  EXPECT_TRUE(readable(for_run));

  MemoryKeyStore refusing;
  refusing.fail_saves = true;
  auto remember = repo::open_local_repository_handle(world.context(), local.root, "PC").value();
  auto notice = unlock_repository_and_remember(remember, kPassphrase, refusing);
  ASSERT_TRUE(notice);
  EXPECT_EQ(*notice, "kept in memory");  // the store's own notice, unchanged
  EXPECT_TRUE(readable(remember));
}

TEST(UnlockRepository, FailuresLeaveTheHandleAsItWas) {
  RepoWorld world("PC");
  MemoryKeyStore keys;
  EncryptedLocal local = make_encrypted_local(world, keys);
  auto handle = repo::open_local_repository_handle(world.context(), local.root, "PC").value();

  auto wrong = unlock_repository(handle, "wrong passphrase");
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().is_user(ErrorKind::InvalidSecret));
  EXPECT_EQ(wrong.error().to_string(), "incorrect passphrase or recovery key");
  EXPECT_FALSE(handle.keys);

  ASSERT_TRUE(unlock_repository(handle, kPassphrase));
  auto installed = handle.keys;
  EXPECT_FALSE(unlock_repository(handle, "wrong again"));
  EXPECT_EQ(handle.keys, installed);

  // The configuration changed since the handle was opened.
  repo::RepoConfig changed = *local.repo.config;
  changed.machine_name = "OTHER";
  bk::test::write_file(local.root / "config.json", repo::repo_config_text(changed));
  auto stale = unlock_repository(handle, kPassphrase);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().to_string(), repo::kIdentityChanged);
  EXPECT_EQ(handle.keys, installed);
}

// keys.json is opened through the repository's bound folder: a named pipe
// there is refused at once (the unlock never waits on it), and a link to a
// good key file outside the repository is never followed.
TEST(UnlockRepository, KeyFileThatIsANamedPipeOrALinkIsRefusedPromptly) {
  RepoWorld world("PC");
  MemoryKeyStore keys;
  EncryptedLocal local = make_encrypted_local(world, keys);
  const fs::path key_file = local.root / "keys.json";
  const fs::path outside = world.folder("outside") / "keys.json";
  fs::copy_file(key_file, outside);
  fs::remove(local.root / std::string(kKeyMirrorKey));  // nothing else to unlock with
  for (bool pipe : {true, false}) {
    SCOPED_TRACE(pipe ? "named pipe" : "link");
    fs::remove(key_file);
    if (pipe) {
      ASSERT_EQ(::mkfifo(key_file.c_str(), 0600), 0);
    } else {
      fs::create_symlink(outside, key_file);
    }
    auto handle = repo::open_local_repository_handle(world.context(), local.root, "PC").value();
    auto refused = unlock_repository(handle, kPassphrase);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "io error: file component is a reparse point or non-file");
    EXPECT_FALSE(handle.keys);
  }
}

TEST(UnlockRepository, PlainRepositoryIsRefusedBeforeAnyKeyFileIsRead) {
  RepoWorld world("PC");
  fs::path root = repo::testing::make_repository(world.folder("plain"), "PC");
  auto handle = repo::open_repository_at_root(world.context(), root).value();
  auto refused = unlock_repository(handle, kPassphrase);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "not an encrypted repository");
}

// A passphrase change whose outcome was never confirmed: keys.json holds the
// new file, the mirror the old one. Either passphrase opens the repository.
TEST(UnlockRepository, MirrorOpensWhenTheKeyFileRefusesTheSecret) {
  RepoWorld world("PC");
  MemoryKeyStore keys;
  EncryptedLocal local = make_encrypted_local(world, keys);
  store::RepoStore view = repo::repository_store(local.repo);
  crypto::KeyFile old_file = load_repository_key_file(local.repo).value();
  crypto::KeyFile new_file = old_file;
  ASSERT_TRUE(crypto::change_passphrase(new_file, kPassphrase, "the new passphrase", bk::test::test_slot_cost()));
  ASSERT_TRUE(write_key_mirror(view, old_file, nullptr));
  ASSERT_TRUE(crypto::write_key_file_atomically(new_file, local.root / "keys.json", platform::default_file_system()));

  for (std::string_view secret : {std::string_view("the new passphrase"), kPassphrase}) {
    auto handle = repo::open_local_repository_handle(world.context(), local.root, "PC").value();
    auto unlocked = unlock_master_key(handle, secret);
    ASSERT_TRUE(unlocked) << secret << ": " << unlocked.error().to_string();
    EXPECT_EQ(unlocked->repo_id, local.repo_id);
  }
  auto neither = unlock_master_key(local.repo, "neither of them");
  ASSERT_FALSE(neither);
  EXPECT_EQ(neither.error().to_string(), "incorrect passphrase or recovery key");
}

}  // namespace
}  // namespace bk::repo_keys

#include <gtest/gtest.h>

#include "engine/repo_keys/key_mirror.hpp"
#include "repo_keys_fixture.hpp"

namespace bk::repo_keys {
namespace {

using namespace testing;

std::vector<std::string> quarantine_keys(const store::RepoStore& store) {
  return store::list_repository_keys(store, "repair-quarantine/").value();
}

TEST(KeyMirror, LoadFallsBackToTheMirror) {
  RepoWorld world("PC");
  MemoryKeyStore keys;
  EncryptedLocal local = make_encrypted_local(world, keys);
  store::RepoStore view = repo::repository_store(local.repo);
  crypto::KeyFile file = load_repository_key_file(local.repo).value();

  EXPECT_FALSE(read_keys_mirror(view));  // a new repository has none yet
  fs::remove(local.root / "keys.json");
  auto without = load_repository_key_file(local.repo);
  ASSERT_FALSE(without);
  EXPECT_TRUE(without.error().is_io_kind(IoKind::NotFound));

  ASSERT_TRUE(write_key_mirror(view, file));
  auto from_mirror = load_repository_key_file(local.repo);
  ASSERT_TRUE(from_mirror) << from_mirror.error().to_string();
  EXPECT_EQ(*from_mirror, file);

  // A key file of a newer program is never replaced by the older copy.
  std::string newer = crypto::key_file_text(file);
  newer.insert(1, "\"escrow\": 1,");
  bk::test::write_file(local.root / "keys.json", newer);
  auto refused = load_repository_key_file(local.repo);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_user(ErrorKind::NeedsUpdate)) << refused.error().to_string();
}

TEST(KeyMirror, StoredKeyFileStates) {
  EncryptedProvider p = make_encrypted_provider();
  store::RepoStore view = repo::repository_store(p.repo);
  auto state_of = [&] { return read_stored_key_file(view).state; };

  EXPECT_EQ(state_of(), StoredKeyFileState::Present);
  EXPECT_EQ(*read_stored_key_file(view).file, p.file);

  std::string text = crypto::key_file_text(p.file);
  std::string newer = text;
  newer.insert(1, "\"escrow\": 1,");
  std::string failing_checks = text;
  failing_checks.replace(failing_checks.find("\"m_cost\": 8"), 11, "\"m_cost\": 7");
  struct Case {
    std::string bytes;
    StoredKeyFileState state;
  } cases[] = {{newer, StoredKeyFileState::Newer},
               {"{not json", StoredKeyFileState::Damaged},
               {failing_checks, StoredKeyFileState::Damaged}};
  for (const auto& c : cases) {
    ASSERT_TRUE(p.backend->write("keys.json", bytes_of(c.bytes)));
    EXPECT_EQ(state_of(), c.state) << c.bytes;
  }
  ASSERT_TRUE(p.backend->remove("keys.json"));
  EXPECT_EQ(state_of(), StoredKeyFileState::Missing);

  p.backend->failing_key = "keys.json";
  p.backend->read_error = EngineError::user(ErrorKind::DestinationUnavailable, "offline");
  EXPECT_EQ(state_of(), StoredKeyFileState::Unavailable);
  p.backend->read_error = EngineError::user(ErrorKind::RateLimited, "slow down");
  EXPECT_EQ(state_of(), StoredKeyFileState::Unavailable);
  p.backend->read_error = EngineError::other("disk says no");
  EXPECT_EQ(state_of(), StoredKeyFileState::Damaged);
}

TEST(KeyMirror, RestoreKeepsTheDamagedBytes) {
  EncryptedProvider p = make_encrypted_provider();
  store::RepoStore view = repo::repository_store(p.repo);
  ASSERT_TRUE(p.backend->write("keys.json", bytes_of("{\"slots\": [garbage")));
  ASSERT_TRUE(write_key_mirror(view, p.file, &p.file));

  ASSERT_TRUE(restore_key_file(view, p.file));
  auto quarantined = quarantine_keys(view);
  ASSERT_EQ(quarantined.size(), 1u);
  EXPECT_TRUE(quarantined[0].starts_with("repair-quarantine/metadata/keys-")) << quarantined[0];
  EXPECT_TRUE(quarantined[0].ends_with(".bin"));
  EXPECT_EQ(text_of(backend::read_whole(*p.backend, quarantined[0]).value()), "{\"slots\": [garbage");
  EXPECT_EQ(text_of(backend::read_whole(*p.backend, "keys.json").value()), crypto::key_file_text(p.file));
  auto mirror = read_keys_mirror(view);
  ASSERT_TRUE(mirror);
  EXPECT_FALSE(mirror->previous_digest);
  EXPECT_EQ(mirror->keys, p.file);

  // A second repair keeps its own copy.
  ASSERT_TRUE(restore_key_file(view, p.file));
  EXPECT_EQ(quarantine_keys(view).size(), 2u);
}

TEST(KeyMirror, RestoreWithoutAKeyFileKeepsNoCopy) {
  EncryptedProvider p = make_encrypted_provider();
  store::RepoStore view = repo::repository_store(p.repo);
  ASSERT_TRUE(p.backend->remove("keys.json"));
  ASSERT_TRUE(restore_key_file(view, p.file));
  EXPECT_TRUE(quarantine_keys(view).empty());
  EXPECT_EQ(read_stored_key_file(view).state, StoredKeyFileState::Present);
}

// A key file that cannot be read (other than missing) cannot be copied aside,
// so it is never overwritten.
TEST(KeyMirror, RestoreStopsWhenTheKeyFileCannotBeRead) {
  EncryptedProvider p = make_encrypted_provider();
  store::RepoStore view = repo::repository_store(p.repo);
  std::string before = text_of(backend::read_whole(*p.backend->inner, "keys.json").value());
  p.backend->failing_key = "keys.json";
  p.backend->read_error = EngineError::user(ErrorKind::DestinationUnavailable, "the share went away");
  crypto::KeyFile other = crypto::create_key_file("another passphrase", bk::test::test_slot_cost()).value().file;
  auto restored = restore_key_file(view, other);
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().to_string(), "the share went away");
  EXPECT_EQ(text_of(backend::read_whole(*p.backend->inner, "keys.json").value()), before);
  EXPECT_TRUE(quarantine_keys(view).empty());
  EXPECT_FALSE(backend::object_exists(*p.backend->inner, "metadata/keys-mirror.json").value());
}

TEST(KeyMirror, RefreshWritesNothingToAReadOnlyRepository) {
  EncryptedProvider p = make_encrypted_provider();
  store::RepoStore view = repo::repository_store(p.repo);
  view.read_only_reason = std::make_shared<const std::string>("older format");
  refresh_key_mirror(view, p.file);
  EXPECT_FALSE(backend::object_exists(*p.backend, "metadata/keys-mirror.json").value());
  refresh_key_mirror(repo::repository_store(p.repo), p.file);
  EXPECT_TRUE(read_keys_mirror(view));
}

}  // namespace
}  // namespace bk::repo_keys

#pragma once
// Repositories for the key tests: an encrypted local repository made by the
// real setup, and an encrypted repository on a storage provider (a memory back
// end) whose reads can be made to fail.

#include <memory>
#include <optional>
#include <string>

#include "engine/backend/memory_backend.hpp"
#include "engine/crypto/key_file_local.hpp"
#include "engine/crypto/key_slots.hpp"
#include "engine/crypto/unlock.hpp"
#include "engine/repo/config.hpp"
#include "engine/repo/local_setup.hpp"
#include "engine/repo/open.hpp"
#include "engine/repo_keys/key_mirror.hpp"
#include "engine/store/repo_store.hpp"
#include "engine/repo/repo_fixture.hpp"
#include "support/byte_text.hpp"
#include "support/forwarding_backend.hpp"

namespace bk::repo_keys::testing {

namespace fs = std::filesystem;
using repo::testing::MemoryKeyStore;
using repo::testing::RepoWorld;

inline constexpr std::string_view kPassphrase = "correct horse battery";

using bk::test::bytes_of;
using bk::test::text_of;

// A memory back end whose whole-object reads of one key can be made to fail.
class FlakyReads final : public bk::test::ForwardingBackendWithoutConditionalWrites {
 public:
  std::string failing_key;
  std::optional<EngineError> read_error;

  Result<backend::Bytes> read(const std::string& k, std::uint64_t l) const override {
    if (read_error && k == failing_key) return fail(*read_error);
    return inner->read(k, l);
  }
  backend::BackendCapabilities capabilities() const override { return {true, true, false}; }
};

// An encrypted repository whose key file was made with `kPassphrase`.
struct EncryptedLocal {
  repo::Repo repo;
  std::string recovery_key;
  std::string repo_id;
  fs::path root;
};

inline EncryptedLocal make_encrypted_local(RepoWorld& world, MemoryKeyStore& keys) {
  auto created = repo::create_local_repository(world.context(), world.folder("dest"), kPassphrase, keys);
  if (!created) throw std::runtime_error(created.error().to_string());
  std::string id = created->repo.config->encryption->repo_id;
  fs::path root = created->repo.root;
  return EncryptedLocal{std::move(created->repo), std::string(created->recovery_key.view()), id, root};
}

struct EncryptedProvider {
  std::unique_ptr<context::EngineContext> context;  // first: it outlives the repository
  std::shared_ptr<FlakyReads> backend;
  repo::Repo repo;
  crypto::KeyFile file;
  std::string recovery_key;
  std::string repo_id;
};

inline EncryptedProvider make_encrypted_provider() {
  auto context = bk::test::make_test_context();
  auto backend = std::make_shared<FlakyReads>();
  std::string repo_id = "00112233445566778899aabbccddeeff";
  std::string config = repo::repo_config_text(repo::testing::sample_config("PC", repo_id));
  (void)backend->write("config.json", bytes_of(config));
  auto made = crypto::create_key_file(kPassphrase, bk::test::test_slot_cost()).value();
  std::string text = crypto::key_file_text(made.file);
  (void)backend->write("keys.json", bytes_of(text));
  auto opened = repo::open_provider_repository(*context, backend, "PC", "cloud:test");
  if (!opened) throw std::runtime_error(opened.error().to_string());
  return EncryptedProvider{
      std::move(context), backend, std::move(*opened), made.file, std::string(made.recovery_key.view()), repo_id};
}

}  // namespace bk::repo_keys::testing

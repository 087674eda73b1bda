#pragma once
// New repositories in local folders (a local or removable disk, a connected
// share, a mounted disk image): preparing the folder without ever touching an
// existing or half-made repository, and writing the repository into it.
//
// Preparation ends either with the repository that is already there, or with a
// new, empty container folder that this setup created (non-recursively, so two
// setups can never both get it) and claims. Creation never replaces anything:
// config.json is created only when absent, keys.json goes through the atomic
// writer, and a setup that does not finish leaves its folder for inspection.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "engine/crypto/master_key_store.hpp"
#include "engine/crypto/secret.hpp"
#include "engine/error/engine_error.hpp"
#include "engine/repo/claims.hpp"
#include "engine/repo/repo.hpp"
#include "platform/file_system.hpp"

namespace bk::repo {

// A new container folder created and claimed for one setup. Dropped without
// `commit`, it tells on standard error that the folder was kept for
// inspection; nothing is ever deleted.
class PreparedLocalSetup {
 public:
  PreparedLocalSetup(context::EngineContext& context, std::unique_ptr<SetupClaim> claim, std::filesystem::path folder,
                     std::string computer, std::filesystem::path destination);
  PreparedLocalSetup(PreparedLocalSetup&& other) noexcept;
  PreparedLocalSetup& operator=(PreparedLocalSetup&&) = delete;
  ~PreparedLocalSetup();

  const std::filesystem::path& folder() const { return folder_; }
  const std::string& computer() const { return computer_; }
  const std::filesystem::path& destination() const { return destination_; }
  context::EngineContext& context() const { return *context_; }

  // The repository is complete: remembers the destination's backup folder and
  // releases the claim.
  void commit();

 private:
  context::EngineContext* context_;
  std::unique_ptr<SetupClaim> claim_;
  std::filesystem::path folder_;
  std::string computer_;
  std::filesystem::path destination_;
  bool committed_ = false;
  bool moved_ = false;
};

// The repository already there (its folder), or a prepared new folder.
using LocalFolderPreparation = std::variant<std::filesystem::path, PreparedLocalSetup>;

// For opening a local destination's repository or making its first one: the
// computer folder is the one the saved backup folders give for the
// destination, and the encryption pins are consulted.
Result<LocalFolderPreparation> prepare_local_repository_folder(context::EngineContext& context,
                                                               const std::filesystem::path& destination);
// For a new repository: this computer's own name, and no pin check.
Result<LocalFolderPreparation> prepare_new_local_repository_folder(context::EngineContext& context,
                                                                   const std::filesystem::path& destination);

// True when keys.json, snapshots, packs, objects or index is directly in the folder.
Result<bool> folder_has_repository_content(platform::FileSystem& files, const std::filesystem::path& folder);

// Validates, then creates config.json only when it does not exist.
Status write_new_repo_config(platform::FileSystem& files, const std::filesystem::path& path, const RepoConfig& config);

// The first open of a local folder: its repository, or a new plain one.
Result<Repo> open_local_path_repository(context::EngineContext& context, const std::filesystem::path& folder);
// A plain repository in the prepared folder (format 3, a new lineage identity).
Result<Repo> initialize_plain_local_repository(PreparedLocalSetup& plan);

struct CreatedRepository {
  Repo repo;
  crypto::SecretString recovery_key;
  std::optional<std::string> key_notice;  // when the key could only be kept in memory
};

// An encrypted repository in a new container (pack format `pack_format`): key
// file (its passphrase slot of the context's new-slot cost), master key kept by
// `keys`, config.json, encryption pin.
Result<CreatedRepository> create_local_repository(context::EngineContext& context,
                                                  const std::filesystem::path& destination, std::string_view passphrase,
                                                  crypto::MasterKeyStore& keys, std::uint32_t pack_format = 3);

}  // namespace bk::repo

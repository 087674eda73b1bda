#pragma once
// Computer containers below a destination's product folder, and the folders
// that migrations and conversions leave beside a repository, which are never
// taken for repositories.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/context/engine_context.hpp"
#include "engine/error/engine_error.hpp"

namespace bk::repo {

struct ContainerEntry {
  std::string computer;            // the folder name without a trailing ".bkeeper"
  std::filesystem::path folder;
  bool operator==(const ContainerEntry&) const = default;
};

// True for a final name ending in ".encrypting", ".migrating" or ".v3-migrating".
bool is_staging_folder_name(const std::filesystem::path& path);

// The folder an archived copy was made from: "X.plaintext-archived" gives "X",
// "X.v1-archived" and "X.v2-archived" give "X"; nothing for other names.
std::optional<std::filesystem::path> original_of_archived_folder(const std::filesystem::path& path);

// A staging folder, a broken copy ("….v2-broken" alone or followed by
// "-<digits>-<digits>"), or an archived copy whose original still holds a valid
// configuration.
bool is_migration_leftover_folder(context::EngineContext& context, const std::filesystem::path& path);

// The sub-folders of `folder` that are computer containers (see
// `is_computer_container`), sorted by computer name, then by folder.
Result<std::vector<ContainerEntry>> list_computer_containers(context::EngineContext& context,
                                                             const std::filesystem::path& folder);

// A folder counts as a container when its config.json is a regular file (not a
// folder or a link), it is not a migration leftover and its name does not
// begin with ".".
bool is_computer_container(context::EngineContext& context, const std::filesystem::path& folder);

// The computer of `repository` when it lies directly in <root>/BrightKeeper:
// its final name without a trailing ".bkeeper".
std::optional<std::string> container_computer_name(const std::filesystem::path& root,
                                                   const std::filesystem::path& repository);

}  // namespace bk::repo

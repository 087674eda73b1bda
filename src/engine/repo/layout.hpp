#pragma once
// The fixed names of a repository and of the folders around it at a folder
// destination, and the small helpers every creation path shares.
//
// A folder destination <root> holds either a repository itself
// (<root>/config.json) or one container per computer below the product folder:
// <root>/BrightKeeper/<computer>.bkeeper (the form new containers get) or
// <root>/BrightKeeper/<computer>.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/error/engine_error.hpp"
#include "platform/file_system.hpp"

namespace bk::repo {

inline constexpr std::string_view kConfigFileName = "config.json";
inline constexpr std::string_view kKeysFileName = "keys.json";
inline constexpr std::string_view kSetupClaimFileName = ".brightkeeper-setup-claim.json";

inline constexpr std::string_view kProductFolderName = "BrightKeeper";
// The one suffix of computer containers, for every reader and writer.
inline constexpr std::string_view kContainerSuffix = ".bkeeper";
inline constexpr std::string_view kUnencryptedCopySuffix = ".unencrypted-copy";

// Folders that migrations and conversions build beside a repository.
inline constexpr std::array<std::string_view, 3> kStagingSuffixes = {".encrypting", ".migrating", ".v3-migrating"};
inline constexpr std::array<std::string_view, 3> kBrokenCopyMarkers = {".encrypted-broken", ".v2-broken",
                                                                       ".v3-broken"};
inline constexpr std::string_view kPlaintextArchivedSuffix = ".plaintext-archived";
inline constexpr std::array<std::string_view, 2> kFormatArchivedSuffixes = {".v1-archived", ".v2-archived"};

// The folders of a new repository, in the order they are created.
inline constexpr std::array<std::string_view, 16> kSkeletonFolders = {
    "objects",       "parity/objects",      "snapshots",      "images",
    "images/checkpoints", "metadata/snapshots", "metadata/image-manifests", "restore-reports",
    "audit-runs",    "audit-transactions",  "consolidation-reports", "repair-reports",
    "repair-jobs",   "packs",               "index",          "parity/packs"};

// Names whose presence directly in a folder means repository content.
inline constexpr std::array<std::string_view, 5> kRepositoryContentMarkers = {"keys.json", "snapshots", "packs",
                                                                             "objects", "index"};

// Creates the folders of a new repository below `root` (each with its missing
// parents); the first failure ends it, folders already made stay.
Status create_repository_skeleton(platform::FileSystem& files, const std::filesystem::path& root);

// `root`'s parent joined with `root`'s final name followed by `suffix`. Fails
// with "repo root has no parent: {root}" or "repo root has no name: {root}".
Result<std::filesystem::path> sibling_path(const std::filesystem::path& root, std::string_view suffix);

// Whether the entry exists, without following a final link; "not found" is
// false, any other failure an I/O error.
Result<bool> repository_path_exists(platform::FileSystem& files, const std::filesystem::path& path);

// 16 random bytes as 32 lowercase hexadecimal characters; "rng: {error}" when
// the random source fails.
Result<std::string> new_random_id_hex();

// "local:" and the folder path without its trailing "\" and "/" characters.
std::string local_destination_key(const std::filesystem::path& folder);

// <root>/BrightKeeper, and the two container forms of a computer below it.
std::filesystem::path product_folder(const std::filesystem::path& root);
std::filesystem::path suffixed_container_path(const std::filesystem::path& root, std::string_view computer);
std::filesystem::path plain_container_path(const std::filesystem::path& root, std::string_view computer);

// True when two paths name the same place component by component (separators,
// "." parts and a trailing separator do not matter).
bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace bk::repo

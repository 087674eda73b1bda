#pragma once
// The key file of an open repository as stored, and its mirror
// `metadata/keys-mirror.json`: a self-checking copy written before every
// change of `keys.json` and refreshed after it, so that a damaged or lost key
// file can be loaded from, and repaired with, the copy. Everything goes
// through the repository's store view, so local folders and storage providers
// behave alike.

#include <optional>
#include <string_view>

#include "engine/crypto/key_file.hpp"
#include "engine/crypto/key_mirror_record.hpp"
#include "engine/error/engine_error.hpp"
#include "engine/repo/repo.hpp"
#include "engine/store/repo_store.hpp"

namespace bk::repo_keys {

inline constexpr std::string_view kKeyFileKey = "keys.json";
inline constexpr std::string_view kKeyMirrorKey = "metadata/keys-mirror.json";
inline constexpr std::string_view kQuarantinePrefix = "repair-quarantine/metadata/keys-";

// The mirror when it is usable (it reads within 196608 bytes, has format 1, a
// key file that passes the checks and a matching digest); nothing otherwise.
std::optional<crypto::KeyMirror> read_keys_mirror(const store::RepoStore& store);
// Writes the mirror of `file`, naming `previous` (the file it replaces) when given.
Status write_key_mirror(const store::RepoStore& store, const crypto::KeyFile& file,
                        const crypto::KeyFile* previous = nullptr);
// Rewrites the mirror without a previous digest; does nothing for a
// read-only repository; failures are ignored.
void refresh_key_mirror(const store::RepoStore& store, const crypto::KeyFile& file);

enum class StoredKeyFileState : std::uint8_t {
  Present,      // read, parsed and checked
  Newer,        // written by a newer program (unknown member or slot type)
  Damaged,      // unreadable for another reason, unparsable, or failing the checks
  Missing,      // the store says there is no keys.json
  Unavailable,  // the store could not be reached (credentials, unavailable, timeout, rate limit)
};

struct StoredKeyFile {
  StoredKeyFileState state = StoredKeyFileState::Missing;
  std::optional<crypto::KeyFile> file;  // when present
};

StoredKeyFile read_stored_key_file(const store::RepoStore& store);

// The repository's key file: `keys.json` (from the folder of a local
// repository, through the store otherwise), or the mirror's copy when that
// cannot be read, unless it was written by a newer program.
Result<crypto::KeyFile> load_repository_key_file(const repo::Repo& repo);

// Replaces a damaged or missing `keys.json` by `file`. The current bytes are
// first kept under "repair-quarantine/metadata/keys-{id}.bin"; when there is
// no `keys.json` there is nothing to keep, but when it cannot be read (or the
// copy cannot be written) nothing is changed. The new file must read back as
// written; then the mirror is rewritten.
Status restore_key_file(const store::RepoStore& store, const crypto::KeyFile& file);

}  // namespace bk::repo_keys

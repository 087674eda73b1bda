#pragma once
// The loose object store of a repository folder: one file per content-
// addressed object (image objects of captures, objects that repair and
// migrations put back) below the folder "objects", fanned out over two folder
// levels by the first four characters of the stored name. A name that is not
// a canonical identity goes to ".invalid-identity" under the BLAKE3 of the
// name. In an encrypted store objects are stored sealed, under the keyed name
// of their content identity, never under the identity itself.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/backend/storage_backend.hpp"
#include "engine/crypto/repository_keys.hpp"
#include "platform/file_system.hpp"

namespace bk::store {

struct ObjectStore {
  std::filesystem::path root;         // "objects" below the repository folder
  std::filesystem::path repair_root;  // "parity/objects" beside it
  std::shared_ptr<const crypto::RepositoryKeys> keys;  // present for an encrypted, unlocked repository
  platform::FileSystem* files = nullptr;               // the files are reached through it
};

// The store whose root is `root`; its repair data lies in the root's parent
// under "parity/objects" ("parity/objects" itself for a root without a
// parent); its files are reached through `files`. Touches nothing on disk.
ObjectStore open_object_store(platform::FileSystem& files, const std::filesystem::path& root,
                              std::shared_ptr<const crypto::RepositoryKeys> keys);

// root / N[0..2] / N[2..4] / N for a canonical name N, else the quarantine path.
std::filesystem::path object_store_key(const ObjectStore& store, std::string_view name);
// root / ".invalid-identity" / BLAKE3 of the name, in lowercase hexadecimal.
std::filesystem::path invalid_identity_key(const std::filesystem::path& root, std::string_view name);
// The file of the object `content_id`: under its keyed name in an encrypted
// store; a non-canonical id goes to its quarantine path.
std::filesystem::path object_file_path(const ObjectStore& store, std::string_view content_id);

// What checking a stored image object takes from the image-pack code.
struct ImageObjectLookup {
  // The content identity of an image object body (an image-object frame or,
  // for old objects, the raw bytes).
  std::function<Result<std::string>(backend::ByteView body)> content_id;
  // The stored frame bytes of the object in the repository's image packs;
  // none when no image pack holds it.
  std::function<Result<std::optional<backend::Bytes>>(const std::filesystem::path& repository,
                                                      const crypto::RepositoryKeys* keys, std::string_view id)>
      find_in_image_packs;
};

// Whether the image object `content_id` is stored intact: true (as a loose
// file or in an image pack), false (absent from both), or the error. A damaged
// loose copy does not hide a good copy in the image packs. Never writes.
Result<bool> verify_stored_image_object(const ObjectStore& store, std::string_view content_id,
                                        const ImageObjectLookup& lookup);

}  // namespace bk::store

#include "engine/store/object_store.hpp"

#include <fmt/format.h>

#include "engine/hash/blake3_hash.hpp"
#include "engine/store/confined_files.hpp"

namespace bk::store {
namespace {

namespace fs = std::filesystem;

std::string mismatch(std::string_view label, std::string_view expected, std::string_view found) {
  return fmt::format("{} identity mismatch: expected {}, found {}; no object was trusted or replaced", label, expected,
                     found);
}

std::string stored_name(const ObjectStore& store, std::string_view content_id) {
  return store.keys ? crypto::keyed_object_name(*store.keys, content_id) : std::string(content_id);
}

// The whole loose file of `name`, reached from the store root through its
// fan-out folders without following a link.
Result<backend::Bytes> read_loose_object(const ObjectStore& store, const std::string& name) {
  BoundDirectory root = BK_TRY(open_bound_object_directory(store.root, false, *store.files));
  BoundDirectory folder =
      BK_TRY(open_confined_path(root, fs::path(name.substr(0, 2)) / name.substr(2, 2), false, kBoundFolderPermissions));
  platform::File file = BK_TRY(
      open_file_component_no_reparse(folder.handle, name, platform::FileAccess::Read, platform::FileDisposition::Open));
  return BK_TRY(platform::read_to_end(file));
}

}  // namespace

ObjectStore open_object_store(platform::FileSystem& files, const fs::path& root,
                              std::shared_ptr<const crypto::RepositoryKeys> keys) {
  return ObjectStore{root, root.parent_path() / "parity" / "objects", std::move(keys), &files};
}

fs::path invalid_identity_key(const fs::path& root, std::string_view name) {
  return root / ".invalid-identity" / to_hex(Blake3::hash(name));
}

fs::path object_store_key(const ObjectStore& store, std::string_view name) {
  if (!is_lower_hex_digest(name)) return invalid_identity_key(store.root, name);
  return store.root / name.substr(0, 2) / name.substr(2, 2) / name;
}

fs::path object_file_path(const ObjectStore& store, std::string_view content_id) {
  if (!is_lower_hex_digest(content_id)) return invalid_identity_key(store.root, content_id);
  return object_store_key(store, stored_name(store, content_id));
}

Result<bool> verify_stored_image_object(const ObjectStore& store, std::string_view content_id,
                                        const ImageObjectLookup& lookup) {
  if (!is_lower_hex_digest(content_id))
    return fail_other(
        fmt::format("invalid object identity {}: expected 64 lowercase hexadecimal BLAKE3 characters", content_id));

  std::optional<EngineError> pending;
  auto loose = read_loose_object(store, stored_name(store, content_id));
  if (!loose) {
    if (!loose.error().is_io()) {
      pending = loose.error();
    } else if (!loose.error().is_not_found()) {
      return fail(loose.error());
    }
  } else {
    auto found = [&]() -> Result<std::string> {
      if (!store.keys) return lookup.content_id(*loose);
      backend::Bytes body = BK_TRY(crypto::open_repository_object(*store.keys, crypto::ObjectKind::ImageObject, *loose));
      return lookup.content_id(body);
    }();
    if (!found) {
      pending = found.error();
    } else if (*found == content_id) {
      return true;
    } else {
      pending = EngineError::other(mismatch("stored image object", content_id, *found));
    }
  }

  if (store.root.has_relative_path()) {
    auto in_packs = BK_TRY(lookup.find_in_image_packs(store.root.parent_path(), store.keys.get(), content_id));
    if (in_packs) {
      std::string found = BK_TRY(lookup.content_id(*in_packs));
      if (found != content_id) return fail_other(mismatch("stored image-pack object", content_id, found));
      return true;
    }
  }
  if (pending) return fail(*pending);
  return false;
}

}  // namespace bk::store

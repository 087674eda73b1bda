#include "engine/crypto/repository_keys.hpp"

#include <blake3.h>

#include <fmt/format.h>

#include "engine/crypto/labels.hpp"
#include "engine/crypto/sealed_object.hpp"
#include "engine/hash/blake3_hash.hpp"

namespace bk::crypto {

std::string_view object_kind_word(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::Pack: return "pack";
    case ObjectKind::PackIndex: return "pack-index";
    case ObjectKind::RestorePoint: return "snapshot";
    case ObjectKind::ImageManifest: return "image-manifest";
    case ObjectKind::ImageObject: return "image-object";
    case ObjectKind::Report: return "report";
  }
  return "";
}

std::string object_associated_data(std::string_view repo_id, ObjectKind kind) {
  return fmt::format("{}{}{}{}{}", repo_id, labels::kAadSeparator, object_kind_word(kind), labels::kAadSeparator,
                     labels::kAadVersion);
}

Key32 derive_key_blake3(std::string_view context, std::span<const std::uint8_t> material) {
  blake3_hasher hasher;
  blake3_hasher_init_derive_key_raw(&hasher, context.data(), context.size());
  blake3_hasher_update(&hasher, material.data(), material.size());
  Key32 out;
  blake3_hasher_finalize(&hasher, out.data(), out.size());
  wipe_memory(&hasher, sizeof hasher);
  return out;
}

RepositoryKeys derive_repository_subkeys(const Key32& master_key, std::string_view repo_id) {
  RepositoryKeys keys;
  keys.repo_id = std::string(repo_id);
  for (std::size_t k = 0; k < kObjectKindCount; ++k)
    keys.aad[k] = object_associated_data(repo_id, static_cast<ObjectKind>(k));
  keys.object_key = derive_key_blake3(labels::kObjectKeyContext, master_key.span());
  keys.name_key = derive_key_blake3(labels::kNameKeyContext, master_key.span());
  return keys;
}

std::string keyed_object_name(const RepositoryKeys& keys, std::string_view logical_name) {
  blake3_hasher hasher;
  blake3_hasher_init_keyed(&hasher, keys.name_key.data());
  blake3_hasher_update(&hasher, logical_name.data(), logical_name.size());
  Digest32 out;
  blake3_hasher_finalize(&hasher, out.data(), out.size());
  wipe_memory(&hasher, sizeof hasher);
  return to_hex(out);
}

Result<std::vector<std::uint8_t>> seal_repository_object(const RepositoryKeys& keys, ObjectKind kind,
                                                         std::span<const std::uint8_t> plaintext) {
  return seal_object(keys.object_key, keys.associated_data(kind), plaintext);
}

Result<std::vector<std::uint8_t>> open_repository_object(const RepositoryKeys& keys, ObjectKind kind,
                                                         std::span<const std::uint8_t> sealed) {
  return open_sealed_file(keys.object_key, keys.associated_data(kind), sealed);
}

}  // namespace bk::crypto

#pragma once
// The working keys of an unlocked repository, derived from its 32-byte master
// key: the object key that seals and opens every repository object, the name
// key that gives objects their stored names, and the associated-data text of
// each object kind, which binds a sealed object to its repository and kind.
// Built once per unlock, then shared read-only by every user of the open
// repository (hold it by `std::shared_ptr<const RepositoryKeys>`).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/crypto/secret.hpp"
#include "engine/error/engine_error.hpp"

namespace bk::crypto {

// The kinds of repository objects; the order is fixed.
enum class ObjectKind : std::uint8_t {
  Pack = 0,
  PackIndex = 1,
  RestorePoint = 2,
  ImageManifest = 3,
  ImageObject = 4,
  Report = 5,
};
inline constexpr std::size_t kObjectKindCount = 6;

// The fixed word of each kind inside its associated data.
std::string_view object_kind_word(ObjectKind kind);

struct RepositoryKeys {
  std::string repo_id;
  std::array<std::string, kObjectKindCount> aad;  // by ObjectKind
  Key32 object_key;
  Key32 name_key;

  const std::string& associated_data(ObjectKind kind) const { return aad[static_cast<std::size_t>(kind)]; }
};

// "{repo_id}|{kind word}|v1".
std::string object_associated_data(std::string_view repo_id, ObjectKind kind);

// Object key and name key by BLAKE3 key derivation from the master key, and the
// six associated-data texts. The caller wipes its own copy of the master key.
RepositoryKeys derive_repository_subkeys(const Key32& master_key, std::string_view repo_id);

// The stored name of an object in an encrypted repository: the keyed BLAKE3
// hash of its logical name under the name key, as 64 lowercase hexadecimal
// characters.
std::string keyed_object_name(const RepositoryKeys& keys, std::string_view logical_name);

// Seals and opens a repository object of a kind with the object key and the
// kind's associated data.
Result<std::vector<std::uint8_t>> seal_repository_object(const RepositoryKeys& keys, ObjectKind kind,
                                                         std::span<const std::uint8_t> plaintext);
Result<std::vector<std::uint8_t>> open_repository_object(const RepositoryKeys& keys, ObjectKind kind,
                                                         std::span<const std::uint8_t> sealed);

// BLAKE3 key derivation of 32 bytes from key material under a context text,
// with every intermediate state wiped.
Key32 derive_key_blake3(std::string_view context, std::span<const std::uint8_t> material);

}  // namespace bk::crypto

#include "engine/backend/storage_helpers.hpp"

#include <set>

#include <fmt/format.h>

#include "engine/backend/local_folder_access.hpp"

namespace bk::backend {

Result<Bytes> read_whole(const StorageBackend& backend, const std::string& key) {
  return backend.read(key, kNoReadLimit);
}

Result<bool> object_exists(const StorageBackend& backend, const std::string& key) {
  return BK_TRY(backend.stat(key)).has_value();
}

Result<std::vector<std::string>> list_keys(const StorageBackend& backend, const std::string& prefix) {
  std::vector<std::string> keys;
  for (ListedObject& object : BK_TRY(backend.list(prefix))) keys.push_back(std::move(object.key));
  return keys;
}

Result<bool> any_key(const StorageBackend& backend, const std::string& prefix, const KeyPredicate& predicate) {
  for (const ListedObject& object : BK_TRY(backend.list(prefix)))
    if (predicate(object.key)) return true;
  return false;
}

Result<std::uint64_t> count_keys(const StorageBackend& backend, const std::string& prefix,
                                 const KeyPredicate& predicate) {
  std::uint64_t count = 0;
  for (const ListedObject& object : BK_TRY(backend.list(prefix)))
    if (predicate(object.key)) ++count;
  return count;
}

Result<PrefixUsage> prefix_usage(const StorageBackend& backend, const std::string& prefix) {
  PrefixUsage usage;
  for (const ListedObject& object : BK_TRY(backend.list(prefix))) {
    ++usage.objects;
    usage.bytes += object.size;
  }
  return usage;
}

Result<std::vector<std::string>> list_child_prefixes(const StorageBackend& backend, const std::string& prefix) {
  std::size_t first = prefix.find_first_not_of('/');
  std::string base = first == std::string::npos ? "" : prefix.substr(first, prefix.find_last_not_of('/') - first + 1);
  std::string selector = base.empty() ? "" : base + "/";
  std::set<std::string> children;
  for (const ListedObject& object : BK_TRY(backend.list(selector))) {
    if (!object.key.starts_with(selector)) continue;
    std::string_view rest = std::string_view(object.key).substr(selector.size());
    std::string_view component = rest.substr(0, rest.find('/'));
    if (!component.empty()) children.insert(selector + std::string(component));
  }
  return std::vector<std::string>(children.begin(), children.end());
}

Status delete_many(const StorageBackend& backend, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) BK_TRY_VOID(backend.remove(key));
  return {};
}

Status prove_identity(const StorageBackend& backend, const std::string& key, const ObjectIdentity& expected) {
  if (const LocalFolderAccess* local = backend.local_folder()) return local->prove_identity(key, expected);
  Bytes stored = BK_TRY(backend.read(key, expected.len));
  Digest32 found = Blake3::hash(stored);
  if (stored.size() == expected.len && found == expected.hash) return {};
  return fail_other(fmt::format(
      "backend object {} failed authoritative identity proof: expected {} bytes with BLAKE3 {}, found {} bytes "
      "with BLAKE3 {}",
      key, expected.len, to_hex(expected.hash), stored.size(), to_hex(found)));
}

}  // namespace bk::backend

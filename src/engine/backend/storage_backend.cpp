#include "engine/backend/storage_backend.hpp"

#include <fmt/format.h>

namespace bk::backend {

EngineError read_limit_error(std::string_view key, std::uint64_t limit) {
  return EngineError::other(fmt::format("backend object {} exceeds the {}-byte read limit", key, limit));
}

Status StorageBackend::prove_identity(const std::string& key, const ObjectIdentity& expected) const {
  Bytes stored = BK_TRY(get_limited(key, expected.len));
  Digest32 found = Blake3::hash(stored);
  if (stored.size() == expected.len && found == expected.hash) return {};
  return fail_other(fmt::format(
      "backend object {} failed authoritative identity proof: expected {} bytes with BLAKE3 {}, found {} bytes "
      "with BLAKE3 {}",
      key, expected.len, to_hex(expected.hash), stored.size(), to_hex(found)));
}

Status StorageBackend::prove_identity_of_bytes(const std::string& key, const ObjectIdentity& expected,
                                               ByteView /*bytes*/) const {
  return prove_identity(key, expected);
}

Result<std::uint64_t> StorageBackend::abort_stale_uploads(const std::string&, std::chrono::seconds,
                                                          std::uint64_t) const {
  return 0;
}

Status StorageBackend::purge_older_versions_batch(const std::vector<std::string>&) const { return {}; }

Status StorageBackend::purge_older_versions(const std::string&) const { return {}; }

Result<bool> StorageBackend::put_if_missing(const std::string& key, ByteView bytes) const {
  if (BK_TRY(exists(key))) return false;
  BK_TRY_VOID(put(key, bytes));
  return true;
}

Result<ConditionalAnswer> StorageBackend::put_if_absent(const std::string&, ByteView) const {
  return ConditionalAnswer{};
}

Result<ConditionalAnswer> StorageBackend::compare_and_swap(const std::string&, ByteView, ByteView) const {
  return ConditionalAnswer{};
}

Result<ConditionalAnswer> StorageBackend::probe_if_match_enforcement(const std::string&, ByteView) const {
  return ConditionalAnswer{};
}

Status StorageBackend::put_owned(const std::string& key, Bytes bytes) const {
  Bytes owned = std::move(bytes);
  Status written = put(key, owned);
  Bytes().swap(owned);
  return written;
}

Status StorageBackend::sync_parent(const std::string&) const { return {}; }

Result<std::uint64_t> StorageBackend::object_size(const std::string& key) const {
  for (const ListedObject& object : BK_TRY(list_with_sizes(key)))
    if (object.key == key) return object.size;
  return fail(EngineError::not_found(key));
}

Result<std::vector<std::string>> StorageBackend::list_child_prefixes(const std::string&) const {
  return fail_other(std::string(kNoAccountRootDiscovery));
}

Result<std::uint64_t> StorageBackend::prefix_bytes(const std::string& prefix) const {
  return BK_TRY(prefix_usage(prefix)).bytes;
}

Result<std::optional<std::filesystem::path>> StorageBackend::confined_local_path(const std::string&) const {
  return std::optional<std::filesystem::path>{};
}

}  // namespace bk::backend

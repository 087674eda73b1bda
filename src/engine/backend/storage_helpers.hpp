#pragma once
// Operations built from the storage primitives, the same for every back end.
// Each works through the primitives only (a local folder's identity proof goes
// through its local-folder capability), so a back end never implements them
// and a test back end that changes a primitive changes them too.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/backend/storage_backend.hpp"

namespace bk::backend {

struct PrefixUsage {
  std::uint64_t objects = 0;
  std::uint64_t bytes = 0;
  bool operator==(const PrefixUsage&) const = default;
};

// The whole object, whatever its length.
Result<Bytes> read_whole(const StorageBackend& backend, const std::string& key);
// True when an object has the key.
Result<bool> object_exists(const StorageBackend& backend, const std::string& key);

// The keys of the listing under `prefix`, in key order.
Result<std::vector<std::string>> list_keys(const StorageBackend& backend, const std::string& prefix);
// True when a key under `prefix` satisfies `predicate`.
Result<bool> any_key(const StorageBackend& backend, const std::string& prefix, const KeyPredicate& predicate);
// How many keys under `prefix` satisfy `predicate`.
Result<std::uint64_t> count_keys(const StorageBackend& backend, const std::string& prefix,
                                 const KeyPredicate& predicate);
// How many objects lie under `prefix` and their bytes.
Result<PrefixUsage> prefix_usage(const StorageBackend& backend, const std::string& prefix);
// The names directly below `prefix` (leading and trailing "/" ignored), joined
// to it, sorted, each once.
Result<std::vector<std::string>> list_child_prefixes(const StorageBackend& backend, const std::string& prefix);

// Removes every key in order; stops at the first failure.
Status delete_many(const StorageBackend& backend, const std::vector<std::string>& keys);

// Proves that the stored object has exactly the expected length and digest:
// a read bounded by the expected length, hashed ("backend object {key} failed
// authoritative identity proof: expected {n} bytes with BLAKE3 {hex}, found
// {m} bytes with BLAKE3 {hex}"); a local folder proves its file in place.
Status prove_identity(const StorageBackend& backend, const std::string& key, const ObjectIdentity& expected);

}  // namespace bk::backend

#pragma once
// The one storage interface behind every repository destination. Objects are
// named by "/"-separated relative keys; the repository store validates keys and
// joins its prefix before a back end sees them, so a back end may treat a key as
// opaque text. Every operation is synchronous and returns only when its work is
// done. A back end is shared between threads through a `std::shared_ptr` and
// protects its own state; callers never lock it.
//
// Missing objects: `get`, `get_limited`, `read_range` and `object_size` fail.
// Every back end reports `EngineError::NotFound`, except the local folder,
// which reports an `Io` error of the not-found kind; `EngineError::is_not_found`
// accepts both. `exists` answers false instead; deletes of missing objects
// succeed. No operation retries on behalf of the interface.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error/engine_error.hpp"
#include "engine/hash/blake3_hash.hpp"
#include "engine/record/byte_source.hpp"

namespace bk::backend {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// The expected content of an object: its BLAKE3 digest and its length.
struct ObjectIdentity {
  Digest32 hash{};
  std::uint64_t len = 0;

  static ObjectIdentity of(ByteView bytes) { return {Blake3::hash(bytes), bytes.size()}; }
  bool operator==(const ObjectIdentity&) const = default;
};

// One object of a listing: its full back-end key and its size in bytes.
struct ListedObject {
  std::string key;
  std::uint64_t size = 0;
  bool operator==(const ListedObject&) const = default;
};

struct PrefixUsage {
  std::uint64_t objects = 0;
  std::uint64_t bytes = 0;
  bool operator==(const PrefixUsage&) const = default;
};

// What a back end is. Only `remote` decides anything in the engine (remote
// stores get their own verification parallelism, version purges and upload
// sweeps); the destination probe records all three.
struct BackendCapabilities {
  bool remote = false;              // reached over a network
  bool range_reads = true;          // `read_range` reads only the requested bytes
  bool conditional_writes = false;  // create-only and compare-and-swap are enforced by the store itself
  bool operator==(const BackendCapabilities&) const = default;
};

// The answer of a conditional operation: true, false, or no answer when the
// back end does not support it (never an error).
using ConditionalAnswer = std::optional<bool>;

struct ConditionalWriteSupport {
  bool create_only = false;
  bool compare_and_swap = false;
  bool operator==(const ConditionalWriteSupport&) const = default;
};

// Asked for each key of a listing; must not change anything (and must not call
// the same back end).
using KeyPredicate = std::function<bool(std::string_view key)>;

class StorageBackend {
 public:
  virtual ~StorageBackend() = default;

  // The whole object.
  virtual Result<Bytes> get(const std::string& key) const = 0;
  // The whole object; "backend object {key} exceeds the {limit}-byte read
  // limit" when it is longer than `limit`.
  virtual Result<Bytes> get_limited(const std::string& key, std::uint64_t limit) const = 0;
  // Proves that the stored object has exactly the expected length and digest.
  // Default: a bounded read of the expected length, hashed.
  virtual Status prove_identity(const std::string& key, const ObjectIdentity& expected) const;
  // Proves that the stored object holds exactly `bytes`; a back end may use a
  // cheaper proof from its own checksums. Default: `prove_identity`.
  virtual Status prove_identity_of_bytes(const std::string& key, const ObjectIdentity& expected, ByteView bytes) const;
  // True when a successful write is itself proof of the stored content.
  virtual bool writes_are_authoritative() const { return false; }
  // Ends unfinished uploads under `prefix` older than `min_age` (at most
  // `limit` of them) and answers how many.
  virtual Result<std::uint64_t> abort_stale_uploads(const std::string& prefix, std::chrono::seconds min_age,
                                                    std::uint64_t limit) const;
  // A sentence for the cleanup summary, handed out once.
  virtual std::optional<std::string> take_cleanup_notice() const { return std::nullopt; }
  // Removes older stored versions, on services that keep versions.
  virtual Status purge_older_versions_batch(const std::vector<std::string>& keys) const;
  virtual Status purge_older_versions(const std::string& key) const;
  // Exactly `length` bytes from `offset`.
  virtual Result<Bytes> read_range(const std::string& key, std::uint64_t offset, std::uint64_t length) const = 0;
  // Creates the object or replaces it as a whole.
  virtual Status put(const std::string& key, ByteView bytes) const = 0;
  // Writes only when no object exists; true when it wrote. Not atomic.
  virtual Result<bool> put_if_missing(const std::string& key, ByteView bytes) const;
  // Atomic create-only write: true created, false an object existed (nothing written).
  virtual Result<ConditionalAnswer> put_if_absent(const std::string& key, ByteView bytes) const;
  // Atomic replacement when the object holds exactly `expected`.
  virtual Result<ConditionalAnswer> compare_and_swap(const std::string& key, ByteView expected,
                                                     ByteView replacement) const;
  // True when the store refuses a write whose version condition cannot hold.
  virtual Result<ConditionalAnswer> probe_if_match_enforcement(const std::string& key, ByteView bytes) const;
  // Whether `put_if_absent` and `compare_and_swap` may be relied on.
  virtual ConditionalWriteSupport conditional_write_support() const { return {}; }
  // A write that takes the buffer over. Default: `put`, then the buffer is released.
  virtual Status put_owned(const std::string& key, Bytes bytes) const;
  // A write whose folder entry need not be durable yet (`sync_parent` makes it so).
  virtual Status put_unsynced(const std::string& key, ByteView bytes) const { return put(key, bytes); }
  // Makes the folder entry that holds `key` durable.
  virtual Status sync_parent(const std::string& key) const;
  // Stores everything `reader` yields. `expected_size` is the caller's word on
  // the length; only back ends that choose an upload form by size use it.
  virtual Status put_stream(const std::string& key, record::ByteSource& reader, std::uint64_t expected_size) const = 0;
  virtual Result<bool> exists(const std::string& key) const = 0;
  // Default: the listing entry whose key equals `key`; NotFound(key) otherwise.
  virtual Result<std::uint64_t> object_size(const std::string& key) const;
  // Every object under `prefix`.
  virtual Result<std::vector<ListedObject>> list_with_sizes(const std::string& prefix) const = 0;
  virtual Result<std::vector<std::string>> list_keys(const std::string& prefix) const = 0;
  // The names directly below `prefix`, joined to it, sorted, each once.
  // Default: refused.
  virtual Result<std::vector<std::string>> list_child_prefixes(const std::string& prefix) const;
  virtual Result<bool> any_key(const std::string& prefix, const KeyPredicate& predicate) const = 0;
  virtual Result<std::uint64_t> count_keys(const std::string& prefix, const KeyPredicate& predicate) const = 0;
  virtual Result<PrefixUsage> prefix_usage(const std::string& prefix) const = 0;
  virtual Result<std::uint64_t> prefix_bytes(const std::string& prefix) const;
  // Removes the object; a missing object is no error. (`delete` itself is a
  // reserved word.)
  virtual Status delete_object(const std::string& key) const = 0;
  virtual Status delete_many(const std::vector<std::string>& keys) const = 0;
  virtual BackendCapabilities capabilities() const = 0;
  virtual bool is_in_memory() const { return false; }
  // The local file that holds `key`, when the back end keeps local files; a
  // failure to establish it is an error.
  virtual Result<std::optional<std::filesystem::path>> confined_local_path(const std::string& key) const;
  // The same; any failure gives none.
  virtual std::optional<std::filesystem::path> local_path(const std::string& /*key*/) const { return std::nullopt; }
};

inline constexpr std::string_view kNoAccountRootDiscovery =
    "This storage provider does not support bounded account-root discovery. Choose the exact BrightKeeper "
    "repository folder instead.";

// "backend object {key} exceeds the {limit}-byte read limit"
EngineError read_limit_error(std::string_view key, std::uint64_t limit);

}  // namespace bk::backend

#pragma once
// The one storage interface behind every repository destination: a few
// primitives that every back end implements (whole and ranged reads, whole
// writes, create-only writes, compare-and-swap where the store offers it, a
// listing with sizes, deletion, a status query) and its capability record.
// Everything else (key searches, usage, identity proofs, ...) is a free helper
// over the primitives in storage_helpers.hpp.
//
// Objects are named by "/"-separated relative keys; the repository store
// validates keys and joins its prefix before a back end sees them, so a back
// end may treat a key as opaque text. Every operation is synchronous and
// returns only when its work is done. A back end is shared between threads
// through a `std::shared_ptr` and protects its own state; callers never lock it.
//
// Missing objects: `read` and `read_range` fail. Every back end reports
// `EngineError::NotFound`, except the local folder, which reports an `Io` error
// of the not-found kind; `EngineError::is_not_found` accepts both. `stat` answers none
// instead; deletes of missing objects succeed. No operation retries on behalf
// of the interface.
//
// Streamed writes are left out on purpose: packs (about 16 MiB) are built in
// memory and written whole, and no caller has an object it cannot hold; a
// cloud back end chooses multipart uploads for a large buffer by itself.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error/engine_error.hpp"
#include "engine/hash/blake3_hash.hpp"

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

// What a back end is. Only `remote` decides anything in the engine (remote
// stores get their own verification parallelism and upload retries);
// `conditional_writes` says whether `create` and `compare_and_swap` may be
// relied on to fence writers; the destination probe records all three.
struct BackendCapabilities {
  bool remote = false;              // reached over a network
  bool range_reads = true;          // `read_range` reads only the requested bytes
  bool conditional_writes = false;  // create-only and compare-and-swap are enforced by the store itself
  bool operator==(const BackendCapabilities&) const = default;
};

// The answer of a conditional operation: true, false, or no answer when the
// back end does not support it (never an error).
using ConditionalAnswer = std::optional<bool>;

// Asked for each key of a listing; must not change anything.
using KeyPredicate = std::function<bool(std::string_view key)>;

// The `limit` of a read that takes the object whatever its length.
inline constexpr std::uint64_t kNoReadLimit = UINT64_MAX;

class LocalFolderAccess;

class StorageBackend {
 public:
  virtual ~StorageBackend() = default;

  // The whole object; "backend object {key} exceeds the {limit}-byte read
  // limit" when it is longer than `limit`.
  virtual Result<Bytes> read(const std::string& key, std::uint64_t limit) const = 0;
  // Exactly `length` bytes from `offset`; a range that ends past the object fails.
  virtual Result<Bytes> read_range(const std::string& key, std::uint64_t offset, std::uint64_t length) const = 0;
  // Creates the object or replaces it as a whole; a reader sees the old
  // object or the whole new one.
  virtual Status write(const std::string& key, ByteView bytes) const = 0;
  // Atomic create-only write: true created, false an object existed (nothing
  // written), no answer when the back end cannot create atomically.
  virtual Result<ConditionalAnswer> create(const std::string& key, ByteView bytes) const = 0;
  // Atomic replacement when the object holds exactly `expected`: true
  // replaced, false it holds something else or is missing (nothing written),
  // no answer when the back end does not offer it.
  virtual Result<ConditionalAnswer> compare_and_swap(const std::string& key, ByteView expected,
                                                     ByteView replacement) const = 0;
  // Every object under `prefix`, in key order. A prefix that names a folder
  // lists the objects below it ("d" and "d/" both list "d/a"); callers never
  // rely on a prefix that ends inside a name.
  virtual Result<std::vector<ListedObject>> list(const std::string& prefix) const = 0;
  // Removes the object; a missing object is no error. (`delete` itself is a
  // reserved word.)
  virtual Status remove(const std::string& key) const = 0;
  // The object's size; none when no object has that key.
  virtual Result<std::optional<std::uint64_t>> stat(const std::string& key) const = 0;
  virtual BackendCapabilities capabilities() const = 0;

  // Beyond the primitives, each for the caller that needs it.

  // True when a successful `write` is itself proof of the stored content.
  // Content-addressed writes (packs, index shards) then skip reading every
  // object back; on a local disk that read would double the I/O of a backup.
  virtual bool writes_are_authoritative() const { return false; }
  // The local-folder capability of a back end that keeps its objects as files
  // of a local folder (lock files, in-place reads of pack and index files, key
  // files, folder flushes); null for every other back end.
  virtual const LocalFolderAccess* local_folder() const { return nullptr; }
};

// "backend object {key} exceeds the {limit}-byte read limit"
EngineError read_limit_error(std::string_view key, std::uint64_t limit);

}  // namespace bk::backend

#pragma once
// Reading single blobs out of their packs by location, whatever the pack's
// version: a version-3 frame is trusted through its own authentication and its
// hash check; a version-2 blob is cut out of its pack and checked against its
// BLAKE3. Also the two checks built on the same reads: rebuilding a file's
// hash from its blobs, and verifying the wanted blobs of one opened pack.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error/engine_error.hpp"
#include "engine/hash/blake3_hash.hpp"
#include "engine/pack/chunk_ref.hpp"
#include "engine/pack/pack_reader.hpp"
#include "engine/pack/pack_v3.hpp"
#include "engine/pack_index/blob_location.hpp"
#include "engine/store/repo_store.hpp"

namespace bk::pack_index {

using pack::Bytes;

// Where opened packs come from. The blob store's caches implement it; the
// uncached form below opens every pack for each read.
class PackReaderSource {
 public:
  virtual ~PackReaderSource() = default;
  virtual Result<std::shared_ptr<const pack::PackV3Reader>> v3_reader(const store::RepoStore& store,
                                                                      const std::string& pack_id) = 0;
  virtual Result<std::shared_ptr<const pack::PackReader>> v2_reader(const store::RepoStore& store,
                                                                    const std::string& pack_id) = 0;
};

// Opens version-3 packs by ranges and version-2 packs through the loader (in
// place or by ranges when plaintext, whole when sealed).
class UncachedPackReaders final : public PackReaderSource {
 public:
  Result<std::shared_ptr<const pack::PackV3Reader>> v3_reader(const store::RepoStore& store,
                                                              const std::string& pack_id) override;
  Result<std::shared_ptr<const pack::PackReader>> v2_reader(const store::RepoStore& store,
                                                            const std::string& pack_id) override;
};

// With a frame locator: the version-3 frame. Without one: the first entry of
// the pack's segment index with the hash ("blob {hash} not in v3 pack"), or,
// when the pack is not a version-3 pack, the version-2 blob ("chunk hash
// mismatch: expected {hash}, got {actual}", `RepoCorrupt`).
Result<Bytes> read_blob_from_cached_pack(const store::RepoStore& store, PackReaderSource& packs, std::string_view hash,
                                         const BlobLocation& location);

// The same, opening the pack for this one read ("blob hash mismatch: ..." for
// a version-2 blob that fails its check).
Result<Bytes> read_blob_without_cache(const store::RepoStore& store, const BlobLocation& location,
                                      std::string_view hash);

// Feeds the file's blobs, in order, to `hasher`; gives the byte count. Packs
// are read under `sharded_object_key(pack_prefix, id)` and opened once per call.
Result<std::uint64_t> hash_file_from_blobs(const store::RepoStore& store, const LocationMap& locations,
                                           std::string_view pack_prefix, std::span<const pack::ChunkRef> chunks,
                                           Blake3& hasher);

struct BlobIssue {
  std::string hash;
  std::string detail;
  bool operator==(const BlobIssue&) const = default;
};

// Told of every read failure before it becomes an issue; decides whether the
// run stops.
class VerificationControl {
 public:
  virtual ~VerificationControl() = default;
  virtual void note_error(const EngineError& error) = 0;
};

// Checks every trailer entry whose hash is wanted; each problem becomes one
// issue ({hash, computed hash} or {hash, error text}) and the check goes on.
void verify_pack_blobs(const pack::PackReader& reader, std::span<const std::string> wanted,
                       std::vector<BlobIssue>& issues, VerificationControl* control);

// {id, "blob not found in pack trailer"} for every wanted id not found, in order.
void report_absent_blobs(std::span<const std::string> wanted, const IdentitySet& found, std::vector<BlobIssue>& issues);

}  // namespace bk::pack_index

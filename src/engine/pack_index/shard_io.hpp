#pragma once
// Writing and opening durable pack-index objects ("shards"). A shard is the
// compact JSON array of its records, sealed as one object in an encrypted
// repository, stored once under "index/" + the BLAKE3 of the stored bytes +
// ".json" and never changed. Readers prove that the bytes hash to the name
// before they trust them.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/crypto/repository_keys.hpp"
#include "engine/error/engine_error.hpp"
#include "engine/pack_index/pack_index_record.hpp"
#include "engine/record/byte_source.hpp"
#include "engine/store/repo_store.hpp"
#include "platform/file_system.hpp"

namespace bk::pack_index {

using store::Bytes;

// Checks every record, serialises, seals with keys, and writes the shard with
// the content-addressed write. Gives the shard's id.
Result<std::string> write_durable_index_shard(const store::RepoStore& store, std::span<const PackIndexRecord> records);

// The same into a local folder (created with its parents): written to a new
// staging file of its own (".tmp-" + id + ".json-{pid}-{n}"), flushed, then
// renamed to id + ".json" without replacing anything. A shard of that id in
// place already is as good as this one (its name is its content): the staging
// file is removed and the write counts as done, so writers of one shard never
// disturb each other. A folder flush that fails after the rename is no failure:
// the shard stands.
Result<std::string> write_durable_index_shard_to_folder(const crypto::RepositoryKeys* keys,
                                                        const std::filesystem::path& folder,
                                                        std::span<const PackIndexRecord> records,
                                                        platform::FileSystem& files);

// The shard's JSON text: the stored bytes without keys, opened with them.
Result<Bytes> open_durable_index_shard_bytes(const crypto::RepositoryKeys* keys, Bytes stored);

// Reads one shard through the store: the id from the key, the whole object,
// the identity check, then `open_durable_index_shard_bytes`.
Result<Bytes> read_durable_index_shard(const store::RepoStore& store, std::string_view key);

// A local shard file, hashed whole while read for the identity check, then
// read again from its start.
class LocalShardFile final : public record::ByteSource {
 public:
  explicit LocalShardFile(platform::File file) : file_(std::move(file)) {}
  Result<std::size_t> read(char* buffer, std::size_t capacity) override;

 private:
  platform::File file_;
};
// Takes an opened shard file and checks it against `id`.
Result<LocalShardFile> open_local_durable_index_shard(std::string_view id, platform::File file);

}  // namespace bk::pack_index
